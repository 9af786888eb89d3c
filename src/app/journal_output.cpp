#include "app/journal_output.h"

#include <sys/uio.h>
// Every line would name this file and line as its place in the code: noise, not where it came from.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace app {

bool JournalOutput::send(const std::string& utf8Text, terminal::LogPriority priority,
                         const std::vector<terminal::LogField>& fields) const {
    std::vector<std::string> lines;
    lines.reserve(fields.size() + 3);
    lines.push_back("MESSAGE=" + utf8Text);
    lines.push_back("PRIORITY=" + std::to_string(static_cast<int>(priority)));
    lines.push_back("SYSLOG_IDENTIFIER=" + m_identifier);
    for (const terminal::LogField& field : fields)
        lines.push_back("PELNOR_" + std::string(field.name) + "=" + field.value);
    std::vector<iovec> parts;
    parts.reserve(lines.size());
    for (std::string& line : lines) parts.push_back({line.data(), line.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
}

}  // namespace app
