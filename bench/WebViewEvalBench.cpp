// The cost of one synchronous script evaluation in the WebKitGTK web view (a nested main loop
// that holds the main queue), against WebKit's own asynchronous round trip for the same script
// in the same web view. Needs a display: run under tools/with-display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWebView.h"

namespace {

// Shared by all benchmarks here and kept until the process exits. Members are destroyed in reverse
// order, so this struct lets go of the web view before the engine and the queue.
struct Engine {
    std::shared_ptr<Platform::GlibMainQueue> queue;
    std::shared_ptr<Platform::GtkWebEngine> engine;
    std::shared_ptr<Platform::GtkWebView> webView;
};

/// One web view showing a small page, made on first use.
Engine& engine() {
    // The initialiser runs once, on the first call. The toolkit comes first, since no widget can
    // be made without it, and the queue and engine are installed before the web view is created.
    static Engine e = [] {
        Engine made;
        if (!Platform::GtkWebEngine::initializeToolkit()) {
            std::fputs("WebViewEvalBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        made.queue = std::make_shared<Platform::GlibMainQueue>();
        Platform::MainQueue::install(made.queue);
        made.engine = std::make_shared<Platform::GtkWebEngine>(Platform::GtkWebEngine::Options{});
        Platform::WebEngine::install(made.engine);
        made.webView = std::static_pointer_cast<Platform::GtkWebView>(made.engine->createWebView());
        made.webView->loadHTMLString("<html><body><p id='p'>bench</p></body></html>", std::nullopt);
        // The condition is itself a synchronous evaluation, so this wait also exercises the path
        // that is timed later.
        made.queue->runUntil(
            [&] {
                return made.webView->stringByEvaluatingJavaScriptFromString(
                           "document.readyState") == "complete";
            },
            20);
        return made;
    }();
    return e;
}

// The mean time of one round trip, or 0 if any answer failed to come, so that a partial result is
// never taken for a measurement.
double secondsPerAsyncRoundTrip(const std::string& script, int rounds) {
    auto& e = engine();
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    // Each script is sent only after the wait for the one before has ended, so round trips do not
    // overlap.
    for (int i = 0; i < rounds; ++i) {
        bool done = false;
        e.webView->evaluateJavaScript(script, [&](const std::string&) {
            done = true;
            ++answered;
        });
        e.queue->runUntil([&] { return done; }, 10);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return answered == rounds ? elapsed.count() / rounds : 0;
}

void runSyncAgainstAsync(benchmark::State& state, const std::string& script) {
    // Fetched before the clock starts, so that making the web view on first use is not counted.
    auto& e = engine();
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto text = e.webView->stringByEvaluatingJavaScriptFromString(script);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double syncSeconds =
        state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
    // The peer, measured right after in the same web view.
    const double asyncSeconds = secondsPerAsyncRoundTrip(script, 300);
    state.counters["sync_us"] = syncSeconds * 1e6;
    state.counters["async_us"] = asyncSeconds * 1e6;
    // 600 µs against 400 µs gives 1.5. Without an asynchronous figure the ratio is reported as 0,
    // which avoids dividing by zero.
    state.counters["sync_over_async"] = asyncSeconds > 0 ? syncSeconds / asyncSeconds : 0;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_SyncEvaluationTrivial(benchmark::State& state) {
    runSyncAgainstAsync(state, "1");
}
void BM_SyncEvaluationDomRead(benchmark::State& state) {
    runSyncAgainstAsync(state, "document.getElementById('p').textContent");
}
// A short script with a 4,096-byte answer, so compared with the trivial case it shows what a
// larger result costs.
void BM_SyncEvaluation4KiBText(benchmark::State& state) {
    runSyncAgainstAsync(state, "'x'.repeat(4096)");
}

// Real time, because the thread mostly waits for the web process and its own CPU time would miss
// that.
BENCHMARK(BM_SyncEvaluationTrivial)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SyncEvaluationDomRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SyncEvaluation4KiBText)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
