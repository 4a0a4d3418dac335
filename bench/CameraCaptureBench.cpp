// A camera photo from the shutter to its answer: a 12-megapixel still taken from a running
// camera pipeline (its source a JPEG of a synthetic photo, decoded in the pipeline), then Use
// Photo, the camera plugin scaling it to fit 1024 × 1024, encoding at quality 50 and writing
// the file, until the answer is recorded — against the image layer alone doing the same
// picture's work from its JPEG (decode, scale to fit, encode at 0.5) in the same run.
// Counters: both times per photo (ms) and the ratio ours / peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Foundation/Image.h"
#include "Platform/Gtk/GstCameraSession.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/CameraPickerController.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/View.h"
#include "Plugins/camera/QRLCamera.h"
#include "Plugins/camera/QRLImageCropScaleOrientation.h"
#include "support/RecordingCommandDelegate.h"
#include "support/TestPluginHost.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A 4:3 picture fitted into the square target is limited by its width: 1024 / 4000 = 0.256, so the
// result is 1024 × 768.
constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels
constexpr Platform::ImageSize kTarget{1024, 1024};

// The photo-like picture of the image-scaling benchmark: smooth light and colour with grain.
Platform::Image syntheticPhoto() {
    auto bitmap = Platform::ImageBitmap::allocate(kWidth, kHeight);
    // The fixed seed gives the same picture, and so the same JPEG work, in every run.
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t* row = bitmap->row(y);
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7.
            const int grain = static_cast<int>(noise >> 28) - 8;
            const double fx = x / double(kWidth), fy = y / double(kHeight);
            const double wave = std::sin(fx * 37 + std::sin(fy * 11) * 3) * 40;
            // Clamping comes before the cast because a larger value would spill into the
            // neighbouring channel once shifted. Red can get there: close to 90 + 120 + 40 + 7 =
            // 257 at the right edge, cut to 255.
            const auto channel = [&](double v) {
                return static_cast<std::uint32_t>(std::clamp(v + grain, 0.0, 255.0));
            };
            row[x] = 0xff000000u | (channel(90 + 120 * fx + wave) << 16) |
                     (channel(60 + 150 * fy - wave / 2) << 8) | channel(140 - 80 * fx * fy + wave);
        }
    }
    return *Platform::Image::imageWithBitmap(std::move(*bitmap));
}

/// A camera whose source loops the photo's JPEG.
struct BenchCameraService : Platform::ImagePickerService {
    // Must be set before a picker is made, since makePicker copies it into the session factory.
    std::string source;
    // The last picker handed out, kept so that the benchmark can watch its preview and press its
    // buttons.
    std::shared_ptr<Platform::CameraPickerController> made;
    bool isSourceTypeAvailable(long s) const override { return s == 1; }
    std::vector<std::string> availableMediaTypesForSourceType(long) const override {
        return {Platform::kUTTypeImage};
    }
    std::optional<int> cameraAuthorizationStatus() const override { return 3; }
    std::shared_ptr<Platform::ImagePickerController> makePicker(long) override {
        made = std::make_shared<Platform::CameraPickerController>([source = source](long) {
            return std::make_unique<Platform::GstCameraSession>(source, "Bench Camera");
        });
        return made;
    }
};

