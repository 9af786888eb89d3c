#pragma once

#include <cstdint>
#include <string>

#include "qx730pel.h"

namespace terminal {

// The terminal-server library's operations, as the core calls them. QxLibrary forwards to the shared
// library; tests hand the core a scripted one. Results marked bool count only their low byte.
class Library {
public:
    virtual ~Library() = default;

    virtual int32_t vInitialize() = 0;
    virtual uint32_t dll_version() = 0;
    virtual int32_t tc_startserver() = 0;
    virtual int32_t GetTabConectados(int32_t one, TabConectados* table) = 0;
    virtual int32_t TCinet_ntoa(uint32_t addr, char* buffer, int32_t size) = 0;
    virtual int32_t bReceiveBarcode(int32_t* tcid, int32_t* unused, char** block, int32_t* length) = 0;
    virtual int32_t bSendProdPrice(int32_t tcid, const char* description, int32_t descCap, const char* price,
                                   int32_t priceCap) = 0;
    virtual int32_t bReceiveParam(stparam** record) = 0;
    virtual int32_t bReceiveUpdConfig(stupdconfig** record) = 0;
    virtual int32_t bReceiveConfig(stconfig** record) = 0;
    virtual int32_t bPedeParam(int32_t tcid) = 0;
    virtual int32_t bPedeUpdConfig(int32_t tcid) = 0;
    virtual int32_t bPedeConfig(int32_t tcid) = 0;
    virtual int32_t bMandaParam(const stparam* record) = 0;
    virtual int32_t bMandaUpdConfig(const stupdconfig* record) = 0;
    virtual int32_t bMandaConfig(const stconfig* record) = 0;
    virtual int32_t GetResponseCtr(int32_t* tcid, int32_t* code) = 0;
    // Readable while a query waits; -1 when the library offers none (then the tick alone answers).
    virtual int32_t tc_readyfd() { return -1; }
    // Why the last tc_startserver failed; a library that cannot tell gives the empty text.
    virtual int32_t tc_lasterror(char* buffer, int32_t size) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }

    // The name a connected terminal gave in its hello (code page 1252); empty when it is not
    // connected or the library cannot tell.
    virtual std::string terminalName(int32_t /*tcid*/) { return {}; }
};

[[nodiscard]] inline bool IsTrue(int32_t result) {
    return (result & 0xFF) != 0;
}

}  // namespace terminal
