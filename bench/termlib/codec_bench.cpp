/*
 * Measures the terminal wire codec: each iteration one FrameParser consumes a buffer of 1000
 * encoded queries, and frames and bytes per second are reported; encoding a fixed answer is timed
 * on its own.
 */
#include <benchmark/benchmark.h>

#include "termlib/wire/frame_parser.h"
#include "termlib/wire/message.h"

namespace {

using namespace termlib::wire;

void BM_ParseQueryFrames(benchmark::State& state) {
    std::string stream;
    for (int i = 0; i < 1000; ++i) stream += Encode(Query{"789" + std::to_string(1000000000 + i)});
    FrameParser parser;
    for (auto _ : state) {
        std::string_view input(stream);
        long frames = 0;
        // Consume shortens the view, so the loop ends once the whole buffer is parsed; the same
        // parser carries on across iterations.
        while (!input.empty())
            if (parser.consume(input) == FrameParser::Result::Complete) ++frames;
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_ParseQueryFrames);

void BM_EncodeAnswer(benchmark::State& state) {
    const Answer answer{"CAFE TORRADO 500G", "R$         12,50"};
    for (auto _ : state) benchmark::DoNotOptimize(Encode(answer));
}
BENCHMARK(BM_EncodeAnswer);

}  // namespace

BENCHMARK_MAIN();
