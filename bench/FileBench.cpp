// The file plugin's large reads and writes against the raw system calls, in the same run. Each
// iteration times our path and its peer back to back on the same file size; the reported time
// is ours and the counter "ours_to_peer" is our time over the peer's (1.0 means as fast).
//
// - Reads: "readAsArrayBuffer" and "readAsText" of a 64 MiB file through the plugin, its
//   background runner and the controller's command delegate, up to the finished callback script
//   (handed to a web view that only notes its length). Peers: read() of the file plus the same
//   Base64 encoder (array buffer), read() plus the JSON writer of the text (text). The counter
//   "peak_over_file" is the peak of resident memory our path added, over the file size.
// - Writes: "write" of 64 MiB (text, and raw bytes) from a command built beforehand, up to its
//   answer. Peer: open(), write() and fsync() of the same bytes; a second peer, "unsynced",
//   leaves out the fsync(). (The write path synchronises the file when it truncates it at the
//   position, before the bytes are written; the bytes themselves are left to the system.)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "support/BridgeTestHost.h"
#include "support/RecordingCommandDelegate.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 64u << 20;

/// A web view that evaluates nothing and notes the length of the last script.
class LengthWebView : public Platform::WebView {
  public:
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
        lastLength = script.size();
        ++scripts;
        return {};
    }
    std::size_t lastLength = 0;
    std::size_t scripts = 0;
};

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    }
    return 0;
}

/// Starts a new peak of resident memory; false when the kernel does not offer it.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

std::string printableText(std::size_t n) {
    std::string text(n, 'a');
    std::mt19937 rng(7);
    for (auto& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
}

QRLData randomBytes(std::size_t n) {
    QRLData bytes(n);
    std::mt19937_64 rng(42);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void writeFile(const std::string& path, const void* bytes, std::size_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes, n) != static_cast<ssize_t>(n)) std::perror(path.c_str());
    ::close(fd);
}

/// The raw read of a whole file into fresh memory.
std::unique_ptr<std::uint8_t[]> rawRead(const std::string& path, std::size_t n) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[n]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buffer.get() + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return buffer;
}

// A sandbox, a bundle, a controller stand-in whose command delegate builds the callback scripts,
// and the file plugin.
struct ReadSetup {
    ReadSetup() {
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
        host = testing_support::BridgeTestHost::make(webView);
        plugin = std::make_shared<QRLFile>();
        plugin->setCommandDelegate(host->delegate());
        plugin->pluginInitialize();
    }
    ~ReadSetup() { Platform::Bundle::setMainBundle(nullptr); }

