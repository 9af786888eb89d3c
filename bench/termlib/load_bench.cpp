// Load on loopback: many terminals against a server whose poll loop answers at once. Prints the
// load generator's summary line and the network thread's CPU time per query.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim/load_generator.h"
#include "termlib/server.h"

int main(int argc, char** argv) {
    // The first argument is the terminal count (1000 if absent), the second the total number of
    // queries (100000).
    const int terminals = argc > 1 ? std::atoi(argv[1]) : 1000;
    const long queries = argc > 2 ? std::atol(argv[2]) : 100000;

    std::atomic<long> logLines{0};
    termlib::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    // Port 0 lets the server choose; the chosen port is read back from server.port() for the load
    // generator.
    config.port = 0;
    config.log = [&logLines](std::string_view) { ++logLines; };
    termlib::Server server(config);
    if (const auto started = server.start(); !started.ok) {
        std::fprintf(stderr, "server did not start: %s\n", started.error.c_str());
        return 1;
    }

    std::atomic<bool> stop{false};
    // Answers each query at once with a fixed reply and yields when the inbox is empty, so the
    // measured time is the library's and not that of a lookup.
    std::thread poll([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (auto query = server.inbox().takeQuery()) {
                server.sendAnswer(query->terminalId, "Produto Inexistente", "R$0");
            } else {
                std::this_thread::yield();
            }
        }
    });

    sim::LoadOptions options;
    options.port = server.port();
    options.terminals = terminals;
    options.queries = queries;
    // The network thread's CPU is read before and after the load; only the difference counts.
    const auto cpuBefore = server.networkCpuTime();
    const auto start = std::chrono::steady_clock::now();
    const auto summary = sim::RunLoad(options);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const auto cpu = server.networkCpuTime() - cpuBefore;
    stop = true;
    poll.join();

    std::printf("%s\n", sim::FormatSummary(summary).c_str());
    std::printf("terminals %d queries %ld wall %.2f s throughput %.0f queries/s\n", terminals, queries, wall.count(),
                static_cast<double>(summary.answered) / wall.count());
    std::printf("library network thread CPU %.3f s, %.2f us per query\n", std::chrono::duration<double>(cpu).count(),
                std::chrono::duration<double, std::micro>(cpu).count() / static_cast<double>(std::max(queries, 1L)));
    server.stop();
    // Exits with 1 if the generator lost any query.
    return summary.lost == 0 ? 0 : 1;
}
