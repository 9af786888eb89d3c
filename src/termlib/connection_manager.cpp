#include "termlib/connection_manager.h"

#include <limits>

#include "termlib/connection.h"

namespace termlib {

void ConnectionManager::start(const std::shared_ptr<Connection>& connection) {
    m_connections.insert(connection);
    connection->start();
}

void ConnectionManager::stop(const std::shared_ptr<Connection>& connection) {
    if (m_connections.erase(connection) == 0) return;
    if (connection->id() != 0) m_byId.erase(connection->id());
    connection->stop();
}

void ConnectionManager::stopAll() {
    for (const auto& connection : m_connections) connection->stop();
    m_connections.clear();
    m_byId.clear();
}

int32_t ConnectionManager::assignId(const std::shared_ptr<Connection>& connection) {
    // Counting up rather than reusing slots keeps a late reply from reaching a newcomer.
    do {
        m_lastId = m_lastId == std::numeric_limits<int32_t>::max() ? 1 : m_lastId + 1;
    } while (m_byId.count(m_lastId) != 0);
    m_byId.emplace(m_lastId, connection);
    return m_lastId;
}

std::shared_ptr<Connection> ConnectionManager::find(int32_t id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

}  // namespace termlib
