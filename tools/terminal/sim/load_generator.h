#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct LoadOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    int terminals = 1;
    long queries = 1;
    std::vector<std::string> codes;           // scanned in turn; empty: generated 13-digit codes
    double ratePerSecond = 0;                 // all terminals together; 0: each sends again as soon as it is answered
    std::chrono::milliseconds timeout{5000};  // per answer, and for connect plus welcome
    // All terminals connect first, then every one sends its first query at the same moment (a shop's
    // terminals after a network blip).
    bool burst = false;
};

struct LoadSummary {
    long answered = 0;
    long lost = 0;  // never sent, or no answer in time, or the connection failed
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

// Opens the terminals, a few handshakes at a time as a server allows one address, and spreads the
// queries over them; each terminal sends its next query when the previous one is answered. Runs on
// the calling thread until all are done.
[[nodiscard]] LoadSummary RunLoad(const LoadOptions& options);

// "answered A lost L p50 X ms p99 Y ms max Z ms"
[[nodiscard]] std::string FormatSummary(const LoadSummary& summary);

}  // namespace sim
