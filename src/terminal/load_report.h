#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// What started a load of the price table; shown in the log and the console.
// DatabaseEvent applies the logged changes where the database keeps a change log; every other reads the
// whole table.
enum class LoadTrigger { Startup, Operator, Signal, Timer, DatabaseEvent, Console, NewDay, EventsBack };

[[nodiscard]] constexpr const char* LoadTriggerName(LoadTrigger trigger) {
    switch (trigger) {
        case LoadTrigger::Startup:
            return "start-up";
        case LoadTrigger::Operator:
            return "operator";
        case LoadTrigger::Signal:
            return "signal";
        case LoadTrigger::Timer:
            return "timer";
        case LoadTrigger::DatabaseEvent:
            return "database event";
        case LoadTrigger::Console:
            return "console";
        case LoadTrigger::NewDay:
            return "new day";
        case LoadTrigger::EventsBack:
            return "database events back";
    }
    return "unknown";
}

// The trigger of that name; none for another name.
[[nodiscard]] inline std::optional<LoadTrigger> LoadTriggerNamed(std::string_view name) {
    for (int value = 0; value <= int(LoadTrigger::EventsBack); ++value)
        if (name == LoadTriggerName(LoadTrigger(value))) return LoadTrigger(value);
    return std::nullopt;
}

// How the last load of the price table ended.
struct LoadReport {
    bool ok = false;
    LoadTrigger trigger = LoadTrigger::Startup;
    int64_t rows = 0;  // data rows of the table in service after the load
    std::chrono::system_clock::time_point finishedAt{};
    std::chrono::milliseconds duration{0};
    std::string failure;      // the engine's message when !ok, code page 1252
    bool patched = false;     // the logged changes applied, not the whole table read
    size_t changedCodes = 0;  // when patched: the codes the new lines of the change log named
};

}  // namespace terminal
