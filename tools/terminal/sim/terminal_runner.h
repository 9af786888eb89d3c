#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace sim {

// Keeps one simulated terminal connected: answers record requests, applies records, sends
// keep-alives well inside the server's idle time-out and writes each event to out as a line.
// Returns when stop is set (checked every poll interval) or the server closes the connection;
// throws ClientError when it cannot connect.
void RunTerminal(const std::string& host, uint16_t port, const std::string& name, std::ostream& out,
                 const std::atomic<bool>& stop,
                 std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100));

}  // namespace sim
