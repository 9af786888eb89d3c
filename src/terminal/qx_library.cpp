/*
 * Implements the Library interface by passing each call, with its arguments unchanged, to the
 * global C function of the same name and returning that function's integer result as it is.
 * Callers such as the service decide what each result means: a non-zero start result means the
 * server started, and receive calls report whether something was taken. QxLibrary keeps no state
 * of its own. terminalName is the only method that does more than forward: it turns the C buffer
 * into a std::string.
 */
#include "terminal/qx_library.h"

namespace terminal {

int32_t QxLibrary::vInitialize() {
    return ::vInitialize();
}
uint32_t QxLibrary::dll_version() {
    return ::dll_version();
}
int32_t QxLibrary::tc_startserver() {
    return ::tc_startserver();
}
int32_t QxLibrary::GetTabConectados(int32_t one, TabConectados* table) {
    return ::GetTabConectados(one, table);
}
int32_t QxLibrary::TCinet_ntoa(uint32_t addr, char* buffer, int32_t size) {
    return ::TCinet_ntoa(addr, buffer, size);
}
// Every argument is an out-parameter. block receives a pointer to memory the library keeps, and
// the service copies QX_QUERY_BLOCK bytes from it straight away.
int32_t QxLibrary::bReceiveBarcode(int32_t* tcid, int32_t* unused, char** block, int32_t* length) {
    return ::bReceiveBarcode(tcid, unused, block, length);
}
int32_t QxLibrary::bSendProdPrice(int32_t tcid, const char* description, int32_t descCap, const char* price,
                                  int32_t priceCap) {
    return ::bSendProdPrice(tcid, description, descCap, price, priceCap);
}
int32_t QxLibrary::bReceiveParam(stparam** record) {
    return ::bReceiveParam(record);
}
int32_t QxLibrary::bReceiveUpdConfig(stupdconfig** record) {
    return ::bReceiveUpdConfig(record);
}
int32_t QxLibrary::bReceiveConfig(stconfig** record) {
    return ::bReceiveConfig(record);
}
int32_t QxLibrary::bPedeParam(int32_t tcid) {
    return ::bPedeParam(tcid);
}
int32_t QxLibrary::bPedeUpdConfig(int32_t tcid) {
    return ::bPedeUpdConfig(tcid);
}
int32_t QxLibrary::bPedeConfig(int32_t tcid) {
    return ::bPedeConfig(tcid);
}
int32_t QxLibrary::bMandaParam(const stparam* record) {
    return ::bMandaParam(record);
}
int32_t QxLibrary::bMandaUpdConfig(const stupdconfig* record) {
    return ::bMandaUpdConfig(record);
}
int32_t QxLibrary::bMandaConfig(const stconfig* record) {
    return ::bMandaConfig(record);
}
int32_t QxLibrary::GetResponseCtr(int32_t* tcid, int32_t* code) {
    return ::GetResponseCtr(tcid, code);
}
int32_t QxLibrary::tc_readyfd() {
    return ::tc_readyfd();
}
int32_t QxLibrary::tc_lasterror(char* buffer, int32_t size) {
    return ::tc_lasterror(buffer, size);
}

// A zero result means no name is known, and the caller gets an empty string. Otherwise the text up
// to the first NUL is copied. The zero-filled buffer supplies that NUL whenever the library writes
// fewer than 256 bytes.
std::string QxLibrary::terminalName(int32_t tcid) {
    // A hello name has at most 21 bytes on the wire; 256 leave room for any later limit.
    char buffer[256] = {};
    if (::GetTerminalName(tcid, buffer, sizeof buffer) == 0) return {};
    return buffer;
}

}  // namespace terminal
