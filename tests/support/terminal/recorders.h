#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/price_table.h"
#include "catalogue/progress_reporter.h"
#include "terminal/operator_prompt.h"
#include "terminal/service_view.h"
#include "terminal/shop_database.h"

namespace testsupport {

// Records every box; confirm() answers from a script (No when the script is empty). onBox runs while
// a box "waits", as the event loop would run timers then.
class ScriptedPrompt final : public terminal::OperatorPrompt {
public:
    std::vector<std::string> boxes;  // "message: ...", "error: ...", "report: ...", "confirm: ..."
    std::deque<bool> answers;
    std::function<void()> onBox;

    void showMessage(const std::string& text) override { box("message: " + text); }
    // Kept as given (UTF-8), so a test reads the refused character itself.
    void showMessageUtf8(const std::string& text) override { box("message: " + text); }
    void showError(const std::string& text) override { box("error: " + text); }
    void reportError(const std::string& text) override { box("report: " + text); }
    bool confirm(const std::string& text) override {
        box("confirm: " + text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

private:
    void box(std::string text) {
        boxes.push_back(std::move(text));
        if (onBox) onBox();
    }
};

// Keeps what the core showed.
class RecordingView final : public terminal::ServiceView {
public:
    std::vector<std::string> log;
    std::vector<terminal::LogEntry> entries;  // the same lines with their priorities and fields
    std::vector<std::string> events;
    std::vector<std::string>* journal = nullptr;  // when set, events are noted here too
    std::vector<std::string> rows;
    int selectedRow = -2;
    terminal::NetworkFields network;
    terminal::UpdateFields update;
    terminal::ParamFields param;
    std::vector<std::array<int32_t, 3>> responses;  // terminal, code, status
    bool quit = false;

    void logAppended(const std::string& line) override { log.push_back(line); }
    void logEntryAppended(const terminal::LogEntry& entry) override {
        entries.push_back(entry);
        logAppended(entry.text);
    }
    void networkConfigShown(const terminal::NetworkFields& f) override { network = f; }
    void updateConfigShown(const terminal::UpdateFields& f) override { update = f; }
    void parametersShown(const terminal::ParamFields& f) override { param = f; }
    void terminalsRefreshed(const std::vector<std::string>& r, int selected) override {
        rows = r;
        selectedRow = selected;
    }
    void startEnabledChanged(bool enabled) override { event(enabled ? "start on" : "start off"); }
    void terminalRefreshStarted() override { event("refresh"); }
    void currencyLoaded(const std::string& c) override { event("currency " + c); }
    void languageLoaded(const terminal::LanguageTexts&) override { event("language"); }
    void priceTableChanged() override { event("table"); }
    void responseReceived(int32_t tcid, int32_t code, int32_t status) override {
        responses.push_back({tcid, code, status});
    }
    void quitRequested() override { quit = true; }

private:
    void event(std::string text) {
        if (journal) journal->push_back(text);
        events.push_back(std::move(text));
    }
};

class NullProgress final : public catalogue::ProgressReporter {
public:
    void setMaximum(int64_t) override {}
    void setPosition(int64_t) override {}
    void show() override {}
    void hide() override {}
};

// A database whose steps succeed or throw as scripted; loads put the scripted rows in service.
class FakeDatabase final : public terminal::ShopDatabase {
public:
    std::vector<std::string> calls;
    std::vector<std::string>* journal = nullptr;  // when set, steps are noted here too
    std::string credentialsError, openError, loadError;
    std::vector<catalogue::PriceRow> rows;
    // Runs on the loading thread at the start of each load (a test holds a load open with it).
    std::function<void()> whileLoading;
    // What is left of the database's day when a load reads it; none: the database does not say.
    std::optional<std::chrono::milliseconds> dayLeft;

    void readStoredCredentials() override { step("credentials", credentialsError); }
    void open() override { step("open", openError); }
    void loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter&) override {
        if (whileLoading) whileLoading();
        step("load", loadError);
        table.replaceRows(rows);
        if (dayLeft) table.setDayEnds(std::chrono::steady_clock::now() + *dayLeft);
    }

private:
    void step(const char* name, const std::string& error) {
        calls.emplace_back(name);
        if (journal) journal->emplace_back(name);
        if (!error.empty()) throw std::runtime_error(error);
    }
};

}  // namespace testsupport
