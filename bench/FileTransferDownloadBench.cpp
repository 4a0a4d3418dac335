// Download of 1 GiB from a server on 127.0.0.1 into the persistent file system, through the
// transfer plugin (no web view: a recording command delegate takes the results), timed from the
// action to its final result; the curl command line fetches the same URL from the same server
// into the same folder in the same run. Also the growth of the process's resident memory during
// our download (VmRSS of /proc/self/status, sampled every 5 ms).
//
// BM_DownloadOneGiBInWebView is the same download with the real engine: a WebKitGTK web view with
// the bridge script, the real command delegate, every progress result evaluated in the page and
// the shared cookie store WebKit's, the web-process extension loaded as the program loads it;
// timed until the final result was evaluated. It needs a
// display (tools/with-display) and is skipped without one.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Net/CookieStore.h"
#include "Platform/Net/MemoryCookieStore.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/BridgeTestHost.h"
#include "support/RecordingCommandDelegate.h"

namespace {

// 1 GiB, 1,073,741,824 bytes. The served body, the size checks after each transfer and the MiB/s
// counters all derive from this one constant, so changing it keeps them in step.
constexpr std::size_t kSize = std::size_t(1) << 30;

// Finds the line by its label and reads the number after it; strtol skips the padding and stops at
// the unit. Returns 0 when the file or the line is absent.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Serves from a thread of this same process, so the memory it uses while sending is part of what
// residentKiB() reports. The constructor returns only once the server is running, so url() can be
// used straight away.
struct Server {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Server() {
        // Static, so the handlers can use it without a capture, and one 1 MiB block stands in for
        // the whole body instead of a gigabyte held in memory.
        static const std::string block(1 << 20, 'q');
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kSize, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Sends at most up to the end of the block; the library
                                         // asks again with the advanced offset. At offset
                                         // 1,500,000 the position in the block is 451,424, so at
                                         // most 597,152 bytes go out and the next call starts at
                                         // 2,097,152, the beginning of a block again.
                                         const std::size_t n =
                                             std::min(length, block.size() - offset % block.size());
                                         return sink.write(block.data() + offset % block.size(), n);
                                     });
        });
        // Bound before the thread starts, so the port the system picked is already stored when
        // listening begins.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        // Has to come before the join: the thread is inside listen_after_bind(), which returns
        // only after the server is stopped.
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big"; }
};

// Polls the last result only: copying every result recorded so far on each one would cost more
// than the transfer.
bool waitForFinal(testing_support::RecordingCommandDelegate& delegate,
                  const std::string& callbackId) {
    for (;;) {
        const auto last = delegate.lastResult();
        // Progress results carry keepCallback and are passed over. The id must be new for each
        // download, or the final result of the previous one would match at once.
        if (last.callbackId == callbackId && !last.keepCallback) return last.status == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void BM_DownloadOneGiB(benchmark::State& state) {
    Platform::Testing::TemporarySandbox sandbox;
    Platform::CookieStore::install(std::make_shared<Platform::MemoryCookieStore>());
    auto delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    auto file = std::make_shared<QRLFile>();
    file->setCommandDelegate(delegate);
    file->pluginInitialize();
    delegate->registerPlugin("File", file);
    auto transfer = std::make_shared<QRLFileTransfer>();
    transfer->setCommandDelegate(delegate);
    transfer->pluginInitialize();
    Server server;
    const std::string ours = sandbox.root() + "/Documents/ours.bin";
    const std::string theirs = sandbox.root() + "/Documents/curl.bin";
    const std::string curlCommand = "curl -s -o '" + theirs + "' '" + server.url() + "'";

    double oursSeconds = 0, curlSeconds = 0;
    long rssGrowthKiB = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string callback = "dl" + std::to_string(n++);
        // A file left from the previous round would already have the expected size and could
        // satisfy the check below.
        std::filesystem::remove(ours);
        // Taken anew each round, so memory kept from earlier rounds does not count as growth.
        const long before = residentKiB();
        std::atomic<bool> done{false};
        // Starts at the baseline, so the growth can't come out negative even if no sample is
        // higher.
        std::atomic<long> peak{before};
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        transfer->download(testing_support::makeCommand(
            callback, "FileTransfer", "download",
            QRLValue::array({server.url(), ours, false, callback, nullptr})));
        const bool ok = waitForFinal(*delegate, callback);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The clock has been read by now, so the sampler's last sleep of up to 5 ms is not in the
        // figure. Without this flag the join would never return.
        done = true;
        sampler.join();
        // The status is tested first because file_size() throws when the file does not exist.
        if (!ok || std::filesystem::file_size(ours) != kSize)
            state.SkipWithError("download failed");
        // Only our download counts as the iteration's time; curl runs in the same iteration but
        // shows up in the counters alone.
        state.SetIterationTime(seconds);
        oursSeconds += seconds;
        rssGrowthKiB = std::max(rssGrowthKiB, peak.load() - before);

        std::filesystem::remove(theirs);
        const auto curlStart = std::chrono::steady_clock::now();
        // Goes through a shell, so curl's time includes starting the processes.
        if (std::system(curlCommand.c_str()) != 0 || std::filesystem::file_size(theirs) != kSize)
            state.SkipWithError("curl failed");
        curlSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - curlStart).count();
        std::filesystem::remove(theirs);
    }
    const double mib = static_cast<double>(kSize) / (1 << 20);
    state.counters["ours_MiB_per_s"] = mib * n / oursSeconds;
    state.counters["curl_MiB_per_s"] = mib * n / curlSeconds;
    // Above 1 means ours was faster: 8 s for curl against 10 s for ours gives 0.8.
    state.counters["ratio_to_curl"] = curlSeconds / oursSeconds;
    state.counters["rss_growth_MiB"] = static_cast<double>(rssGrowthKiB) / 1024;
    Platform::CookieStore::install(nullptr);
}

