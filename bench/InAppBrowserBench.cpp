// Opening the in-app browser: from the main page's "open" of a loopback page until its
// "loadstop" event reaches the main page, a new browser screen each round (closed between
// rounds, untimed), against a bare WebKitGTK web view in a new window loading the same URL,
// measured in the same run and alternated. The ratio counter is ours over the bare time
// (goal: at most 1.2). Needs a display: run under tools/with-display.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Foundation/Log.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkRuntime.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/RecordingApplication.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/BridgeTestHost.h"
#include "support/TestBundle.h"

namespace {

using Clock = std::chrono::steady_clock;

// The main page tells the native side through the "Probe" service when the browser's page has
// stopped loading and when the browser has exited.
const char kMainScript[] =
    "function openBrowser(url) {"
    "  quorvel.exec(function (e) {"
    "    if (e && (e.type === 'loadstop' || e.type === 'exit'))"
    "      quorvel.exec(null, null, 'Probe', 'record', [e.type]);"
    "  }, null, 'InAppBrowser', 'open', [url, '_blank', '']);"
    "}"
    "function closeBrowser() { quorvel.exec(null, null, 'InAppBrowser', 'close', []); }";

/// The loopback page server.
struct PageServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    PageServer() {
        server.Get("/page", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><head><title>page</title></head><body><h1>Page</h1></body></html>",
                          "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

struct Bench {
    std::unique_ptr<Platform::GtkRuntime> runtime;
    std::shared_ptr<Platform::GtkWindowHost> window;
    std::unique_ptr<Platform::Testing::TemporarySandbox> sandbox;
    std::unique_ptr<testing_support::TestBundle> bundle;
    std::unique_ptr<PageServer> server;
    std::shared_ptr<testing_support::EchoPlugin> probe =
        std::make_shared<testing_support::EchoPlugin>();
    std::shared_ptr<QRLViewController> controller;
    std::string lastEvent;
    std::unique_ptr<Platform::ScopedService<Platform::Application>> application;
};

Bench& bench() {
    static Bench b = [] {
        Bench made;
        if (!Platform::GtkRuntime::initializeToolkit()) {
            std::fputs("InAppBrowserBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        Platform::Log::setSink([](const std::string&) {});  // load lines are not the subject
        made.runtime = std::make_unique<Platform::GtkRuntime>();
        made.sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
        made.server = std::make_unique<PageServer>();
        made.bundle = std::make_unique<testing_support::TestBundle>();
        made.bundle->addBridgeScript();
        made.bundle->writePage("index.html", testing_support::bridgePage(kMainScript));
        made.bundle->writeConfig(
            "<feature name='InAppBrowser'><param name='ios-package' value='QRLInAppBrowser'/>"
            "</feature><feature name='Probe'><param name='ios-package' value='BenchProbe'/>"
            "</feature><access origin='*'/>");
        made.window = std::dynamic_pointer_cast<Platform::GtkWindowHost>(
            made.runtime->application().makeWindow());
        // Nothing here hands a URL to the desktop, and nothing could launch one.
        made.application = std::make_unique<Platform::ScopedService<Platform::Application>>(
            Platform::Application::slot(),
            std::make_shared<Platform::Testing::RecordingApplication>());
        return made;
    }();
    return b;
}

void spinUntil(const std::function<bool()>& done, const char* what) {
    if (!bench().runtime->queue().runUntil(done, 30)) {
        std::fprintf(stderr, "InAppBrowserBench: %s did not happen\n", what);
        std::exit(2);
    }
}

void startMainPage() {
    auto& b = bench();
    b.probe->recordsCalls = true;
    QRLPluginFactory::shared().registerPluginClass("BenchProbe",
                                                   [probe = b.probe] { return probe; });
    b.controller = QRLViewController::create<>();
    b.controller->loadViewIfNeeded();
    b.window->setDefaultSize(480, 640);
    b.window->setContentWebView(b.controller->webView());
    b.window->makeKeyAndVisible();
    spinUntil(
        [&] {
            return b.controller->webView()->stringByEvaluatingJavaScriptFromString(
                       "typeof openBrowser") == "function";
        },
        "the main page's load");
}

std::size_t probeCalls(const std::string& call) {
    const auto& calls = bench().probe->calls;
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

/// Seconds from "open" to the browser's "loadstop" on the main page; the browser is closed
/// afterwards, untimed.
double openOurs() {
    auto& b = bench();
    const std::size_t stops = probeCalls("record:loadstop");
    const std::size_t exits = probeCalls("record:exit");
    const auto start = Clock::now();
    b.controller->webView()->stringByEvaluatingJavaScriptFromString(
        "openBrowser('" + b.server->url("/page") + "'); 0");
    spinUntil([&] { return probeCalls("record:loadstop") > stops; }, "the browser's loadstop");
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    b.controller->webView()->stringByEvaluatingJavaScriptFromString("closeBrowser(); 0");
    spinUntil([&] { return probeCalls("record:exit") > exits; }, "the browser's exit");
    b.runtime->queue().runUntil([] { return false; }, 0.05);  // the screen goes
    return elapsed.count();
}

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
    bool finished = false, failed = false;
};

/// Seconds for a bare web view in a new window to load the same URL.
double openBare() {
    auto& b = bench();
    auto finish = std::make_shared<FinishDelegate>();
    const auto start = Clock::now();
    auto window = b.runtime->application().makeScreenWindow();
    auto webView = b.runtime->engine().createWebView();
    webView->setDelegate(finish);
    window->setDefaultSize(480, 640);
    window->setContentWebView(webView);
    window->makeKeyAndVisible();
    webView->loadRequest(Platform::URLRequest(b.server->url("/page")));
    spinUntil([&] { return finish->finished || finish->failed; }, "the bare load");
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    webView.reset();
    window.reset();
    b.runtime->queue().runUntil([] { return false; }, 0.05);
    return elapsed.count();
}

void BM_OpenInAppBrowser(benchmark::State& state) {
    startMainPage();
    openOurs();  // the first screen and the first bare view warm the engine for neither
    openBare();
    double ours = 0, bare = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0;
        if (oursFirst) {
            mine = openOurs();
            bare += openBare();
        } else {
            bare += openBare();
            mine = openOurs();
        }
        oursFirst = !oursFirst;
        ours += mine;
        state.SetIterationTime(mine);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["bare_ms"] = bare / n * 1e3;
    state.counters["ours_over_bare"] = ours / bare;
    // Everything goes while the runtime still runs, in the order the program would end.
    auto& b = bench();
    b.controller.reset();
    b.runtime->queue().runUntil([] { return false; }, 0.1);
    b.application.reset();
    b.window.reset();
    b.bundle.reset();
    b.sandbox.reset();
    b.server.reset();
    QRLPluginFactory::shared().unregisterPluginClass("BenchProbe");
    b.runtime.reset();
}

BENCHMARK(BM_OpenInAppBrowser)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