    /// Runs one read action and turns the main queue until its script was evaluated.
    void read(const char* action, const QRLValue& arguments) {
        const std::size_t before = webView->scripts;
        const QRLInvokedUrlCommand command(arguments, std::string("File1"), std::string("File"),
                                           std::string(action));
        (*plugin->actionFor(action))(*plugin, command);
        while (webView->scripts == before) {
            if (!(*queue).runOne()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    Platform::Testing::ScopedManualMainQueue queue;
    std::shared_ptr<LengthWebView> webView = std::make_shared<LengthWebView>();
    std::shared_ptr<testing_support::BridgeTestHost> host;
    std::shared_ptr<QRLFile> plugin;
};

/// Times `ours` and `peer` (and, when given, a second peer) back to back in every iteration.
template <typename Ours, typename Peer>
void measurePair(benchmark::State& state, Ours ours, Peer peer, bool measurePeak = false,
                 const std::function<void()>& secondPeer = {}, const char* secondName = "") {
    std::chrono::duration<double> oursTotal{0};
    std::chrono::duration<double> peerTotal{0};
    std::chrono::duration<double> secondTotal{0};
    double peakKiB = 0;
    for (auto _ : state) {
        const long baseline = statusKiB("VmRSS:");
        const bool peakable = measurePeak && resetPeak();
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        if (peakable)
            peakKiB = std::max(peakKiB, static_cast<double>(statusKiB("VmHWM:") - baseline));
        peer();
        const auto t2 = Clock::now();
        if (secondPeer) secondPeer();
        const auto t3 = Clock::now();
        oursTotal += t1 - t0;
        peerTotal += t2 - t1;
        secondTotal += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["ours_to_peer"] = oursTotal.count() / peerTotal.count();
    state.counters["peer_ms"] = 1000.0 * peerTotal.count() / iterations;
    if (secondPeer) {
        state.counters[std::string("ours_to_") + secondName] =
            oursTotal.count() / secondTotal.count();
        state.counters[std::string(secondName) + "_ms"] = 1000.0 * secondTotal.count() / iterations;
    }
    if (measurePeak)
        state.counters["peak_over_file"] = peakKiB * 1024.0 / static_cast<double>(kSize);
}

void BM_ReadAsArrayBuffer64MiB(benchmark::State& state) {
    ReadSetup setup;
    const std::string path = setup.sandbox.sandbox().temporaryDirectory() + "/big.bin";
    const QRLData bytes = randomBytes(kSize);
    writeFile(path, bytes.data(), bytes.size());
    const QRLValue arguments = {"qrlfile://localhost/temporary/big.bin", 0, -1};
    std::size_t peerLength = 0;
    measurePair(
        state, [&] { setup.read("readAsArrayBuffer", arguments); },
        [&] {
            const auto raw = rawRead(path, kSize);
            std::string text(QRLBase64::encodedLength(kSize), '\0');
            QRLBase64::encode(raw.get(), kSize, text.data());
            benchmark::DoNotOptimize(text.data());
            peerLength = text.size();
        },
        true);
    if (setup.webView->lastLength < peerLength)
        state.SkipWithError("the script does not hold the whole file");
}

void BM_ReadAsText64MiB(benchmark::State& state) {
    ReadSetup setup;
    const std::string path = setup.sandbox.sandbox().temporaryDirectory() + "/big.txt";
    const std::string text = printableText(kSize);
    writeFile(path, text.data(), text.size());
    const QRLValue arguments = {"qrlfile://localhost/temporary/big.txt", "UTF-8", 0, -1};
    measurePair(
        state, [&] { setup.read("readAsText", arguments); },
        [&] {
            const auto raw = rawRead(path, kSize);
            const QRLValue value(std::string(reinterpret_cast<const char*>(raw.get()), kSize));
            auto json = Platform::JSONSerialization::write(
                value, Platform::JSONSerialization::Layout::Compact);
            benchmark::DoNotOptimize(json->data());
        },
        true);
    if (setup.webView->lastLength < kSize)
        state.SkipWithError("the script does not hold the whole file");
}

// A plugin answering into a recording delegate; the command is built once, before timing.
struct WriteSetup {
    WriteSetup() {
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
        plugin = std::make_shared<QRLFile>();
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }
    ~WriteSetup() { Platform::Bundle::setMainBundle(nullptr); }

    bool write(const QRLInvokedUrlCommand& command) {
        const std::size_t before = delegate->results().size();
        (*plugin->actionFor("write"))(*plugin, command);
        delegate->waitForResults(before + 1, std::chrono::seconds(60));
        return delegate->lastResult().status == 1;
    }

    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLFile> plugin;
};

void measureWrite(benchmark::State& state, QRLValue data, const std::uint8_t* bytes) {
    WriteSetup setup;
    const std::string peerPath = setup.sandbox.sandbox().temporaryDirectory() + "/peer.bin";
    const QRLInvokedUrlCommand command(
        QRLValue::array({"qrlfile://localhost/temporary/ours.bin", std::move(data), 0}),
        std::string("File1"), std::string("File"), std::string("write"));
    auto rawWrite = [&](bool synchronise) {
        const int fd = ::open(peerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t written = 0;
        while (written < kSize) {
            const ssize_t n = ::write(fd, bytes + written, kSize - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        if (synchronise) ::fsync(fd);
        ::close(fd);
    };
    bool ok = true;
    measurePair(
        state, [&] { ok = setup.write(command) && ok; }, [&] { rawWrite(true); }, false,
        [&] { rawWrite(false); }, "unsynced");
    if (!ok) state.SkipWithError("a write failed");
}

void BM_WriteText64MiB(benchmark::State& state) {
    const std::string text = printableText(kSize);
    measureWrite(state, text, reinterpret_cast<const std::uint8_t*>(text.data()));
}

void BM_WriteBytes64MiB(benchmark::State& state) {
    const QRLData bytes = randomBytes(kSize);
    measureWrite(state, Platform::makeData(bytes), bytes.data());
}

}  // namespace

BENCHMARK(BM_ReadAsArrayBuffer64MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ReadAsText64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WriteText64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WriteBytes64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
