// Indexed search against the scan in table order, on tables of shop-like codes, and what the table
// and its index take in memory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "catalogue/price_query.h"
#include "catalogue/price_table.h"
#include "common/text.h"

namespace {

// Row counts for the three shops; main builds and keeps all of them before any benchmark runs, so
// each later shop's resident growth is measured with the earlier tables still in memory.
constexpr int kSizes[] = {1000, 100000, 1000000};
// EAN-13 prefix 200..299 is for in-store use; the generator never makes it.
constexpr const char* kNowhereCode = "2991234567899";

// Weights run from the right, 3 on the last digit and then alternating with 1; e.g. "12" gives 1×1
// + 2×3 = 7, and (10 − 7) % 10 = 3, so '3'. The outer % 10 turns a sum that is a multiple of 10
// into '0' rather than 10.
char CheckDigit(const std::string& digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        const int weight = ((digits.size() - i) % 2 == 1) ? 3 : 1;
        sum += (digits[i] - '0') * weight;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Every value comes from one seeded engine, so a given seed and the same order of calls to code,
// description and price yield the same table.
class ShopCodes {
public:
    explicit ShopCodes(uint32_t seed) : m_random(seed) {}

    std::string code() {
        // Out of 100: 0–59 give a 13-digit code starting 789, 60–74 an 8-digit one starting 7,
        // 75–87 a plain number 1–99999, 88–94 such a number with "-0" to "-39", and 95–99 a
        // 13-digit code with 0 to 7 trailing spaces. Plain numbers come from only 99999 values, so
        // large tables hold repeated codes.
        const int kind = pick(100);
        if (kind < 60) return ean("789", 13);
        if (kind < 75) return ean("7", 8);
        if (kind < 88) return std::to_string(1 + pick(99999));                                   // internal code
        if (kind < 95) return std::to_string(1 + pick(99999)) + "-" + std::to_string(pick(40));  // variant of a product
        return ean("789", 13) + std::string(static_cast<size_t>(pick(8)), ' ');                  // CHAR column padding
    }

    std::string description() {
        // "A\xE7\xFA" and "car" are adjacent literals joined into one word; they are written apart
        // so the hex escape does not take the following c and a as more hex digits.
        static const char* const kWords[] = {"Arroz",
                                             "Feij\xE3o",
                                             "Caf\xE9",
                                             "Leite",
                                             "A\xE7\xFA"
                                             "car",
                                             "Sab\xE3o",
                                             "Integral",
                                             "Tipo 1",
                                             "500g",
                                             "1kg",
                                             "Premium",
                                             "Light",
                                             "Cx 12"};
        std::string text;
        // Four words drawn with repetition, each followed by a space, so every description ends in
        // a space.
        for (int i = 0; i < 4; ++i) text.append(kWords[pick(std::size(kWords))]).append(" ");
        return text;
    }

    // Whole cents from 0 to 499999, so prices run from 0.00 to 4999.99.
    double price() { return static_cast<double>(pick(500000)) / 100.0; }

private:
    // Uniform over [0, count − 1]; callers pass positive counts.
    int pick(size_t count) { return static_cast<int>(std::uniform_int_distribution<size_t>(0, count - 1)(m_random)); }
    // Fills the prefix with random digits up to length − 1 and adds the check digit: prefix "7"
    // with length 8 gets six random digits, then the eighth.
    std::string ean(const std::string& prefix, size_t length) {
        std::string digits = prefix;
        while (digits.size() < length - 1) digits += static_cast<char>('0' + pick(10));
        return digits + CheckDigit(digits);
    }

    std::mt19937 m_random;
};

// The second field of /proc/self/statm is the resident page count; multiplied by the page size it
// gives bytes. If the file cannot be read both fields stay 0 and the result is 0.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0;
    size_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct Shop {
    catalogue::PriceTable table;
    std::string foundCode;
    double loadMilliseconds = 0;
    size_t residentGrowth = 0;
};

// Filled the way the loader fills the table: row by row into PriceRows, then one replace.
std::unique_ptr<Shop> MakeShop(int rows) {
    // The seed is the row count, so each size gets the same rows on every run.
    auto shop = std::make_unique<Shop>();
    // Taken before any row is generated, so the growth covers everything the build allocated and
    // still holds at the end.
    const size_t residentBefore = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    ShopCodes codes(static_cast<uint32_t>(rows));
    const common::NumberSeparators separators{",", "."};
    catalogue::PriceRows packed;
    for (int i = 0; i < rows; ++i) {
        std::string code = codes.code();
        // The middle row's code is the one the "found" searches look for.
        if (i == rows / 2) shop->foundCode = code;
        packed.append(code, codes.description(), common::FormatPadded("###,###,##0.00", codes.price(), separators));
    }
    shop->table.replaceRows(std::move(packed));
    // The time covers generating and formatting the rows as well as replaceRows, as the "generated
    // and loaded" output says.
    shop->loadMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    shop->residentGrowth = ResidentBytes() - residentBefore;
    return shop;
}

// Reports as usual and keeps each run's time for the closing ratio lines.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    // GetAdjustedRealTime is in the run's time unit; dividing by that unit's multiplier gives
    // seconds and × 1e9 nanoseconds, e.g. 350 in microseconds → 350 / 1e6 × 1e9 = 350000 ns. A
    // later run with the same name overwrites the earlier value.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            nanoseconds[run.run_name.function_name] =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanoseconds;
};

// Builds names like "Linear/nowhere/1000"; used both to register and to look up times, so the keys
// match.
std::string Name(const char* search, const char* which, int rows) {
    return std::string(search) + "/" + which + "/" + std::to_string(rows);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each Shop sits behind a unique_ptr and the map lives until main returns, so the table
    // references captured by the benchmark lambdas stay valid through the runs.
    std::map<int, std::unique_ptr<Shop>> shops;
    for (int rows : kSizes) {
        shops[rows] = MakeShop(rows);
        const catalogue::PriceTable& table = shops[rows]->table;
        const std::string found = shops[rows]->foundCode;
        // Stops before any benchmark runs if the scan finds the absent code or the index misses
        // the middle code, since either would make the timings compare different work.
        if (catalogue::LinearAnswerRow(table, kNowhereCode, 13) || !table.findRow(found, 13)) {
            std::fprintf(stderr, "benchmark codes do not behave as intended at %d rows\n", rows);
            return 1;
        }
        // Each size gets a hit and a miss; a miss makes the scan read the whole table.
        for (const auto& [which, code] : {std::pair{"found", found}, std::pair{"nowhere", std::string(kNowhereCode)}}) {
            // The code is captured by value because the loop's copy is gone when the benchmark
            // runs; the table by reference.
            benchmark::RegisterBenchmark(Name("Indexed", which, rows).c_str(), [&table, code](benchmark::State& state) {
                for (auto _ : state) benchmark::DoNotOptimize(table.findRow(code, 13));
            })->Unit(benchmark::kNanosecond);
            benchmark::RegisterBenchmark(Name("Linear", which, rows).c_str(),
                                         [&table, code](benchmark::State& state) {
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(catalogue::LinearAnswerRow(table, code, 13));
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.2);
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (int rows : kSizes) {
        const Shop& shop = *shops[rows];
        std::printf(
            "memory at %d rows: rows %.1f B/row, index %.1f B/row, resident growth %.1f B/row, generated and loaded in "
            "%.0f ms\n",
            rows, static_cast<double>(shop.table.rowsMemoryBytes()) / rows,
            static_cast<double>(shop.table.indexMemoryBytes()) / rows, static_cast<double>(shop.residentGrowth) / rows,
            shop.loadMilliseconds);
    }
    for (int rows : kSizes) {
        // operator[] yields 0 for a name that never ran, e.g. when --benchmark_filter excluded it,
        // and the check below then skips that size.
        const double linear = reporter.nanoseconds[Name("Linear", "nowhere", rows)];
        const double indexed = reporter.nanoseconds[Name("Indexed", "nowhere", rows)];
        if (linear > 0 && indexed > 0)
            std::printf("search ratio at %d rows: linear/indexed = %.0f\n", rows, linear / indexed);
    }
    return 0;
}
