// Bursts of results through the real controller, web view and bridge script. A page issues N
// calls in one turn, each answered at once by an echo action; and a page whose 8 calls are each
// answered many times from a thread of their own. Both are timed until the page's last callback
// has run. The peer, measured in the same run and the same web view, is the raw synchronous
// evaluation of a trivial script, once per result; the ratio counter is results per second over
// raw evaluations per second (goal for the page's own burst: at least 5). Needs a display: run
// under tools/with-display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/BridgeTestHost.h"
#include "support/TestBundle.h"

namespace {

using Clock = std::chrono::steady_clock;

// The last callback tells the native side by one more call ("record"), which the bench waits for.
const char kPage[] =
    "window.burst = function (n) {"
    "  var got = 0;"
    "  function answered() { if (++got === n) quorvel.exec(null, null, 'Echo', 'record', []); }"
    "  for (var i = 0; i < n; i++)"
    "    quorvel.exec(answered, null, 'Echo', 'echoArguments', [i, 'burst']);"
    "};"
    "window.streams = function (threads, each) {"
    "  var ended = 0;"
    "  function answered(m) {"
    "    if (m === each - 1 && ++ended === threads) quorvel.exec(null, null, 'Echo', 'record', []);"
    "  }"
    "  for (var t = 0; t < threads; t++) quorvel.exec(answered, null, 'Echo', 'stream', [each]);"
    "};";

struct Bench {
    std::shared_ptr<Platform::GlibMainQueue> queue;
    std::shared_ptr<Platform::GtkWebEngine> engine;
    std::unique_ptr<Platform::Testing::TemporarySandbox> sandbox;
    std::unique_ptr<testing_support::TestBundle> bundle;
    std::shared_ptr<QRLViewController> controller;
    /// Answers with the arguments array and only counts the calls.
    std::shared_ptr<testing_support::EchoPlugin> echo;
    bool finished = false;
};

Bench& bench() {
    static Bench b = [] {
        Bench made;
        if (!Platform::GtkWebEngine::initializeToolkit()) {
            std::fputs("BurstBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        Platform::Log::setSink(
            [](const std::string&) {});  // the controller's lines are not the subject
        made.queue = std::make_shared<Platform::GlibMainQueue>();
        Platform::MainQueue::install(made.queue);
        // The extension the program loads too: it carries the answers to the page.
        Platform::GtkWebEngine::Options options;
        options.webProcessExtensionsDirectory = QRL_BINARY_DIR "/web-process-extensions";
        made.engine = std::make_shared<Platform::GtkWebEngine>(options);
        Platform::WebEngine::install(made.engine);
        made.sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
        made.bundle = std::make_unique<testing_support::TestBundle>();
        made.bundle->addBridgeScript();
        made.bundle->writePage("index.html", testing_support::bridgePage(kPage, "<p>bursts</p>"));
        made.bundle->writeConfig(
            "<feature name='Echo'><param name='ios-package' value='BenchEchoPlugin'/></feature>");
        made.echo = std::make_shared<testing_support::EchoPlugin>();
        made.echo->recordsCalls = false;
        made.echo->onCall = [](const QRLInvokedUrlCommand& command) {
            if (*command.methodName() == "record") bench().finished = true;
        };
        QRLPluginFactory::shared().registerPluginClass("BenchEchoPlugin",
                                                       [echo = made.echo] { return echo; });

        made.controller = QRLViewController::create<>();
        made.controller->loadViewIfNeeded();
        auto webView = made.controller->webView();
        if (!webView || !made.queue->runUntil(
                            [&] {
                                return webView->stringByEvaluatingJavaScriptFromString(
                                           "typeof window.burst") == "function" &&
                                       made.controller->userAgentLockToken() == 0;
                            },
                            30)) {
            std::fputs("BurstBench: the page did not load\n", stderr);
            std::exit(2);
        }
        return made;
    }();
    return b;
}

/// Seconds from the page's first call of `script` until its last callback has run.
double untilTheLastCallback(const std::string& script) {
    auto& b = bench();
    b.finished = false;
    const auto start = Clock::now();
    b.controller->webView()->stringByEvaluatingJavaScriptFromString(script);
    b.queue->runUntil([&] { return b.finished; }, 120);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (!b.finished) {
        std::fputs("BurstBench: the burst did not complete\n", stderr);
        std::exit(2);
    }
    b.echo->joinStreams();
    return elapsed.count();
}

/// Seconds for `count` raw synchronous evaluations of a trivial script in the same web view.
double rawEvaluations(long count) {
    auto& webView = *bench().controller->webView();
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i)
        benchmark::DoNotOptimize(webView.stringByEvaluatingJavaScriptFromString("1"));
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count();
}

void report(benchmark::State& state, long results, double burstSeconds, double rawSeconds) {
    const double iterations = static_cast<double>(state.iterations());
    const double resultsPerSecond = results * iterations / burstSeconds;
    const double rawPerSecond = results * iterations / rawSeconds;
    state.counters["results_per_s"] = resultsPerSecond;
    state.counters["raw_evals_per_s"] = rawPerSecond;
    state.counters["results_over_raw"] = resultsPerSecond / rawPerSecond;
    state.SetItemsProcessed(static_cast<int64_t>(results * iterations));
}

void BM_PageBurstAgainstRawEvaluations(benchmark::State& state) {
    const long calls = state.range(0);
    const std::string script = "burst(" + std::to_string(calls) + ")";
    untilTheLastCallback(script);  // warm the page's code paths
    double burstSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        const double burst = untilTheLastCallback(script);
        rawSeconds += rawEvaluations(calls);
        burstSeconds += burst;
        state.SetIterationTime(burst);
    }
    report(state, calls, burstSeconds, rawSeconds);
}

void BM_ThreadResultsAgainstRawEvaluations(benchmark::State& state) {
    const long threads = 8;
    const long results = state.range(0);
    const std::string script =
        "streams(" + std::to_string(threads) + "," + std::to_string(results / threads) + ")";
    untilTheLastCallback(script);
    double burstSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        const double burst = untilTheLastCallback(script);
        rawSeconds += rawEvaluations(results);
        burstSeconds += burst;
        state.SetIterationTime(burst);
    }
    report(state, results, burstSeconds, rawSeconds);
}

BENCHMARK(BM_PageBurstAgainstRawEvaluations)
    ->Arg(5000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ThreadResultsAgainstRawEvaluations)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
