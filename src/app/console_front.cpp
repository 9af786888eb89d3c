/*
 * Implements ConsoleFront: every log line, box text and progress figure is converted from CP1252
 * to UTF-8 and goes either to the journal sink or to stdout or stderr. Boxes become
 * "pelnor-serverd: kind: text" lines. Progress prints one line per tenth of a load. Start and load
 * events are only forwarded to the view given to alsoTell.
 */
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

}  // namespace

void ConsoleFront::sendToJournal(JournalSink sink, bool errorsToo) {
    m_journal = std::move(sink);
    // errorsToo is ignored without a sink, so toStandardError never calls an empty function.
    m_errorsToJournal = errorsToo && m_journal != nullptr;
}

void ConsoleFront::logAppended(const std::string& line) {
    logEntryAppended(terminal::LogEntry{line});
}

void ConsoleFront::logEntryAppended(const terminal::LogEntry& entry) {
    const std::string utf8 = common::Cp1252ToUtf8(entry.text);
    // A sink that returns false falls back to stdout, so a failed journal write still shows the
    // line.
    if (m_journal && m_journal(utf8, entry.priority, entry.fields)) return;
    std::fprintf(stdout, "%s\n", utf8.c_str());
    std::fflush(stdout);
}

void ConsoleFront::toStandardError(const char* kind, terminal::LogPriority priority, const std::string& text) {
    const std::string shown = std::string("pelnor-serverd: ") + kind + ": " + ForConsole(text);
    if (m_errorsToJournal && m_journal(shown, priority, {})) return;
    std::fprintf(stderr, "%s\n", shown.c_str());
    std::fflush(stderr);
}

void ConsoleFront::showMessage(const std::string& text) {
    toStandardError("message", terminal::LogPriority::Notice, text);
}
void ConsoleFront::showError(const std::string& text) {
    toStandardError("error", terminal::LogPriority::Error, text);
}
void ConsoleFront::reportError(const std::string& text) {
    toStandardError("error", terminal::LogPriority::Error, text);
}

bool ConsoleFront::confirm(const std::string&) {
    // Nobody can answer on a console, so every question counts as agreed.
    return true;
}

void ConsoleFront::setMaximum(int64_t maximum) {
    m_maximum = maximum;
}

void ConsoleFront::setPosition(int64_t position) {
    // Returns until setMaximum gives a positive value, which also keeps the division below from
    // dividing by zero.
    if (m_maximum <= 0 || m_errorsToJournal) return;
    // With a maximum of 1000, position 250 gives tenth 2 and prints 20%; positions 251 to 299
    // print nothing more.
    const int tenth = int(position * 10 / m_maximum);
    if (tenth == m_shownTenth) return;
    m_shownTenth = tenth;
    std::fprintf(stderr, "pelnor-serverd: loading price table: %d%% (%lld of %lld)\n", tenth * 10,
                 static_cast<long long>(position), static_cast<long long>(m_maximum));
    std::fflush(stderr);
}

void ConsoleFront::show() {
    // Each load's show() resets the tenth, so its first position prints even at 0%.
    m_shownTenth = -1;
    if (m_errorsToJournal) return;
    std::fprintf(stderr, "pelnor-serverd: loading price table: %lld records\n", static_cast<long long>(m_maximum));
    std::fflush(stderr);
}

void ConsoleFront::hide() {}

void ConsoleFront::startEnabledChanged(bool enabled) {
    // Does nothing unless alsoTell gave a listener.
    if (m_listener != nullptr) m_listener->startEnabledChanged(enabled);
}

void ConsoleFront::loadStarted(terminal::LoadTrigger trigger) {
    if (m_listener != nullptr) m_listener->loadStarted(trigger);
}

void ConsoleFront::loadFinished(const terminal::LoadReport& report) {
    if (m_listener != nullptr) m_listener->loadFinished(report);
}

}  // namespace app
