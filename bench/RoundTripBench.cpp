// Bridge round trips through the real controller, web view and bridge script: a page calls an
// echo action N times, each call waiting for its result before the next one is made. The peer,
// measured in the same run and the same web view, is the raw synchronous evaluation of a trivial
// script; the ratio counter is round trips per second over raw evaluations per second (goal: at
// least 0.9). A second benchmark runs the same chain with the page signalling by requests to
// "/!vex_exec" (through the web-process extension and the URL protocol) beside the "vex"
// navigation signal, alternated, and reports both rates and their ratio. Needs a display: run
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

const char kPage[] =
    "window.chain = function (n) {"
    "  var i = 0;"
    "  function next() {"
    "    quorvel.exec(function (answer) { if (++i < n) next(); else window.done = true; }, null,"
    "                 'Echo', 'echoArguments', [i, 'round trip']);"
    "  }"
    "  window.done = false;"
    "  next();"
    "};"
    // Counts the native side's evaluations of the bridge, to tell how many one round trip takes.
    "window.bridgeEvaluations = 0;"
    "(function () {"
    "  var x = quorvel.require('quorvel/exec');"
    "  ['nativeCallback', 'nativeFetchMessages', 'nativeEvalAndFetch'].forEach(function (name) {"
    "    var f = x[name];"
    "    x[name] = function () { window.bridgeEvaluations++; return f.apply(null, arguments); };"
    "  });"
    "})();";

struct Bench {
    std::shared_ptr<Platform::GlibMainQueue> queue;
    std::shared_ptr<Platform::GtkWebEngine> engine;
    std::unique_ptr<Platform::Testing::TemporarySandbox> sandbox;
    std::unique_ptr<testing_support::TestBundle> bundle;
    std::shared_ptr<QRLViewController> controller;
    /// Answers with the arguments array and only counts the calls.
    std::shared_ptr<testing_support::EchoPlugin> echo;
};

