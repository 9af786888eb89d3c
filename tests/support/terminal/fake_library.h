/*
 * Stands in for the terminal-server library in tests. Each override notes its operation name in
 * calls, and in journal when that is set. The receive calls pop scripted data from the front of
 * their queues (queries, params, updConfigs, configs, responses). The send and request calls
 * collect what the code under test passed into answers, requests and the sent vectors. connect
 * fills the connected-terminals table that GetTabConectados copies out.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/library.h"

namespace testsupport {

// A scripted terminal-server library: tests queue what terminals send and read back every call.
class FakeLibrary final : public terminal::Library {
public:
    struct Query {
        int32_t terminalId;
        std::string code;  // written from offset 1 of the block
        // Reported as the block's length as it stands, independent of the code's size.
        int32_t length;
        // When false, no terminator follows the code, so the next byte is the 0x7F fill.
        bool withNul = true;
    };
    struct Answer {
        int32_t terminalId;
        std::string description;
        std::string price;
        // The capacities the caller passed with each text, kept so tests can check them.
        int32_t descCap;
        int32_t priceCap;
    };

    std::vector<std::string> calls;               // operation names in call order
    std::vector<std::string>* journal = nullptr;  // when set, calls are noted here too
    uint32_t version = 0x1234;
    int32_t startResult = 1;
    std::string startError;  // what tc_lasterror gives
    std::deque<Query> queries;
    std::deque<std::pair<int32_t, int32_t>> responses;
    std::deque<stparam> params;
    std::deque<stupdconfig> updConfigs;
    std::deque<stconfig> configs;
    TabConectados table{};
    std::optional<std::string> ntoaBytes;  // all 20 bytes TCinet_ntoa writes, instead of the address
    std::vector<Answer> answers;
    std::vector<int32_t> requests;  // terminal ids of bPede*
    std::vector<stparam> sentParams;
    std::vector<stupdconfig> sentUpdConfigs;
    std::vector<stconfig> sentConfigs;

    std::map<int32_t, std::string> names;  // what each terminal said in its hello

    // Overwrites one slot, then recounts count as the number of nonzero ids over every slot, so id
    // 0 empties a slot. Example: ids 5, 0 and 7 give count 2.
    void connect(int slot, int32_t id, std::array<uint8_t, 4> address) {
        table.ids[slot] = id;
        std::memcpy(&table.addrs[slot], address.data(), 4);
        table.count = 0;
        for (const int32_t slotId : table.ids) table.count += slotId != 0;
    }

    // Keeps only request (bPede) and send (bManda) calls, leaving out receives and the other
    // traffic.
    std::vector<std::string> configCalls() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.starts_with("bPede") || c.starts_with("bManda")) out.push_back(c);
        return out;
    }

    std::string terminalName(int32_t id) override { return names.count(id) ? names.at(id) : std::string(); }
    int32_t vInitialize() override { return note("vInitialize"), 1; }
    uint32_t dll_version() override { return note("dll_version"), version; }
    int32_t tc_startserver() override { return note("tc_startserver"), startResult; }
    // snprintf truncates to size, but the return is the full message length: "refused" with size 4
    // leaves "ref" and returns 7.
    int32_t tc_lasterror(char* buffer, int32_t size) override {
        std::snprintf(buffer, size_t(size), "%s", startError.c_str());
        return int32_t(startError.size());
    }
    int32_t GetTabConectados(int32_t, TabConectados* out) override {
        note("GetTabConectados");
        *out = table;
        return 1;
    }
    int32_t TCinet_ntoa(uint32_t addr, char* buffer, int32_t size) override {
        if (ntoaBytes) {
            // Copies at most size bytes and adds no terminator, so the test controls every byte
            // the caller sees.
            std::memcpy(buffer, ntoaBytes->data(), std::min<size_t>(ntoaBytes->size(), size_t(size)));
            return 1;
        }
        uint8_t b[4];
        std::memcpy(b, &addr, 4);
        std::snprintf(buffer, size_t(size), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return 1;
    }
    int32_t bReceiveBarcode(int32_t* tcid, int32_t* unused, char** block, int32_t* length) override {
        note("bReceiveBarcode");
        if (queries.empty()) return 0x100;  // only the low byte counts: this is false
        const Query q = queries.front();
        queries.pop_front();
        // The 0x7F fill makes bytes the code did not write recognisable; offset 0 always keeps it.
        m_block.fill('\x7F');
        std::memcpy(m_block.data() + 1, q.code.data(), std::min<size_t>(q.code.size(), m_block.size() - 1));
        // A terminator is written only when the block has room after the code.
        if (q.withNul && q.code.size() < m_block.size() - 1) m_block[1 + q.code.size()] = '\0';
        *tcid = q.terminalId;
        *unused = 0;
        *block = m_block.data();
        *length = q.length;
        return 1;
    }
    int32_t bSendProdPrice(int32_t tcid, const char* d, int32_t dc, const char* p, int32_t pc) override {
        note("bSendProdPrice");
        // Reads at most 101 bytes of each text.
        answers.push_back({tcid, std::string(d, strnlen(d, 101)), std::string(p, strnlen(p, 101)), dc, pc});
        return 1;
    }
    int32_t bReceiveParam(stparam** r) override { return take(params, r, "bReceiveParam"); }
    int32_t bReceiveUpdConfig(stupdconfig** r) override { return take(updConfigs, r, "bReceiveUpdConfig"); }
    int32_t bReceiveConfig(stconfig** r) override { return take(configs, r, "bReceiveConfig"); }
    int32_t bPedeParam(int32_t id) override { return request("bPedeParam", id); }
    int32_t bPedeUpdConfig(int32_t id) override { return request("bPedeUpdConfig", id); }
    int32_t bPedeConfig(int32_t id) override { return request("bPedeConfig", id); }
    int32_t bMandaParam(const stparam* r) override { return note("bMandaParam"), sentParams.push_back(*r), 1; }
    int32_t bMandaUpdConfig(const stupdconfig* r) override {
        return note("bMandaUpdConfig"), sentUpdConfigs.push_back(*r), 1;
    }
    int32_t bMandaConfig(const stconfig* r) override { return note("bMandaConfig"), sentConfigs.push_back(*r), 1; }
    int32_t GetResponseCtr(int32_t* tcid, int32_t* code) override {
        note("GetResponseCtr");
        if (responses.empty()) return 0;
        // The front pair becomes the terminal id and the response code.
        std::tie(*tcid, *code) = responses.front();
        responses.pop_front();
        return 1;
    }

private:
    void note(const char* name) {
        calls.emplace_back(name);
        if (journal) journal->emplace_back(name);
    }
    int32_t request(const char* name, int32_t id) {
        note(name);
        requests.push_back(id);
        return 1;
    }
    template <class Record>
    int32_t take(std::deque<Record>& queue, Record** pointer, const char* name) {
        note(name);
        // With an empty queue the caller's record is left untouched and 0 is returned.
        if (queue.empty()) return 0;
        Record* const before = *pointer;
        **pointer = queue.front();
        queue.pop_front();
        return before == *pointer ? 1 : 0;
    }

    // bReceiveBarcode hands out a pointer into this member, so the block outlives the call; the
    // next call overwrites it.
    std::array<char, QX_QUERY_BLOCK> m_block{};
};

}  // namespace testsupport
