// Start-up: from making the AppDelegate to the start page's load finish (cookie policy, URL cache,
// window, MainViewController with config.xml, web view, start-up plugins, user-agent lock, page
// load with the bridge script), against a bare WebKitGTK web view shown in a window loading the
// same page, measured in the same run and alternated. The ratio counter is ours over the bare
// time (goal: at most 1.3). "Warm" keeps the sandbox's settings store between launches, as every
// launch after the first finds it; "FirstLaunch" starts each launch from an empty sandbox.
// Every launch starts with the user-agent cache of a fresh process. Needs a display: run under
// tools/with-display.
#include <benchmark/benchmark.h>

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
#include "Platform/UI/Window.h"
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
        made.engine = std::make_shared<Platform::GtkWebEngine>(Platform::GtkWebEngine::Options{});
        Platform::WebEngine::install(made.engine);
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

/// Notes the finish of the main frame's load.
class FinishDelegate : public Platform::WebViewDelegate {
  public:
    bool webViewShouldStartLoadWithRequest(Platform::WebView&, const Platform::URLRequest&,
                                           Platform::NavigationType) override {
        return true;
    }
    void webViewDidStartLoad(Platform::WebView&) override {}
    void webViewDidFinishLoad(Platform::WebView&) override { finished = true; }
    void webViewDidFailLoadWithError(Platform::WebView&, const Platform::PlatformError&) override {
        failed = true;
    }
    bool finished = false;
    bool failed = false;
};

/// Seconds for a bare web view in a shown window to load the same page.
double launchBare() {
    auto& b = bench();
    auto finish = std::make_shared<FinishDelegate>();
    const auto start = Clock::now();
    auto window = b.application->makeWindow();
    auto webView = b.engine->createWebView();
    webView->setDelegate(finish);
    window->setDefaultSize(AppDelegate::kWindowWidth, AppDelegate::kWindowHeight);
    window->setContentWebView(webView);
    window->makeKeyAndVisible();
    webView->loadRequest(Platform::URLRequest("file://" + b.bundle->wwwPath() + "/index.html"));
    b.queue->runUntil([&] { return finish->finished || finish->failed; }, 30);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (!finish->finished) {
        std::fputs("StartupBench: the bare web view did not load the page\n", stderr);
        std::exit(2);
    }
    webView.reset();
    window.reset();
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