// Made once and kept to the end of the process: the web view and the engine are not torn down
// by the exit handlers, after WebKit's and the graphics libraries' own.
Bench& bench() {
    static Bench& b = *new Bench([] {
        Bench made;
        if (!Platform::GtkWebEngine::initializeToolkit()) {
            std::fputs("RoundTripBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        Platform::Log::setSink(
            [](const std::string&) {});  // the controller's lines are not the subject
        made.queue = std::make_shared<Platform::GlibMainQueue>();
        Platform::MainQueue::install(made.queue);
        Platform::GtkWebEngine::Options options;
        options.webProcessExtensionsDirectory = QRL_BINARY_DIR "/web-process-extensions";
        made.engine = std::make_shared<Platform::GtkWebEngine>(options);
        Platform::WebEngine::install(made.engine);
        made.sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
        made.bundle = std::make_unique<testing_support::TestBundle>();
        made.bundle->addBridgeScript();
        made.bundle->writePage("index.html",
                               testing_support::bridgePage(kPage, "<p>round trips</p>"));
        made.bundle->writeConfig(
            "<feature name='Echo'><param name='ios-package' value='BenchEchoPlugin'/></feature>");
        made.echo = std::make_shared<testing_support::EchoPlugin>();
        made.echo->recordsCalls = false;
        QRLPluginFactory::shared().registerPluginClass("BenchEchoPlugin",
                                                       [echo = made.echo] { return echo; });

        made.controller = QRLViewController::create<>();
        made.controller->loadViewIfNeeded();
        auto webView = made.controller->webView();
        if (!webView || !made.queue->runUntil(
                            [&] {
                                return webView->stringByEvaluatingJavaScriptFromString(
                                           "typeof window.chain") == "function" &&
                                       made.controller->userAgentLockToken() == 0;
                            },
                            30)) {
            std::fputs("RoundTripBench: the page did not load\n", stderr);
            std::exit(2);
        }
        return made;
    }());
    return b;
}

/// Seconds for `calls` chained echo round trips.
double chainedRoundTrips(long calls) {
    auto& b = bench();
    const std::size_t before = b.echo->callCount;
    const auto start = Clock::now();
    b.controller->webView()->stringByEvaluatingJavaScriptFromString("chain(" +
                                                                    std::to_string(calls) + ")");
    b.queue->runUntil([&] { return b.echo->callCount - before >= static_cast<std::size_t>(calls); },
                      120);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (b.echo->callCount - before != static_cast<std::size_t>(calls)) {
        std::fputs("RoundTripBench: the chain did not complete\n", stderr);
        std::exit(2);
    }
    return elapsed.count();
}

/// Seconds for `calls` chained round trips with the page signalling in `mode` ("VEX_NAVIGATION"
/// or "XHR_EXEC").
double chainedRoundTripsSignalledBy(long calls, const std::string& mode) {
    bench().controller->webView()->stringByEvaluatingJavaScriptFromString(
        "quorvel.exec.setJsToNativeBridgeMode(quorvel.exec.jsToNativeModes." + mode + ")");
    return chainedRoundTrips(calls);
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

/// Seconds for `count` raw synchronous evaluations of scripts the engine has not seen before,
/// each as long as a callback script and giving back a text as long as a batch: what the engine
/// itself charges for a new script, with nothing of the bridge in it (for the record).
double newScriptEvaluations(long count) {
    static long serial = 0;
    auto& webView = *bench().controller->webView();
    const std::string filler(60, 'x');
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        const std::string n = std::to_string(++serial);
        benchmark::DoNotOptimize(webView.stringByEvaluatingJavaScriptFromString(
            "(function(a,b,c,d){return '" + filler + "'+a})('Echo" + n + "',1,[" + n +
            ",\"round trip\"],0)"));
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count();
}

void BM_EchoRoundTripsAgainstRawEvaluations(benchmark::State& state) {
    const long calls = state.range(0);
    chainedRoundTrips(calls);  // warm the page's code paths
    auto& webView = *bench().controller->webView();
    webView.stringByEvaluatingJavaScriptFromString("window.bridgeEvaluations = 0");
    double roundTripSeconds = 0;
    double rawSeconds = 0;
    double newScriptSeconds = 0;
    for (auto _ : state) {
        const double roundTrips = chainedRoundTrips(calls);
        rawSeconds += rawEvaluations(calls);
        newScriptSeconds += newScriptEvaluations(calls);
        roundTripSeconds += roundTrips;
        state.SetIterationTime(roundTrips);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double roundTripsPerSecond = calls * iterations / roundTripSeconds;
    const double rawPerSecond = calls * iterations / rawSeconds;
    const double newScriptPerSecond = calls * iterations / newScriptSeconds;
    const double evaluations = std::atof(
        webView.stringByEvaluatingJavaScriptFromString("window.bridgeEvaluations").c_str());
    state.counters["round_trips_per_s"] = roundTripsPerSecond;
    state.counters["raw_evals_per_s"] = rawPerSecond;
    state.counters["round_trip_over_raw"] = roundTripsPerSecond / rawPerSecond;
    state.counters["new_script_evals_per_s"] = newScriptPerSecond;
    state.counters["new_script_over_raw"] = newScriptPerSecond / rawPerSecond;
    state.counters["evals_per_round_trip"] = evaluations / (calls * iterations);
    state.SetItemsProcessed(static_cast<int64_t>(calls * iterations));
}

void BM_EchoRoundTripsByRequestAgainstNavigation(benchmark::State& state) {
    const long calls = state.range(0);
    chainedRoundTripsSignalledBy(calls, "XHR_EXEC");  // warm both roads
    chainedRoundTripsSignalledBy(calls, "VEX_NAVIGATION");
    double requestSeconds = 0;
    double navigationSeconds = 0;
    for (auto _ : state) {
        const double byRequest = chainedRoundTripsSignalledBy(calls, "XHR_EXEC");
        navigationSeconds += chainedRoundTripsSignalledBy(calls, "VEX_NAVIGATION");
        requestSeconds += byRequest;
        state.SetIterationTime(byRequest);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double requestsPerSecond = calls * iterations / requestSeconds;
    const double navigationsPerSecond = calls * iterations / navigationSeconds;
    state.counters["by_request_per_s"] = requestsPerSecond;
    state.counters["by_navigation_per_s"] = navigationsPerSecond;
    state.counters["request_over_navigation"] = requestsPerSecond / navigationsPerSecond;
    state.SetItemsProcessed(static_cast<int64_t>(calls * iterations));
}

BENCHMARK(BM_EchoRoundTripsByRequestAgainstNavigation)
    ->Arg(200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BM_EchoRoundTripsAgainstRawEvaluations)
    ->Arg(100)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_EchoRoundTripsAgainstRawEvaluations)
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
