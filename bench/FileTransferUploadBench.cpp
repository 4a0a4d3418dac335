// Streamed multipart upload of a 256 MiB file to a server on 127.0.0.1 through the transfer
// plugin (no web view: a recording command delegate takes the results), timed from the action
// to its final result, against `curl -F` of the same file to the same server in the same run.
// The server parses both multipart bodies the same way and keeps nothing.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Net/CookieStore.h"
#include "Platform/Net/MemoryCookieStore.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/RecordingCommandDelegate.h"

namespace {

// Sends one generated file alternately through the transfer plugin and through curl to a server
// thread in this process. The server counts the content bytes of the multipart parts, and each
// side must match both its own success status and that count. The count passes from the server's
// thread to the benchmark thread through an atomic, and is stored before the response is set, so a
// client that has its answer can rely on it. Only the plugin's time is given to the library as the
// iteration time; curl's goes into the counters.
constexpr std::size_t kSize = std::size_t(256) << 20;

// Its address must stay fixed while it runs, since the handler and the listening thread both hold
// this.
struct Server {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<std::size_t> received{0};
    Server() {
        server.Post("/up", [this](const httplib::Request&, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
            std::size_t bytes = 0;
            // The first callback accepts each part, the second adds up part contents as they
            // arrive. Boundaries and part headers are not counted, so a lone file part of 256 MiB
            // gives exactly kSize.
            reader([](const httplib::MultipartFormData&) { return true; },
                   [&bytes](const char*, size_t length) {
                       bytes += length;
                       return true;
                   });
            received = bytes;
            res.set_content(std::to_string(bytes), "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        // Must come before the join, which otherwise waits on a thread that is still listening.
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/up"; }
};

// Polls the last result only: copying every result recorded so far on each one would cost more
// than the transfer.
bool waitForFinal(testing_support::RecordingCommandDelegate& delegate,
                  const std::string& callbackId) {
    for (;;) {
        const auto last = delegate.lastResult();
        // Upload progress keeps the callback and is passed over; status 1 on the releasing result
        // means success. The wait has no time limit, and the polling adds about half a millisecond
        // at most to a measured time.
        if (last.callbackId == callbackId && !last.keepCallback) return last.status == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void BM_ChunkedUpload256MiB(benchmark::State& state) {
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
    const std::string source = sandbox.root() + "/Documents/source.bin";
    {
        // The inner scope closes the stream, so all 256 blocks of 1 MiB are flushed to the file
        // before either side reads it.
        std::ofstream out(source, std::ios::binary);
        const std::string block(1 << 20, 'u');
        for (std::size_t i = 0; i < kSize / block.size(); ++i) out << block;
    }
    // Uses the same field name and content type as our upload and throws the response body away.
    const std::string curlCommand =
        "curl -s -o /dev/null -F 'file=@" + source + ";type=image/jpeg' '" + server.url() + "'";

    // startSeconds is a part of oursSeconds, not an addition to it: both are measured from the
    // same start.
    double oursSeconds = 0, curlSeconds = 0, startSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string callback = "up" + std::to_string(n++);
        const auto start = std::chrono::steady_clock::now();
        // The eighth argument is true unless ONEPIECE is set in the environment, so either setting
        // can be measured without a rebuild.
        transfer->upload(testing_support::makeCommand(
            callback, "FileTransfer", "upload",
            QRLValue::array({source, server.url(), "file", "source.bin", "image/jpeg", nullptr,
                             false, std::getenv("ONEPIECE") == nullptr, nullptr, callback,
                             nullptr})));
        // The action reads the whole file before it starts the connection.
        startSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool ok = waitForFinal(*delegate, callback);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || server.received != kSize) state.SkipWithError("upload failed");
        state.SetIterationTime(seconds);
        oursSeconds += seconds;

        // Cleared so that curl can't pass the check on the count our upload left behind.
        server.received = 0;
        const auto curlStart = std::chrono::steady_clock::now();
        // The shell command returns only after curl has its response, so the count is already
        // stored when it is compared.
        if (std::system(curlCommand.c_str()) != 0 || server.received != kSize)
            state.SkipWithError("curl failed");
        curlSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - curlStart).count();
    }
    // With 256 MiB a round, 6 rounds in 3 seconds give 256 * 6 / 3 = 512 MiB/s. The ratio is above
    // 1 when ours is faster, and the start time is a mean per round: 0.6 s over 6 rounds is 100
    // ms.
    const double mib = static_cast<double>(kSize) / (1 << 20);
    state.counters["ours_MiB_per_s"] = mib * n / oursSeconds;
    state.counters["curl_MiB_per_s"] = mib * n / curlSeconds;
    state.counters["ratio_to_curl"] = curlSeconds / oursSeconds;
    state.counters["read_and_start_ms"] = startSeconds * 1000 / n;
    Platform::CookieStore::install(nullptr);
}

}  // namespace

// The fixed count of 6 sets how many pairs of uploads run, and manual time keeps curl's share out
// of the reported time.
BENCHMARK(BM_ChunkedUpload256MiB)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
