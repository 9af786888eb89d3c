// The C interface: the library's one server instance lives here, and nothing else is global.
#include "qx730pel.h"

#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "termlib/error_text.h"
#include "termlib/library_settings.h"
#include "termlib/server.h"

namespace {

constexpr uint32_t kVersion = 0x00010000;  // 1.0.0 as major << 16 | minor << 8 | patch

// The system calls from its one thread, so this state needs no lock of its own.
struct Library {
    bool initialized = false;
    termlib::ServerConfig config;
    std::unique_ptr<termlib::Server> server;
    // One block shared by every bReceiveBarcode call, so the pointer it hands out sees the next
    // query overwrite it.
    std::array<char, QX_QUERY_BLOCK> queryBlock{};
    std::string startError;  // why the last tc_startserver failed, code page 1252
};

Library& library() {
    // Function-local static: built on first use and destroyed only at program exit.
    static Library instance;
    return instance;
}

termlib::Server* runningServer() {
    auto& lib = library();
    // A server that exists but no longer runs counts as none, so every operation then returns 0
    // (or -1 for tc_readyfd).
    return lib.server && lib.server->running() ? lib.server.get() : nullptr;
}

void report(const char* what) {
    std::fprintf(stderr, "qx730pel: %s\n", what);
}

int32_t failStart(std::string reason) {
    // The reason goes to stderr as it is and is kept in code page 1252 for tc_lasterror; returning
    // 0 lets a caller return failStart(...) directly.
    report(reason.c_str());
    library().startError = termlib::ToCp1252(reason);
    return 0;
}

// 1022 terminals need more descriptors than the usual soft limit of 1024 leaves to a program
// that also holds its own files and database connections.
void raiseDescriptorLimit(std::size_t terminals) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // Example: a hard limit of 4096 and 1022 terminals give 2046; a hard limit of 1500 gives 1500.
    // The soft limit is only ever raised, never lowered.
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(terminals) + 1024);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) report("cannot raise the limit of open files");
}

// Every exported function runs its body through here: nothing may unwind into C.
template <typename Body>
int32_t guarded(const char* name, Body body) noexcept {
    try {
        // Any exception ends the call with 0, the value each function also uses for failure.
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx730pel: %s failed: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "qx730pel: %s failed\n", name);
    }
    return 0;
}

template <typename Record>
int32_t receiveRecord(Record** record, termlib::wire::RecordKind kind) {
    termlib::Server* server = runningServer();
    // *record must point at the caller's buffer, which receives exactly sizeof(Record) bytes.
    if (server == nullptr || record == nullptr || *record == nullptr) return 0;
    const auto item = server->inbox().takeRecord(kind);
    if (!item) return 0;
    std::memcpy(*record, item->bytes.data(), sizeof(Record));
    return 1;
}

template <typename Record>
int32_t sendRecord(const Record* record, termlib::wire::RecordKind kind) {
    termlib::Server* server = runningServer();
    if (server == nullptr || record == nullptr) return 0;
    // Copied into a string here, so the caller may reuse its struct once this returns.
    server->sendRecord(kind, std::string(reinterpret_cast<const char*>(record), sizeof(Record)));
    return 1;
}

int32_t requestRecord(int32_t tcid, termlib::wire::RecordKind kind) {
    termlib::Server* server = runningServer();
    if (server == nullptr) return 0;
    server->requestRecord(tcid, kind);
    // 1 means the request went to the server, not that the terminal answered.
    return 1;
}

}  // namespace

extern "C" {

int32_t vInitialize(void) {
    return guarded("vInitialize", [] {
        auto& lib = library();
        // Settings are read once; later calls keep them, even if the file has changed.
        if (lib.initialized) return 1;
        const auto file = termlib::ProgramDirectory() / termlib::kLibrarySettingsFile;
        auto settings = termlib::ReadLibrarySettings(file);
        // Bad values were already replaced by their defaults; they are only reported.
        for (const auto& problem : settings.problems) report(problem.c_str());
        lib.config = std::move(settings.config);
        lib.initialized = true;
        return 1;
    });
}

uint32_t dll_version(void) {
    return kVersion;
}

int32_t tc_startserver(void) {
    return guarded("tc_startserver", [] {
        auto& lib = library();
        if (!lib.initialized) return failStart("tc_startserver: vInitialize was not called");
        // Cleared before the running check, so a call that finds the server running also empties
        // tc_lasterror.
        lib.startError.clear();
        if (runningServer() != nullptr) return 1;
        // Raised from the configured terminal count before the server starts.
        raiseDescriptorLimit(lib.config.maxTerminals);
        auto server = std::make_unique<termlib::Server>(lib.config);
        const auto result = server->start();
        // On failure the new server is destroyed here and lib.server keeps what it held.
        if (!result.ok) return failStart(result.error);
        lib.server = std::move(server);
        return 1;
    });
}

int32_t GetTabConectados(int32_t /*one*/, TabConectados* table) {
    return guarded("GetTabConectados", [table] {
        if (table == nullptr) return 0;
        // Zeroed first, so a caller sees an empty table and count 0 when no server runs.
        std::memset(table, 0, sizeof *table);
        termlib::Server* server = runningServer();
        if (server == nullptr) return 0;
        int32_t count = 0;
        const auto entries = server->inbox().terminals(count);
        // kSlots and QX_MAX_SLOTS are both 1024, so every slot fits, free ones with id 0.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            table->ids[i] = entries[i].id;
            table->addrs[i] = entries[i].address;
        }
        table->count = count;
        return count;
    });
}

