// The folder photo library against the plain system calls it is built on, in the same run. Each
// iteration times our path and its peer back to back; the reported time is ours and the counter
// "ours_to_peer" is our time over the peer's (1.0 means as fast).
//
// - Index: the first lookup of a fresh library over 10,000 files in 10 folders (the walk that
//   builds the index) against a plain readdir + stat walk of the same folders; caches warm.
// - Warm lookup: a lookup of a known asset and its size, at 1,000 and at 10,000 files, against
//   one open + fstat of the file. At 10,000 files "to_1000" is its time over the time at 1,000
//   (1.0 means the lookup does not grow with the library).
// - Read: "readAsArrayBuffer" of a 64 MiB asset through the file plugin against the same file
//   through "persistent".
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "support/BridgeTestHost.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Platform::FolderPhotoLibrary;
constexpr FolderPhotoLibrary::Key kKey = {1,  1,  2,  3,   5,   8,  13, 21,
                                          34, 55, 89, 144, 233, 10, 11, 12};

// A library folder of `files` small JPEG-named files spread over ten folders (the root and
// nine albums), made once per size.
const std::string& libraryOf(int files) {
    static std::map<int, std::unique_ptr<Platform::Testing::TemporaryDirectory>> made;
    static std::map<int, std::string> roots;
    if (auto found = roots.find(files); found != roots.end()) return found->second;
    auto folder = std::make_unique<Platform::Testing::TemporaryDirectory>();
    const std::string root = folder->path();
    for (int i = 0; i < files; ++i) {
        const int album = i % 10;
        const std::string dir = album == 0 ? root : root + "/Album" + std::to_string(album);
        fs::create_directories(dir);
        std::ofstream(dir + "/IMG_" + std::to_string(i) + ".jpg") << "\xFF\xD8\xFF";
    }
    made[files] = std::move(folder);
    return roots[files] = root;
}

// The peer of the index: every folder read once, one stat per entry.
std::size_t plainWalk(const std::string& root) {
    std::size_t seen = 0;
    std::vector<std::string> folders = {root};
    for (std::size_t f = 0; f < folders.size(); ++f) {
        DIR* dir = ::opendir(folders[f].c_str());
        if (!dir) continue;
        const int dfd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            struct stat st {};
            if (::fstatat(dfd, entry->d_name, &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode) && f == 0) folders.push_back(folders[f] + "/" + entry->d_name);
            seen += S_ISREG(st.st_mode);
        }
        ::closedir(dir);
    }
    return seen;
}

void BM_FirstLookupBuildsTheIndex(benchmark::State& state) {
    const std::string& root = libraryOf(10000);
    const std::string url = FolderPhotoLibrary::assetURL(kKey, "Album3/IMG_3.jpg");
    plainWalk(root);  // warm the caches for both
    Clock::duration ours{}, peer{};
    for (auto _ : state) {
        const auto start = Clock::now();
        FolderPhotoLibrary library(root, kKey);
        const auto found = library.lookUp(url);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(plainWalk(root));
        const auto end = Clock::now();
        if (!found.asset) state.SkipWithError("the asset was not found");
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        ours += middle - start;
        peer += end - middle;
    }
    state.counters["ours_to_peer"] =
        std::chrono::duration<double>(ours) / std::chrono::duration<double>(peer);
}

double warmLookupSeconds(int files, benchmark::State* state, double* peerSeconds) {
    const std::string& root = libraryOf(files);
    const std::string relative = "Album7/IMG_7.jpg";
    const std::string url = FolderPhotoLibrary::assetURL(kKey, relative);
    const std::string path = root + "/" + relative;
    FolderPhotoLibrary library(root, kKey);
    library.lookUp(url);  // builds the index
    constexpr int kRounds = 2000;
    Clock::duration ours{}, peer{};
    std::uint64_t sizes = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        const auto found = library.lookUp(url);
        sizes += found.asset ? found.asset->defaultRepresentation()->size() : 0;
        const auto middle = Clock::now();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        sizes += static_cast<std::uint64_t>(st.st_size);
        const auto end = Clock::now();
        ours += middle - start;
        peer += end - middle;
    }
    if (state && sizes != 2u * 3u * kRounds) state->SkipWithError("a lookup missed");
    if (peerSeconds) *peerSeconds = std::chrono::duration<double>(peer).count() / kRounds;
    return std::chrono::duration<double>(ours).count() / kRounds;
}

void BM_WarmLookupWithSize(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    double ours = 0, peer = 0, at1000 = 0;
    for (auto _ : state) {
        double peerSeconds = 0;
        const double seconds = warmLookupSeconds(files, &state, &peerSeconds);
        if (files != 1000) at1000 += warmLookupSeconds(1000, nullptr, nullptr);
        state.SetIterationTime(seconds);
        ours += seconds;
        peer += peerSeconds;
    }
    state.counters["ours_to_peer"] = ours / peer;
    if (files != 1000) state.counters["to_1000"] = ours / at1000;
}

/// A web view that evaluates nothing and keeps the last script's length.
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

void BM_ReadAsArrayBuffer64MiB(benchmark::State& state) {
    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    Platform::Testing::TemporaryDirectory pictures;
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
    const std::string bytes(64u << 20, 'x');
    std::ofstream(pictures.path() + "/big.mp4", std::ios::binary) << bytes;
    fs::create_directories(sandbox.sandbox().documentsDirectory());
    std::ofstream(sandbox.sandbox().documentsDirectory() + "/big.mp4", std::ios::binary) << bytes;
    Platform::ScopedService<Platform::PhotoLibrary> library(
        Platform::PhotoLibrary::slot(),
        std::make_shared<FolderPhotoLibrary>(pictures.path(), kKey));
    auto webView = std::make_shared<LengthWebView>();
    auto host = testing_support::BridgeTestHost::make(webView);
    auto plugin = std::make_shared<QRLFile>();
    plugin->setCommandDelegate(host->delegate());
    plugin->pluginInitialize();

    // Runs one read and turns the main queue until its callback script was evaluated.
    const auto read = [&](const QRLValue& arguments) {
        const std::size_t before = webView->scripts;
        const QRLInvokedUrlCommand command(arguments, std::string("File1"), std::string("File"),
                                           std::string("readAsArrayBuffer"));
        (*plugin->actionFor("readAsArrayBuffer"))(*plugin, command);
        while (webView->scripts == before) {
            if (!(*queue).runOne()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return webView->lastLength;
    };
    const QRLValue asset = {FolderPhotoLibrary::assetURL(kKey, "big.mp4"), 0, -1};
    const QRLValue persistent = {"qrlfile://localhost/persistent/big.mp4", 0, -1};

    Clock::duration ours{}, peer{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::size_t a = read(asset);
        const auto middle = Clock::now();
        const std::size_t b = read(persistent);
        const auto end = Clock::now();
        if (a != b || a < bytes.size()) state.SkipWithError("the reads differ");
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        ours += middle - start;
        peer += end - middle;
    }
    state.counters["ours_to_peer"] =
        std::chrono::duration<double>(ours) / std::chrono::duration<double>(peer);
    Platform::Bundle::setMainBundle(nullptr);
}

}  // namespace

BENCHMARK(BM_FirstLookupBuildsTheIndex)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_WarmLookupWithSize)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);
BENCHMARK(BM_ReadAsArrayBuffer64MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_MAIN();
