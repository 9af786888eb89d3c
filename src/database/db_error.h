#pragma once

#include <ibase.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace database {

// A failed database operation: the engine's own message text and what we were doing.
class DbError final : public std::runtime_error {
public:
    DbError(std::string_view context, std::string engineMessage, long engineCode = 0);

    [[nodiscard]] const std::string& engineMessage() const { return m_engineMessage; }
    // The first error code of the status vector (isc_login, isc_network_error, ...); 0 when not from the engine.
    [[nodiscard]] long engineCode() const { return m_engineCode; }

private:
    std::string m_engineMessage;
    long m_engineCode;
};

// Throws DbError with the interpreted status vector when it holds an error.
void CheckStatus(const ISC_STATUS* status, std::string_view context);

}  // namespace database