int32_t TCinet_ntoa(uint32_t addr, char* buffer, int32_t size) {
    return guarded("TCinet_ntoa", [=] {
        if (buffer == nullptr || size <= 0) return 0;
        in_addr in{};
        // The address is already in network byte order, as s_addr expects.
        in.s_addr = addr;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return 0;
        const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return 1;
    });
}

int32_t bReceiveBarcode(int32_t* tcid, int32_t* unused, char** block, int32_t* length) {
    return guarded("bReceiveBarcode", [=] {
        termlib::Server* server = runningServer();
        if (server == nullptr || tcid == nullptr || block == nullptr || length == nullptr) return 0;
        auto query = server->inbox().takeQuery();
        if (!query) return 0;
        auto& buffer = library().queryBlock;
        // Cleared each time, so byte 0 and everything after the code are NUL, whatever the last
        // code left.
        buffer.fill('\0');
        // The codec caps a code at 1022 bytes, so the code and its NUL always fit from offset 1.
        std::memcpy(buffer.data() + 1, query->code.data(), std::min(query->code.size(), buffer.size() - 2));
        *tcid = query->terminalId;
        if (unused != nullptr) *unused = 0;
        *block = buffer.data();
        *length = static_cast<int32_t>(query->code.size());
        return 1;
    });
}

int32_t bSendProdPrice(int32_t tcid, const char* description, int32_t descCap, const char* price, int32_t priceCap) {
    return guarded("bSendProdPrice", [=] {
        termlib::Server* server = runningServer();
        if (server == nullptr) return 0;
        auto text = [](const char* p, int32_t cap) {
            if (p == nullptr || cap <= 0) return std::string();
            // A cap above QX_ANSWER_TEXT is lowered to 100 and strnlen stops there, so at most 100
            // bytes of an unterminated text are read: cap 200 and a 150-byte text give 100 bytes.
            const auto limit = std::min<std::size_t>(static_cast<std::size_t>(cap), QX_ANSWER_TEXT);
            return std::string(p, strnlen(p, limit));
        };
        server->sendAnswer(tcid, text(description, descCap), text(price, priceCap));
        return 1;
    });
}

int32_t bReceiveParam(stparam** record) {
    return guarded("bReceiveParam", [=] { return receiveRecord(record, termlib::wire::RecordKind::Param); });
}

int32_t bReceiveUpdConfig(stupdconfig** record) {
    return guarded("bReceiveUpdConfig", [=] { return receiveRecord(record, termlib::wire::RecordKind::UpdConfig); });
}

int32_t bReceiveConfig(stconfig** record) {
    return guarded("bReceiveConfig", [=] { return receiveRecord(record, termlib::wire::RecordKind::Config); });
}

int32_t bPedeParam(int32_t tcid) {
    return guarded("bPedeParam", [=] { return requestRecord(tcid, termlib::wire::RecordKind::Param); });
}

int32_t bPedeUpdConfig(int32_t tcid) {
    return guarded("bPedeUpdConfig", [=] { return requestRecord(tcid, termlib::wire::RecordKind::UpdConfig); });
}

int32_t bPedeConfig(int32_t tcid) {
    return guarded("bPedeConfig", [=] { return requestRecord(tcid, termlib::wire::RecordKind::Config); });
}

int32_t bMandaParam(const stparam* record) {
    return guarded("bMandaParam", [=] { return sendRecord(record, termlib::wire::RecordKind::Param); });
}

int32_t bMandaUpdConfig(const stupdconfig* record) {
    return guarded("bMandaUpdConfig", [=] { return sendRecord(record, termlib::wire::RecordKind::UpdConfig); });
}

int32_t bMandaConfig(const stconfig* record) {
    return guarded("bMandaConfig", [=] { return sendRecord(record, termlib::wire::RecordKind::Config); });
}

int32_t GetResponseCtr(int32_t* tcid, int32_t* code) {
    return guarded("GetResponseCtr", [=] {
        termlib::Server* server = runningServer();
        if (server == nullptr || tcid == nullptr || code == nullptr) return 0;
        // A 390 and its status come out in two calls, in order, since pushResponsePair queues them
        // adjacent.
        const auto item = server->inbox().takeResponse();
        if (!item) return 0;
        *tcid = item->terminalId;
        *code = item->code;
        return 1;
    });
}

int32_t tc_readyfd(void) {
    // Not wrapped in guarded; it also returns -1 when the inbox could not create its eventfd.
    termlib::Server* server = runningServer();
    return server == nullptr ? -1 : server->inbox().queryReadyDescriptor();
}

int32_t tc_lasterror(char* buffer, int32_t size) {
    return guarded("tc_lasterror", [=] {
        const std::string& text = library().startError;
        if (buffer != nullptr && size > 0) {
            // Returns the full length, so a result of size or more tells the caller the copy was
            // cut: a 40-byte text with size 16 gives 15 bytes and returns 40.
            const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
            std::memcpy(buffer, text.data(), length);
            buffer[length] = '\0';
        }
        return static_cast<int32_t>(text.size());
    });
}

int32_t GetTerminalName(int32_t tcid, char* buffer, int32_t size) {
    return guarded("GetTerminalName", [=] {
        if (buffer == nullptr || size <= 0) return 0;
        // Emptied before any other check, so every 0 result with a usable buffer leaves an empty
        // text.
        buffer[0] = '\0';
        termlib::Server* server = runningServer();
        if (server == nullptr) return 0;
        // nameOf matches only listed slots, and id 0 never matches.
        const auto name = server->inbox().nameOf(tcid);
        if (!name) return 0;
        const std::size_t length = std::min(name->size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(buffer, name->data(), length);
        buffer[length] = '\0';
        return 1;
    });
}

}  // extern "C"
