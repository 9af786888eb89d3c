#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

namespace termlib {

class Connection;

// The live connections of one server and their terminal ids; used on the network thread only.
class ConnectionManager final {
public:
    ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    void start(const std::shared_ptr<Connection>& connection);
    void stop(const std::shared_ptr<Connection>& connection);
    void stopAll();

    // A non-zero id that no live terminal has, now bound to the connection.
    [[nodiscard]] int32_t assignId(const std::shared_ptr<Connection>& connection);
    [[nodiscard]] std::shared_ptr<Connection> find(int32_t id) const;
    // Connections from this IPv4 address (network byte order) that have not said hello yet.
    [[nodiscard]] std::size_t awaitingHello(uint32_t address) const;

private:
    std::set<std::shared_ptr<Connection>> m_connections;
    std::unordered_map<int32_t, std::shared_ptr<Connection>> m_byId;
    std::unordered_map<uint32_t, std::size_t> m_awaitingHello;
    int32_t m_lastId = 0;
};

}  // namespace termlib