void BM_DownloadOneGiBInWebView(benchmark::State& state) {
    if (!Platform::GtkWebEngine::initializeToolkit()) {
        state.SkipWithError("needs a display (tools/with-display)");
        // After SkipWithError the loop yields no iterations, so the body never runs.
        for (auto _ : state) {
        }
        return;
    }
    Platform::Testing::TemporarySandbox sandbox;
    auto queue = std::make_shared<Platform::GlibMainQueue>();
    Platform::MainQueue::install(queue);
    Platform::GtkWebEngine::Options options;
    options.dataDirectory = sandbox.root() + "/Library/WebKit";
    options.cacheDirectory = sandbox.root() + "/Library/Caches/WebKit";
    options.webProcessExtensionsDirectory = QRL_BINARY_DIR "/web-process-extensions";
    auto engine = std::make_shared<Platform::GtkWebEngine>(options);
    Platform::WebEngine::install(engine);
    if (!Platform::GtkWebEngine::loadsWebProcessExtension()) {
        std::fputs("FileTransferDownloadBench: the build's extension was not found\n", stderr);
        std::exit(2);
    }
    auto webView = engine->createWebView();
    webView->loadHTMLString("<html><body>transfer</body></html>", std::nullopt);
    queue->runUntil(
        [&] {
            return webView->stringByEvaluatingJavaScriptFromString("document.readyState") ==
                   "complete";
        },
        20);
    {
        // Evaluated only after the wait for the document, since a script's globals belong to the
        // page they were run in and a later load would discard them.
        std::ifstream script(std::string(QRL_SOURCE_DIR) + "/BridgeScript/quorvel.js");
        webView->stringByEvaluatingJavaScriptFromString(
            std::string(std::istreambuf_iterator<char>(script), {}));
    }
    auto host = testing_support::BridgeTestHost::make(webView);
    auto file = std::make_shared<QRLFile>();
    host->registerPlugin("File", file);
    file->pluginInitialize();
    auto transfer = std::make_shared<QRLFileTransfer>();
    host->registerPlugin("FileTransfer", transfer);
    transfer->pluginInitialize();
    Server server;
    const std::string ours = sandbox.root() + "/Documents/ours.bin";

    double seconds = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string callback = "FileTransfer" + std::to_string(n++);
        std::filesystem::remove(ours);
        const auto start = std::chrono::steady_clock::now();
        transfer->download(testing_support::makeCommand(
            callback, "FileTransfer", "download",
            QRLValue::array({server.url(), ours, false, callback, nullptr})));
        // Turns the main queue while waiting, because the results are evaluated there; a sleeping
        // poll like waitForFinal() on this thread would hold them up.
        queue->runUntil([&] { return transfer->activeTransfers().empty(); }, 120);
        // The final result went to the main queue before the transfer left the table.
        bool evaluated = false;
        // A marker queued behind the final result: once it has run, that result has been
        // evaluated, and the time taken below includes it.
        Platform::dispatchMain([&] { evaluated = true; });
        queue->runUntil([&] { return evaluated; }, 60);
        const double taken =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Success is judged by the file's size alone here; no result status is read.
        if (std::filesystem::file_size(ours) != kSize) state.SkipWithError("download failed");
        state.SetIterationTime(taken);
        seconds += taken;
    }
    state.counters["ours_MiB_per_s"] = static_cast<double>(kSize) / (1 << 20) * n / seconds;
    // The transfer, the host and the view are let go while the engine and the queue are still
    // installed. The local pointers keep those two alive until the function returns, and the
    // sandbox, declared first, is destroyed last.
    transfer->onReset();
    host.reset();
    webView.reset();
    Platform::WebEngine::install(nullptr);
    Platform::MainQueue::install(nullptr);
}

}  // namespace

// Iteration counts are fixed so the library does not repeat gigabyte transfers to find its own,
// and manual time makes it use the values given to SetIterationTime().
BENCHMARK(BM_DownloadOneGiBInWebView)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadOneGiB)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