// Work posted to the manual main queue runs only when this loop turns it. The condition is tested
// after each turn, and the short sleep leaves time to other threads, at the price of up to about
// 200 µs added to a measured wait. Returns false after 30 seconds.
bool runUntil(Platform::Testing::ManualMainQueue& queue, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        queue.runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// False when the screen has no view of that name or the view does not take the tap.
bool tap(Platform::ViewController& screen, const char* name) {
    auto view = screen.view()->viewNamed(name);
    return view && view->tap();
}

void BM_ShutterToAnswerAgainstTheImageLayer(benchmark::State& state) {
    Platform::Testing::TemporarySandbox sandbox;
    const auto photo = syntheticPhoto().jpegRepresentation(0.9);
    const fs::path input = sandbox.root() + "/photo.jpg";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the pipeline opens it.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(photo->data()),
               static_cast<std::streamsize>(photo->size()));

    Platform::Testing::ScopedManualMainQueue queue;
    auto service = std::make_shared<BenchCameraService>();
    service->source =
        "multifilesrc location=" + input.string() + " loop=true ! image/jpeg,framerate=2/1";
    Platform::ScopedService<Platform::ImagePickerService> installed{
        Platform::ImagePickerService::slot(), service};
    Platform::Device::setCurrentUserInterfaceIdiom(Platform::Device::Phone);
    auto host = std::make_shared<testing_support::TestPluginHost>();
    auto plugin = std::make_shared<QRLCamera>();
    auto delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    plugin->setCommandDelegate(delegate);
    plugin->setViewController(host);  // and no web view
    const auto run = [&](const char* action, const QRLValue& args) {
        (*plugin->actionFor(action))(*plugin,
                                     testing_support::makeCommand("bench", "Camera", action, args));
    };
    // The 50 and the two 1024s must match the peer's 0.5 and kTarget, or the two sides no longer
    // do the same work.
    const QRLValue arguments = QRLValue::array({50, 1, 1, 1024, 1024});

    double ours = 0, peer = 0;
    // Results already accounted for; a photo's answer is recognised by the recorded count rising
    // above this.
    std::size_t answers = 0;
    for (auto _ : state) {
        run("takePicture", arguments);
        // Drops the previous round's picker so that the wait below cannot be met by its old
        // preview. This relies on takePicture not creating the new picker during the call itself,
        // but in work that runs later.
        service->made.reset();
        if (!runUntil(*queue, [&] {
                return service->made && service->made->view()->viewNamed("shutter") &&
                       service->made->view()->viewNamed("preview")->image();
            }))
            return state.SkipWithError("the camera screen showed no frame");
        // The clock starts once a first frame is showing, which keeps the pipeline's start-up out
        // of the figure.
        const auto start = Clock::now();
        // The queue is not turned between the taps, so the "use" view has to be there as soon as
        // the shutter tap returns.
        if (!tap(*service->made, "shutter") || !tap(*service->made, "use"))
            return state.SkipWithError("no still");
        if (!runUntil(*queue, [&] { return delegate->results().size() > answers; }))
            return state.SkipWithError("no answer");
        // One reading ends our time and starts the peer's.
        const auto mid = Clock::now();
        ++answers;
        if (delegate->lastResult().status != 1) return state.SkipWithError("not OK");

        // The peer starts from the JPEG bytes in memory and writes no file, whereas our time
        // includes the write.
        const auto decoded = Platform::Image::imageWithData(*photo);
        const auto scaled =
            QRLImageCropScaleOrientation::imageByScalingNotCroppingForSize(*decoded, kTarget);
        const auto jpeg = scaled->jpegRepresentation(0.5);
        benchmark::DoNotOptimize(jpeg);
        const auto end = Clock::now();
        ours += std::chrono::duration<double>(mid - start).count();
        peer += std::chrono::duration<double>(end - mid).count();
        state.SetIterationTime(std::chrono::duration<double>(mid - start).count());
        // Runs after the time is set, so it is not counted. Its answer is awaited and the count
        // read again, or it would pass for the next photo's: the first round goes from 0 to 1 with
        // the photo and to 2 with the cleanup, and the second waits for a third result.
        run("cleanup", QRLValue::array());
        delegate->waitForResults(answers + 1);
        answers = delegate->results().size();
    }
    Platform::Device::setCurrentUserInterfaceIdiom(Platform::Device::Pad);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["peer_ms"] = peer / n * 1000;
    // Above 1 means the whole path takes longer than the image layer alone.
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
// The count is fixed because each round also costs an untimed camera start, which the library
// would not see when choosing a count from the manual times.
BENCHMARK(BM_ShutterToAnswerAgainstTheImageLayer)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
