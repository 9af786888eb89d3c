#include "app/console_front.h"

#include <cstdio>

#include "common/cp1252.h"

namespace app {
namespace {

// A box's carriage return would overwrite the console line; show it as a line break.
std::string ForConsole(const std::string& text) {
    std::string out = common::Cp1252ToUtf8(text);
    for (char& c : out)
        if (c == '\r') c = '\n';
    return out;
}

void ToStderr(const char* kind, const std::string& text) {
    std::fprintf(stderr, "pelnor-serverd: %s: %s\n", kind, ForConsole(text).c_str());
    std::fflush(stderr);
}

}  // namespace

void ConsoleFront::logAppended(const std::string& line) {
    std::fprintf(stdout, "%s\n", common::Cp1252ToUtf8(line).c_str());
    std::fflush(stdout);
}

void ConsoleFront::showMessage(const std::string& text) {
    ToStderr("message", text);
}
void ConsoleFront::showError(const std::string& text) {
    ToStderr("error", text);
}
void ConsoleFront::reportError(const std::string& text) {
    ToStderr("error", text);
}

bool ConsoleFront::confirm(const std::string&) {
    return true;
}

void ConsoleFront::setMaximum(int64_t maximum) {
    m_maximum = maximum;
}

void ConsoleFront::setPosition(int64_t position) {
    if (m_maximum <= 0) return;
    const int tenth = int(position * 10 / m_maximum);
    if (tenth == m_shownTenth) return;
    m_shownTenth = tenth;
    std::fprintf(stderr, "pelnor-serverd: loading price table: %d%% (%lld of %lld)\n", tenth * 10,
                 static_cast<long long>(position), static_cast<long long>(m_maximum));
    std::fflush(stderr);
}

void ConsoleFront::show() {
    m_shownTenth = -1;
    std::fprintf(stderr, "pelnor-serverd: loading price table: %lld records\n", static_cast<long long>(m_maximum));
    std::fflush(stderr);
}

void ConsoleFront::hide() {}

void ConsoleFront::startEnabledChanged(bool enabled) {
    if (m_listener != nullptr) m_listener->startEnabledChanged(enabled);
}

void ConsoleFront::loadStarted(terminal::LoadTrigger trigger) {
    if (m_listener != nullptr) m_listener->loadStarted(trigger);
}

void ConsoleFront::loadFinished(const terminal::LoadReport& report) {
    if (m_listener != nullptr) m_listener->loadFinished(report);
}

}  // namespace app
