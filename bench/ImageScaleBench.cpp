// A camera photo's road through the image layer: decode a 12-megapixel JPEG, scale it to fit
// 1000 × 1000 and encode it as JPEG at quality 0.5 — against vipsthumbnail doing the same to the
// same file in the same run (its process start included, as a command-line peer's must be).
// Counters: our time and vipsthumbnail's per picture (ms) and the ratio ours / theirs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/Image.h"
#include "Plugins/camera/QRLImageCropScaleOrientation.h"

// Compares two ways of turning one generated JPEG into a small one: the image layer called in this
// process and vipsthumbnail started as a child process. A fixture shared by both variants writes
// the input once into a temporary folder and removes the folder at exit. Each variant first runs
// both sides untimed and compares the sizes of their results, then times them one after the other
// in each round. Both sides read the input from disk and write their output there, so file access
// counts for both.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels
constexpr Platform::ImageSize kBox{1000, 1000};

// Opening at the end makes tellg the file's size. A file that can't be opened gives -1, which is
// raised to 0, so the caller gets empty data and the decode has to report the failure.
QRLData readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    QRLData bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeFile(const fs::path& path, const QRLData& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A deterministic photo-like picture: smooth light and colour with fine texture on top, so the
// JPEG has a photo's size and detail (about 1.5 bits per pixel at quality 0.9).
Platform::Image syntheticPhoto() {
    auto bitmap = Platform::ImageBitmap::allocate(kWidth, kHeight);
    // A fixed seed gives the same pixels, and so the same work, in every run.
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t* row = bitmap->row(y);
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps by definition, which the generator relies on. Its top 4
            // bits, the better mixed ones, give a grain from -8 to 7.
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28) - 8;
            const double fx = x / double(kWidth), fy = y / double(kHeight);
            const double wave = std::sin(fx * 37 + std::sin(fy * 11) * 3) * 40;
            const auto channel = [&](double v) {
                return static_cast<std::uint32_t>(std::clamp(v + grain, 0.0, 255.0));
            };
            // Packs an opaque pixel, one byte per channel; the clamp keeps a channel from spilling
            // into its neighbour. At x = 0, y = 0 the wave is 0 and the first grain is -8, so the
            // channels are 82, 52 and 132 and the pixel is 0xff523484.
            row[x] = 0xff000000u | (channel(90 + 120 * fx + wave) << 16) |
                     (channel(60 + 150 * fy - wave / 2) << 8) | channel(140 - 80 * fx * fy + wave);
        }
    }
    return *Platform::Image::imageWithBitmap(std::move(*bitmap));
}

// Reports failure through ready and error instead of throwing, so a benchmark can skip with the
// reason.
struct Fixture {
    fs::path dir, input, ours, theirs;
    bool ready = false;
    std::string error;

    Fixture() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qrl-image-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "no temporary directory";
            return;
        }
        dir = pattern;
        input = dir / "in.jpg";
        ours = dir / "ours.jpg";
        theirs = dir / "theirs.jpg";
        const auto jpeg = syntheticPhoto().jpegRepresentation(0.9);
        if (!jpeg) {
            error = "could not encode the test photo";
            return;
        }
        writeFile(input, *jpeg);
        ready = true;
    }
    ~Fixture() {
        std::error_code ignored;
        // The path is empty when no folder was made, and then nothing may be removed. The error
        // code overload keeps a failed removal from throwing out of the destructor.
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
};

Fixture& fixture() {
    // Built on first use, so the costly photo is made once for both variants and outside the timed
    // loop.
    static Fixture f;
    return f;
}

// The flag changes only the decode: the reduced one is told the target box in advance, the full
// one decodes all 12 megapixels. Scaling, encoding and writing are the same for both.
bool runOurs(const Fixture& f, bool reducedDecode) {
    const QRLData bytes = readFile(f.input);
    const auto decoded = reducedDecode ? Platform::Image::imageWithDataForFittingInSize(bytes, kBox)
                                       : Platform::Image::imageWithData(bytes);
    if (!decoded) return false;
    const auto scaled =
        QRLImageCropScaleOrientation::imageByScalingNotCroppingForSize(*decoded, kBox);
    if (!scaled) return false;
    const auto jpeg = scaled->jpegRepresentation(0.5);
    if (!jpeg) return false;
    writeFile(f.ours, *jpeg);
    return true;
}

bool runVipsthumbnail(const Fixture& f) {
    // The suffix is a save option that libvips reads from the output name: quality 50, matching
    // our 0.5. Both strings must outlive the spawn call, because argv only points into them.
    const std::string in = f.input.string(), out = f.theirs.string() + "[Q=50]";
    const char* argv[] = {"vipsthumbnail", in.c_str(), "-s", "1000x1000", "-o",
                          out.c_str(),     nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, const_cast<char* const*>(argv),
                     environ) != 0) {
        return false;
    }
    int status = 0;
    // Waiting also reaps the child. Only a normal exit with code 0 counts, so a crash or a failed
    // conversion is not timed as a success.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_ScaleToFitAgainstVipsthumbnail(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    const bool reducedDecode = state.range(0) != 0;
    // Both must have made the same picture before any time counts.
    if (!runOurs(f, reducedDecode) || !runVipsthumbnail(f)) {
        return state.SkipWithError("a scaling run failed (is libvips-tools installed?)");
    }
    const auto ourSize = Platform::Image::sizeOfData(readFile(f.ours));
    const auto theirSize = Platform::Image::sizeOfData(readFile(f.theirs));
    // Width and height must both agree, or the two sides did different work. Fitting 4000 x 3000
    // into 1000 x 1000 scales by 0.25, to 1000 x 750.
    if (!ourSize || !theirSize || *ourSize != *theirSize) {
        return state.SkipWithError("the two results differ in size");
    }

    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!runOurs(f, reducedDecode)) return state.SkipWithError("our run failed");
        // One reading ends our span and starts the other, so nothing falls between the two.
        const auto middle = Clock::now();
        if (!runVipsthumbnail(f)) return state.SkipWithError("vipsthumbnail failed");
        const auto end = Clock::now();
        ours += seconds(middle - start);
        theirs += seconds(end - middle);
        state.SetIterationTime(seconds(middle - start));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["vipsthumbnail_ms"] = theirs / n * 1e3;
    // Ours over theirs: 30 ms against 60 ms gives 0.5, so below 1 means ours is faster.
    state.counters["ratio"] = ours / theirs;
    state.SetLabel(reducedDecode ? "reduced-size decode" : "full decode");
}

}  // namespace

// The argument becomes state.range(0): the reduced decode runs first, then the full one, with 20
// rounds each.
BENCHMARK(BM_ScaleToFitAgainstVipsthumbnail)
    ->ArgName("reducedDecode")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

BENCHMARK_MAIN();
