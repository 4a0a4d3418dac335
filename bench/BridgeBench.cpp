// Bridge throughput in-process: a batch of 1,000 small commands through enqueueCommandBatch,
// executePending and sendPluginResult (every command answers), with no web view, so the figure
// is the native side's own cost per command.
#include <benchmark/benchmark.h>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;

namespace {

std::string makeBatch(int commands) {
    std::string batch = "[";
    for (int i = 0; i < commands; ++i) {
        if (i) batch += ',';
        batch += R"(["Echo)" + std::to_string(i) + R"(","Echo","echo",["hello",)" +
                 std::to_string(i) + "]]";
    }
    return batch + "]";
}

void BM_BridgeBatchOf1000(benchmark::State& state) {
    Platform::Testing::ScopedManualMainQueue queue;
    auto host =
        BridgeTestHost::make(nullptr);  // results are built and sent, nothing evaluates them
    // Answers every call at once with its first argument; only counts the calls.
    auto plugin = std::make_shared<EchoPlugin>();
    plugin->recordsCalls = false;
    host->registerPlugin("Echo", plugin);
    const std::string batch = makeBatch(1000);
    for (auto _ : state) {
        host->queue()->enqueueCommandBatch(
            batch);  // over 4095 characters: parsed on the global queue
        Platform::GlobalQueue::shared().waitIdle();
        while (plugin->callCount < 1000) {
            host->queue()->executePending();
            queue->runUntilIdle();
        }
        plugin->callCount = 0;
    }
    state.counters["commands_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BridgeBatchOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
