// Start-up: from making the AppDelegate to the start page's load finish (cookie policy, URL cache,
// window, MainViewController with config.xml, web view, start-up plugins, user-agent lock, page
// load with the bridge script), against a bare WebKitGTK web view shown in a window loading the
// same page, measured in the same run and alternated. Our engine loads the build's web-process
// extension, as the program does; the bare view has a web context of its own, whose web process
// runs without it. The ratio counter is ours over the bare
// time (goal: at most 1.3). "Warm" keeps the sandbox's settings store between launches, as every
// launch after the first finds it; "FirstLaunch" starts each launch from an empty sandbox.
// Every launch starts with the user-agent cache of a fresh process. Needs a display: run under
// tools/with-display.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/MainViewController.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "support/TestBundle.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kPage[] =
    "document.addEventListener('deviceready', function () {"
    "  quorvel.exec(null, null, 'Console', 'logLevel', ['LOG', 'started']); });";

struct Bench {
    std::shared_ptr<Platform::GlibMainQueue> queue;
    std::shared_ptr<Platform::GtkWebEngine> engine;
    std::shared_ptr<Platform::GtkApplicationHost> application;
    std::unique_ptr<testing_support::TestBundle> bundle;
    WebKitWebContext* bareContext = nullptr;  // the bare views' own: no extension; owned
};

Bench& bench() {
    static Bench b = [] {
        Bench made;
        if (!Platform::GtkWebEngine::initializeToolkit()) {
            std::fputs("StartupBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        Platform::Log::setSink([](const std::string&) {});  // start-up lines are not the subject
        made.queue = std::make_shared<Platform::GlibMainQueue>();
        Platform::MainQueue::install(made.queue);
        Platform::GtkWebEngine::Options options;
        options.webProcessExtensionsDirectory = QRL_BINARY_DIR "/web-process-extensions";
        made.engine = std::make_shared<Platform::GtkWebEngine>(options);
        Platform::WebEngine::install(made.engine);
        if (!Platform::GtkWebEngine::loadsWebProcessExtension()) {
            std::fputs("StartupBench: the build's web-process extension was not found\n", stderr);
            std::exit(2);
        }
        made.bareContext = webkit_web_context_new();
        made.application = std::make_shared<Platform::GtkApplicationHost>();
        Platform::Application::install(made.application);
        made.bundle = std::make_unique<testing_support::TestBundle>();
        made.bundle->addBridgeScript();
        made.bundle->writePage("index.html",
                               testing_support::bridgePage(kPage, "<h1>Start</h1><p>page</p>"));
        made.bundle->writeConfig(
            "<feature name='Device'><param name='ios-package' value='QRLDevice'/></feature>"
            "<feature name='Console'><param name='ios-package' value='QRLLogger'/>"
            "<param name='onload' value='true'/></feature>"
            "<access origin='https://*'/><preference name='DisallowOverscroll' value='true'/>");
        return made;
    }();
    return b;
}

/// Lets WebKit finish tearing down the last web view before the next launch.
void settle() {
    bench().queue->runUntil([] { return false; }, 0.05);
}

/// Seconds from making the AppDelegate to the start page's load finish.
double launchOurs() {
    auto& b = bench();
    QRLUserAgentUtil::resetForTesting();  // a fresh process: no user agent in memory
    bool loaded = false;
    auto observer = std::make_shared<int>();
    Platform::NotificationCenter::defaultCenter().addObserver(
        observer, QRLPageDidLoadNotification, nullptr,
        [&](const Platform::Notification&) { loaded = true; });
    const auto start = Clock::now();
    auto delegate = std::make_shared<AppDelegate>();
    delegate->applicationDidFinishLaunching(*b.application);
    b.queue->runUntil([&] { return loaded; }, 30);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (!loaded) {
        std::fputs("StartupBench: the start page did not load\n", stderr);
        std::exit(2);
    }
    delegate.reset();
    settle();
    return elapsed.count();
}

/// Seconds for a bare WebKitGTK web view, in a window shown at the program's size, to load the
/// same page.
double launchBare() {
    auto& b = bench();
    const auto start = Clock::now();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), AppDelegate::kWindowWidth,
                                AppDelegate::kWindowHeight);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b.bareContext, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    struct Outcome {
        bool finished = false;
        bool failed = false;
    } outcome;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             static_cast<Outcome*>(data)->finished = true;
                     }),
                     &outcome);
    g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
            static_cast<Outcome*>(data)->failed = true;
            return FALSE;
        }),
        &outcome);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    const std::string uri = "file://" + b.bundle->wwwPath() + "/index.html";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    b.queue->runUntil([&] { return outcome.finished || outcome.failed; }, 30);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    g_signal_handlers_disconnect_by_data(view, &outcome);
    gtk_window_destroy(GTK_WINDOW(window));
    if (!outcome.finished || outcome.failed) {
        std::fputs("StartupBench: the bare web view did not load the page\n", stderr);
        std::exit(2);
    }
    settle();
    return elapsed.count();
}

void runLaunches(benchmark::State& state, bool firstLaunch) {
    bench();
    std::unique_ptr<Platform::Testing::TemporarySandbox> sandbox;
    if (!firstLaunch) {
        sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
        launchOurs();  // the launch that fills the settings store
    }
    launchBare();  // the engine's own first web view is no launch of either
    double ours = 0;
    double bare = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (firstLaunch) sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
        // Alternated, so neither always finds the engine just warmed by the other.
        double mine = 0;
        if (oursFirst) {
            mine = launchOurs();
            bare += launchBare();
        } else {
            bare += launchBare();
            mine = launchOurs();
        }
        oursFirst = !oursFirst;
        ours += mine;
        state.SetIterationTime(mine);
        if (firstLaunch) sandbox.reset();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["bare_ms"] = bare / n * 1e3;
    state.counters["ours_over_bare"] = ours / bare;
    Platform::URLCache::setSharedURLCache(nullptr);
}

void BM_StartupWarmStore(benchmark::State& state) {
    runLaunches(state, false);
}
void BM_StartupFirstLaunch(benchmark::State& state) {
    runLaunches(state, true);
}

BENCHMARK(BM_StartupWarmStore)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StartupFirstLaunch)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
