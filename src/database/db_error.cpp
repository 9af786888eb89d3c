/*
 * DbError keeps the engine's text separately and makes what() read "<engine message>\nWhile
 * <context>."; CheckStatus turns an error status vector into one.
 */
#include "database/db_error.h"

namespace database {

DbError::DbError(std::string_view context, std::string engineMessage, long engineCode)
    : std::runtime_error(engineMessage + "\nWhile " + std::string(context) + "."),
      m_engineMessage(std::move(engineMessage)),
      m_engineCode(engineCode) {}

void CheckStatus(const ISC_STATUS* status, std::string_view context) {
    // A vector with no error code returns at once without throwing.
    if (status[0] != 1 || status[1] == 0) return;
    std::string message;
    const ISC_STATUS* cursor = status;
    char line[1024];
    // Each fb_interpret call moves the cursor past one message, so every message is collected, one
    // per line.
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty()) message += '\n';
        message += line;
    }
    throw DbError(context, std::move(message), static_cast<long>(status[1]));
}

}  // namespace database
