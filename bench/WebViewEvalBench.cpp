// The cost of one synchronous script evaluation in the WebKitGTK web view (a nested main loop
// that holds the main queue), against WebKit's own asynchronous round trip for the same script
// in the same web view. Needs a display: run under tools/with-display.
#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    static Engine e = [] {
        Engine made;
        if (!Platform::GtkWebEngine::initializeToolkit()) {
            std::fputs("WebViewEvalBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        made.queue = std::make_shared<Platform::GlibMainQueue>();
        Platform::MainQueue::install(made.queue);
        Platform::GtkWebEngine::Options options;
        options.webProcessExtensionsDirectory = QRL_BINARY_DIR "/web-process-extensions";
        made.engine = std::make_shared<Platform::GtkWebEngine>(options);
        Platform::WebEngine::install(made.engine);
        made.webView = std::static_pointer_cast<Platform::GtkWebView>(made.engine->createWebView());
        made.webView->loadHTMLString("<html><body><p id='p'>bench</p></body></html>", std::nullopt);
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

/// WebKit's asynchronous round trip, one evaluation at a time, of the script `scriptFor` gives
/// for each round.
double secondsPerAsyncRoundTrip(const std::function<std::string(int)>& scriptFor, int rounds) {
    auto& e = engine();
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        bool done = false;
        e.webView->evaluateJavaScript(scriptFor(i), [&](const std::string&) {
            done = true;
            ++answered;
        });
        e.queue->runUntil([&] { return done; }, 10);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return answered == rounds ? elapsed.count() / rounds : 0;
}

void runSyncAgainstAsync(benchmark::State& state, const std::string& script) {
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
    const double asyncSeconds = secondsPerAsyncRoundTrip([&](int) { return script; }, 300);
    state.counters["sync_us"] = syncSeconds * 1e6;
    state.counters["async_us"] = asyncSeconds * 1e6;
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

/// What a bridge answer costs WebKit when each answer is a script text of its own (as callback
/// scripts are: the id and the result are written into the text), against one fixed function
/// body that receives the same text as an argument and parses it, and against the same "1"
/// evaluated again and again (the raw rate), all three asynchronous, in the same web view; and
/// the page call against the synchronous raw rate.
double secondsPerFreshScript(int rounds) {
    return secondsPerAsyncRoundTrip(
        [](int i) {
            return "(function(id, r){ return id.length + r.n; })('cb" + std::to_string(i) +
                   "', {\"n\":" + std::to_string(i) + "})";
        },
        rounds);
}

double secondsPerFixedFunction(int rounds) {
    auto& e = engine();
    auto* view = static_cast<WebKitWebView*>(e.webView->widget());
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        struct Wait {
            bool done = false;
            int* answered;
        } wait{false, &answered};
        const std::string payload =
            "[\"cb" + std::to_string(i) + "\",{\"n\":" + std::to_string(i) + "}]";
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
        static const char body[] = "var a = JSON.parse(payload); return a[0].length + a[1].n;";
        webkit_web_view_call_async_javascript_function(
            view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, nullptr)) {
                    ++*w->answered;
                    g_object_unref(value);
                }
                w->done = true;
            },
            &wait);
        e.queue->runUntil([&] { return wait.done; }, 10);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return answered == rounds ? elapsed.count() / rounds : 0;
}

/// The answers' own road: a page call the web view carries to the extension (by the page's
/// channel when it has one) and waits for, as a synchronous evaluation waits; its peer is the
/// synchronous evaluation of "1".
double secondsPerPageCall(int rounds) {
    auto& e = engine();
    e.webView->stringByEvaluatingJavaScriptFromString(
        "window.probe = function (id, r) { return String(id.length + r.n); }; ''");
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        const auto text = e.webView->callFunctionKeepingLateAnswer(
            "probe", "[[\"cb" + std::to_string(i) + "\",{\"n\":" + std::to_string(i) + "}]]",
            nullptr);
        if (text && text->size() > 4) ++answered;  // ["<number>"]
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return answered == rounds ? elapsed.count() / rounds : 0;
}

double secondsPerSyncEvaluation(int rounds) {
    auto& e = engine();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(e.webView->stringByEvaluatingJavaScriptFromString("1"));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / rounds;
}

void BM_AnswerAsFreshScriptOrFixedFunction(benchmark::State& state) {
    double raw = 0, fresh = 0, fixed = 0, message = 0, syncRaw = 0;
    for (auto _ : state) {
        raw += secondsPerAsyncRoundTrip([](int) { return std::string("1"); }, 300);
        fresh += secondsPerFreshScript(300);
        fixed += secondsPerFixedFunction(300);
        message += secondsPerPageCall(300);
        syncRaw += secondsPerSyncEvaluation(300);
    }
    state.counters["page_call_rate_to_sync_raw"] = message > 0 ? syncRaw / message : 0;
    state.counters["raw_us"] = raw / static_cast<double>(state.iterations()) * 1e6;
    state.counters["fresh_rate_to_raw"] = fresh > 0 ? raw / fresh : 0;
    state.counters["fixed_rate_to_raw"] = fixed > 0 ? raw / fixed : 0;
}
BENCHMARK(BM_AnswerAsFreshScriptOrFixedFunction)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
