#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/progress_reporter.h"
#include "terminal/operator_prompt.h"
#include "terminal/service_view.h"

namespace app {

// The headless service's face: log lines on stdout, boxes as lines on stderr, load progress on
// stderr. Texts are converted from code page 1252 to UTF-8 for the console. Under systemd the lines go
// to the journal with their priorities instead, and progress, which nobody watches there, is left out.
class ConsoleFront final : public terminal::ServiceView,
                           public terminal::OperatorPrompt,
                           public catalogue::ProgressReporter {
public:
    // Takes a UTF-8 line with its priority and fields; false when it could not.
    using JournalSink =
        std::function<bool(const std::string& utf8, terminal::LogPriority, const std::vector<terminal::LogField>&)>;

    // Log lines go to the journal (standard output is its stream); with errorsToo, boxes go there too
    // and progress is not shown (standard error is its stream as well).
    void sendToJournal(JournalSink sink, bool errorsToo);

    void logAppended(const std::string& line) override;
    void logEntryAppended(const terminal::LogEntry& entry) override;
    void terminalRefreshStarted() override { m_terminalRefresh = true; }
    void quitRequested() override { m_quit = true; }

    // Another view that hears when the terminal server starts and when loads start and end (the
    // systemd notifier of pelnor-serverd).
    void alsoTell(terminal::ServiceView& listener) { m_listener = &listener; }
    void startEnabledChanged(bool enabled) override;
    void loadStarted(terminal::LoadTrigger trigger) override;
    void loadFinished(const terminal::LoadReport& report) override;

    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void reportError(const std::string& text) override;
    bool confirm(const std::string& text) override;

    void setMaximum(int64_t maximum) override;
    void setPosition(int64_t position) override;
    void show() override;
    void hide() override;

    [[nodiscard]] bool quitWanted() const { return m_quit; }
    [[nodiscard]] bool terminalRefreshWanted() const { return m_terminalRefresh; }

private:
    void toStandardError(const char* kind, terminal::LogPriority priority, const std::string& text);

    JournalSink m_journal;
    bool m_errorsToJournal = false;
    bool m_quit = false;
    bool m_terminalRefresh = false;
    int64_t m_maximum = 0;
    int m_shownTenth = -1;
    terminal::ServiceView* m_listener = nullptr;
};

}  // namespace app
