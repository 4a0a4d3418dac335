// What the web-process extension costs a page: a registered controller's bundle page loads 500
// small images the whitelist allows from a loopback server, every request passing the
// extension's rules; the peer, measured in the same run and alternated with it, is the same page
// in a web view of a web context of its own, whose web process runs without the extension. The
// ratio counter is the extension's time over the peer's (goal: at most 1.1). Needs a display:
// run under tools/with-display.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/TestBundle.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kImages = 500;

const unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0xe2, 0x23,
    0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The page adds the images itself, each URL new (the run number in the query), and sets its
// title once every one has loaded or failed.
const char kImagesPage[] =
    "<!DOCTYPE html><title>loading</title><body><script>"
    "var params = new URLSearchParams(location.search), left = 500;"
    "function one() { if (--left === 0) document.title = 'done ' + params.get('run'); }"
    "for (var i = 0; i < 500; ++i) { var img = new Image(); img.onload = one; img.onerror = one;"
    "  img.src = 'http://127.0.0.1:' + params.get('port') + '/img/' + i + '.png?run=' +"
    "            params.get('run'); document.body.appendChild(img); }"
    "</script></body>";

struct Bench {
    std::shared_ptr<Platform::GlibMainQueue> queue;
    std::shared_ptr<Platform::GtkWebEngine> engine;
    std::unique_ptr<Platform::Testing::TemporarySandbox> sandbox;
    std::unique_ptr<testing_support::TestBundle> bundle;
    std::shared_ptr<QRLViewController> controller;
    WebKitWebView* plainView = nullptr;  // its own context: no extension; owned
    httplib::Server server;
    std::thread serverThread;
    int port = 0;
    int run = 0;
};

// Made once and kept to the end of the process: the web views and the engine are not torn down
// under a running main loop at exit, only the server is stopped.
Bench& bench() {
    static Bench& b = *new Bench;
    static bool made = false;
    if (made) return b;
    made = true;
    std::atexit([] {
        bench().server.stop();
        if (bench().serverThread.joinable()) bench().serverThread.join();
    });
    if (!Platform::GtkWebEngine::initializeToolkit()) {
        std::fputs("WebProcessExtensionBench needs a display (tools/with-display)\n", stderr);
        std::exit(2);
    }
    Platform::Log::setSink([](const std::string&) {});  // the controller's lines are not measured
    b.queue = std::make_shared<Platform::GlibMainQueue>();
    Platform::MainQueue::install(b.queue);
    Platform::GtkWebEngine::Options options;
    options.webProcessExtensionsDirectory = QRL_BINARY_DIR "/web-process-extensions";
    b.engine = std::make_shared<Platform::GtkWebEngine>(options);
    Platform::WebEngine::install(b.engine);
    if (!Platform::GtkWebEngine::loadsWebProcessExtension()) {
        std::fputs("WebProcessExtensionBench: the build's extension was not found\n", stderr);
        std::exit(2);
    }

    const std::string png(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);
    b.server.set_keep_alive_max_count(100000);
    b.server.set_tcp_nodelay(true);
    b.server.Get(R"(/img/\d+\.png)", [png](const httplib::Request&, httplib::Response& r) {
        r.set_header("Cache-Control", "no-store");
        r.set_content(png, "image/png");
    });
    b.port = b.server.bind_to_any_port("127.0.0.1");
    b.serverThread = std::thread([&] { b.server.listen_after_bind(); });

    b.sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
    b.bundle = std::make_unique<testing_support::TestBundle>();
    b.bundle->addBridgeScript();
    b.bundle->writePage("index.html", "<p>start</p>");
    b.bundle->writePage("images.html", kImagesPage);
    b.bundle->writeConfig("<access origin='http://127.0.0.1'/>");
    b.controller = QRLViewController::create<>();
    b.controller->loadViewIfNeeded();

    WebKitWebContext* context = webkit_web_context_new();
    b.plainView = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(b.plainView);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    b.queue->runUntil([&] { return b.controller->userAgentLockToken() == 0; }, 30);
    return b;
}

/// Seconds for `view` to load the images page once.
double loadImages(WebKitWebView* view, const std::function<void(const std::string&)>& load) {
    auto& b = bench();
    const int run = ++b.run;
    const std::string url = "file://" + b.bundle->wwwPath() +
                            "/images.html?port=" + std::to_string(b.port) +
                            "&run=" + std::to_string(run);
    const std::string done = "done " + std::to_string(run);
    const auto start = Clock::now();
    load(url);
    const bool finished = b.queue->runUntil(
        [&] {
            const char* title = webkit_web_view_get_title(view);
            return title && done == title;
        },
        60);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (!finished) {
        std::fputs("WebProcessExtensionBench: the images did not load\n", stderr);
        std::exit(2);
    }
    return elapsed.count();
}

double withExtension() {
    auto& b = bench();
    auto* view =
        WEBKIT_WEB_VIEW(static_cast<Platform::GtkWebView&>(*b.controller->webView()).widget());
    return loadImages(view, [&](const std::string& url) {
        b.controller->webView()->loadRequest(Platform::URLRequest(url));
    });
}

double withoutExtension() {
    auto& b = bench();
    return loadImages(b.plainView, [&](const std::string& url) {
        webkit_web_view_load_uri(b.plainView, url.c_str());
    });
}

void BM_ImagesWithTheExtensionAgainstWithout(benchmark::State& state) {
    withExtension();  // both web processes started and warm
    withoutExtension();
    double extensionSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const double with = withExtension();
        plainSeconds += withoutExtension();
        extensionSeconds += with;
        state.SetIterationTime(with);
    }
    state.counters["with_extension_ms"] = 1000.0 * extensionSeconds / state.iterations();
    state.counters["without_ms"] = 1000.0 * plainSeconds / state.iterations();
    state.counters["with_over_without"] = extensionSeconds / plainSeconds;
    state.SetItemsProcessed(static_cast<int64_t>(kImages * state.iterations()));
}

// The rules' own share of one image request, as the extension runs them.
void BM_RulesDecideAnAllowedImage(benchmark::State& state) {
    QRLURLProtocolRules rules;
    Platform::RequestFilterState filter;
    filter.identities = {140234567890};
    filter.whitelistOrigins = {"file:///*", "content:///*", "data:///*", "http://127.0.0.1"};
    filter.readableRoots = {"/apps/Demo.bundle"};
    rules.setState(filter);
    Platform::URLRequest request("http://127.0.0.1:8080/img/42.png?run=7");
    request.addValue("image/webp,image/png,image/*;q=0.8,*/*;q=0.5", "Accept");
    request.addValue("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (140234567890)",
                     "User-Agent");
    for (auto _ : state) {
        benchmark::DoNotOptimize(rules.fileURLIsReadable(request.URL()));
        benchmark::DoNotOptimize(rules.decide(request));
    }
}
BENCHMARK(BM_RulesDecideAnAllowedImage);

BENCHMARK(BM_ImagesWithTheExtensionAgainstWithout)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
