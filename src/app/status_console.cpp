#include "app/status_console.h"

#include <unistd.h>

#include <cstdio>

#include "app/journal_stream.h"
#include "common/cp1252.h"
#include "status/console.h"
#include "status/not_found_store.h"
#include "terminal/service.h"

namespace app {

StatusConsole::StatusConsole(const std::filesystem::path& programDir, const common::PelnorIni& pelnorIni)
    : m_read(status::ParseStatusSettings(pelnorIni, programDir)) {
    // With the console off nothing is counted: nobody could see it.
    if (m_read.settings.port == 0) return;
    // The store opens and checks its file on its own worker; answers are kept meanwhile.
    status::NotFoundStore::Options options;
    options.retentionDays = m_read.settings.retentionDays;
    m_store = std::make_unique<status::NotFoundStore>(m_read.settings.database, options);
    m_activity.setNotFoundStore(m_store.get());
}

StatusConsole::~StatusConsole() {
    stop();
}

void StatusConsole::stop() {
    m_console.reset();
    m_activity.setNotFoundStore(nullptr);
    m_store.reset();
}

void StatusConsole::start(terminal::Service& service) {
    const auto log = [&service](const std::string& utf8) {
        service.appendLog(common::Utf8ToCp1252(utf8).value_or(utf8));
    };
    // Each bad setting once: in the log, and on standard error unless that is the journal too.
    const bool standardErrorIsJournal = IsJournalStream(STDERR_FILENO);
    for (const std::string& problem : m_read.problems) {
        service.appendLog(common::Utf8ToCp1252(problem).value_or(problem), terminal::LogPriority::Warning);
        if (standardErrorIsJournal) continue;
        std::fprintf(stderr, "pelnor: %s\n", problem.c_str());
        std::fflush(stderr);
    }
    if (m_read.settings.port == 0) return;
    m_store->setLog(log);
    m_console = std::make_unique<status::Console>(service, m_activity, m_events, m_store.get(), m_read.settings,
                                                  [&service](const std::string& line) { service.appendLog(line); });
    m_console->start();
}

}  // namespace app
