#pragma once

#include <string>
#include <vector>

#include "terminal/service_view.h"

namespace app {

// Writes log lines to the systemd journal through its native protocol, each with its priority and its
// fields (PELNOR_TERMINAL, PELNOR_CODE, ...), so that `journalctl -p err` or `PELNOR_RESULT=not-found`
// find them. Used only while standard output is the journal's stream (see IsJournalStream).
class JournalOutput final {
public:
    explicit JournalOutput(std::string identifier) : m_identifier(std::move(identifier)) {}

    // utf8Text: the line as shown; false when the journal did not take it (write it elsewhere then).
    [[nodiscard]] bool send(const std::string& utf8Text, terminal::LogPriority priority,
                            const std::vector<terminal::LogField>& fields) const;

private:
    std::string m_identifier;
};

}  // namespace app
