#pragma once

#include <cstdint>
#include <string>

#include "catalogue/progress_reporter.h"
#include "terminal/operator_prompt.h"
#include "terminal/service_view.h"

namespace app {

// The headless service's face: log lines on stdout, boxes as lines on stderr, load progress on
// stderr. Texts are converted from code page 1252 to UTF-8 for the console.
class ConsoleFront final : public terminal::ServiceView,
                           public terminal::OperatorPrompt,
                           public catalogue::ProgressReporter {
public:
    void logAppended(const std::string& line) override;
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
    bool m_quit = false;
    bool m_terminalRefresh = false;
    int64_t m_maximum = 0;
    int m_shownTenth = -1;
    terminal::ServiceView* m_listener = nullptr;
};

}  // namespace app
