/*
 * ConnectionManager keeps the set of live connections, their ids and, per IPv4 address, how many
 * have not yet said hello. start() counts a connection into that address's hello count. assignId()
 * binds an id and moves the connection out of the hello count. stop() undoes whichever of the two
 * applies, then ends the connection.
 */
#include "termlib/connection_manager.h"

#include <limits>

#include "termlib/connection.h"

namespace termlib {

namespace {

// An entry is erased when its count reaches zero, so awaitingHello() returns 0 for any address not
// waiting.
void countDown(std::unordered_map<uint32_t, std::size_t>& counts, uint32_t key) {
    const auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
}

}  // namespace

void ConnectionManager::start(const std::shared_ptr<Connection>& connection) {
    m_connections.insert(connection);
    // Peers that are not IPv4 all count under address 0.
    ++m_awaitingHello[connection->address()];
    connection->start();
}

void ConnectionManager::stop(const std::shared_ptr<Connection>& connection) {
    // A connection no longer in the set has already been stopped, so a second stop changes no
    // counts.
    if (m_connections.erase(connection) == 0) return;
    // A connection with an id already left the hello count in assignId.
    if (connection->id() != 0)
        m_byId.erase(connection->id());
    else
        countDown(m_awaitingHello, connection->address());
    connection->stop();
}

void ConnectionManager::stopAll() {
    for (const auto& connection : m_connections) connection->stop();
    m_connections.clear();
    m_byId.clear();
    m_awaitingHello.clear();
}

int32_t ConnectionManager::assignId(const std::shared_ptr<Connection>& connection) {
    // Counting up rather than reusing slots keeps a late reply from reaching a newcomer.
    do {
        // The id wraps from the int32 maximum to 1, skipping 0 and negatives. The loop then passes
        // over any id still bound to a live terminal.
        m_lastId = m_lastId == std::numeric_limits<int32_t>::max() ? 1 : m_lastId + 1;
    } while (m_byId.count(m_lastId) != 0);
    m_byId.emplace(m_lastId, connection);
    countDown(m_awaitingHello, connection->address());
    return m_lastId;
}

std::size_t ConnectionManager::awaitingHello(uint32_t address) const {
    const auto it = m_awaitingHello.find(address);
    return it == m_awaitingHello.end() ? 0 : it->second;
}

std::shared_ptr<Connection> ConnectionManager::find(int32_t id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

}  // namespace termlib
