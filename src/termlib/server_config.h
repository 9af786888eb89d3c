#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace termlib {

// One log line without its newline; called on the network thread.
using LogSink = std::function<void(std::string_view line)>;

// Where and how a server listens. The C layer fills it from qx730pel.ini; tests fill it directly.
struct ServerConfig {
    std::string bindAddress;                                          // see ListenAddress; empty: all interfaces
    uint16_t port = 7730;                                             // 0: the system picks one, see Server::port()
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};  // 0: never drop an idle terminal
    // A connection holds a terminal place from its accept: it must say hello within this time, whatever
    // the idle time-out says.
    std::chrono::milliseconds helloTimeout{std::chrono::seconds(10)};
    // Connections from one address that may wait for their hello at once; more are refused, so that
    // one peer cannot hold the terminal places with connections that never say hello.
    std::size_t awaitingHelloPerAddress = 16;
    std::size_t maxTerminals = 1022;  // at most 1022: the system's listing never looks past slot 1021
    LogSink log;                      // empty: stderr
};

inline constexpr std::size_t kMaxTerminals = 1022;

// To the config's sink, or to stderr as one "qx730pel: " line.
void WriteLog(const ServerConfig& config, const std::string& line);

}  // namespace termlib
