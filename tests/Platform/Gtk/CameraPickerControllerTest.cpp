// The camera screen on GStreamer's test source, driven through its named views without a
// display: preview, shutter, Retake, shutter, Use Photo; Cancel; a session error; and the
// whole road through the camera plugin to the photo's file.
#include "Platform/UI/CameraPickerController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Gtk/GstCameraSession.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/View.h"
#include "Plugins/camera/QRLCamera.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"
#include "support/TestPluginHost.h"

namespace {

using namespace Platform;

// The tests build a camera picker whose session comes from a GStreamer test pattern, turn the
// manual main queue until a frame reaches the "preview" view, then tap views by name and read what
// the delegate recorded. That wait comes before the shutter, since a still needs a frame to be
// there. The checks after a tap follow without another turn of the queue, so a tap must have done
// its work by the time it returns. The plugin test puts its own service in the slot instead and
// reaches the picker through `made`.
constexpr const char* kBars = "videotestsrc pattern=smpte ! video/x-raw,width=1280,height=720";

// Copies each info it is given, so a test can inspect the answer after the call that delivered it
// has ended.
struct Recorder : ImagePickerControllerDelegate {
    std::vector<ImagePickerInfo> picked;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                            const ImagePickerInfo& info) override {
        picked.push_back(info);
    }
    // Left empty on purpose for the tests: a picker that answered through this call would leave
    // `picked` empty and fail the size checks.
    void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const Image&,
                                                    const QRLValue&) override {}
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    void navigationControllerWillShowViewController(ImagePickerController&, ViewController&,
                                                    bool) override {}
};

// The maker captures the pointer and not the text, so `source` must outlive it; the string
// literals passed in this file do. The name given here is the one expected later as the photo's
// "Model".
CameraPickerController::SessionMaker testSource(const char* source = kBars) {
    return [source](long) { return std::make_unique<GstCameraSession>(source, "Test Camera"); };
}

/// A service whose camera is the test source, for the road through the plugin.
struct TestCameraService : ImagePickerService {
    bool isSourceTypeAvailable(long source) const override { return source == 1; }
    std::vector<std::string> availableMediaTypesForSourceType(long) const override {
        return {kUTTypeImage};
    }
    std::optional<int> cameraAuthorizationStatus() const override { return 3; }
    std::shared_ptr<ImagePickerController> makePicker(long) override {
        auto picker = std::make_shared<CameraPickerController>(testSource());
        // A second owner beside the caller: the test taps this picker's views and still asks
        // isRunning() once the plugin is done with it. Null until the plugin asks for a picker, so
        // waits check it first.
        made = picker;
        return picker;
    }
    std::shared_ptr<CameraPickerController> made;
};

class CameraPickerControllerTest : public testing::Test {
  protected:
    // Turns the queue before it looks, so work already queued counts at once. The short sleep
    // leaves time to the pipeline, which delivers frames in real time. A false return means ten
    // seconds went by, so callers assert on it.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // False when no view has that name as well as when the view refuses the tap, so asserting on
    // it also proves that the current screen has the button.
    static bool tap(ViewController& screen, const std::string& name) {
        auto view = screen.view()->viewNamed(name);
        return view && view->tap();
    }
    // Both conditions matter: a preview view without an image means that no frame has arrived yet.
    static bool previewShows(ViewController& screen) {
        auto preview = screen.view()->viewNamed("preview");
        return preview && preview->image().has_value();
    }

    // Lives as long as the fixture, so it outlasts the pickers, which are locals of the test
    // bodies.
    Testing::ScopedManualMainQueue queue;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(CameraPickerControllerTest, PreviewShutterRetakeShutterUseAnswersTheStillWithItsMetadata) {
    auto picker = std::make_shared<CameraPickerController>(testSource());
    picker->setDelegate(recorder);
    // Smaller than the camera's 1280x720, so the size check further down shows that the still
    // keeps the camera's pixels and not the view's.
    picker->view()->setFrame({0, 0, 640, 480});
    ASSERT_TRUE(runUntil([&] { return previewShows(*picker); }));
    // Each stage has its own buttons: no "use" before a shot and no "shutter" after it, so a
    // second shot has to go through Retake.
    EXPECT_FALSE(picker->view()->viewNamed("use"));
    ASSERT_TRUE(tap(*picker, "shutter"));
    ASSERT_TRUE(picker->still());
    EXPECT_FALSE(picker->view()->viewNamed("shutter"));
    ASSERT_TRUE(tap(*picker, "retake"));
    // Retake discards the first still. Two shots are taken but one answer is expected below.
    EXPECT_FALSE(picker->still());
    ASSERT_TRUE(tap(*picker, "shutter"));
    ASSERT_TRUE(tap(*picker, "use"));
    EXPECT_FALSE(picker->isRunning());
    ASSERT_EQ(recorder->picked.size(), 1u);
    const auto& info = recorder->picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeImage);
    EXPECT_EQ(info.originalImage->size(), (Size{1280, 720}));
    const auto& metadata = *info.mediaMetadata;
    EXPECT_EQ(metadata["Orientation"], 1);
    EXPECT_EQ(metadata["{Exif}"]["PixelXDimension"], 1280);
    EXPECT_EQ(metadata["{Exif}"]["PixelYDimension"], 720);
    // The time changes with each run, so its length is checked: "YYYY:MM:DD HH:MM:SS" has 10 + 1 +
    // 8 = 19 characters.
    EXPECT_EQ(metadata["{Exif}"]["DateTimeOriginal"].get<std::string>().size(), 19u);
    EXPECT_EQ(metadata["{TIFF}"]["Model"], "Test Camera");
}

TEST_F(CameraPickerControllerTest, WithEditingUsePhotoCropsFirst) {
    auto picker = std::make_shared<CameraPickerController>(testSource());
    picker->setAllowsEditing(true);
    picker->setDelegate(recorder);
    ASSERT_TRUE(runUntil([&] { return previewShows(*picker); }));
    ASSERT_TRUE(tap(*picker, "shutter"));
    ASSERT_TRUE(tap(*picker, "use"));
    // With editing allowed, "use" opens the crop stage and tells the delegate nothing; the answer
    // comes with "choose".
    EXPECT_TRUE(recorder->picked.empty());
    ASSERT_TRUE(tap(*picker, "zoomIn"));
    ASSERT_TRUE(tap(*picker, "choose"));
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].originalImage->size(), (Size{1280, 720}));
    // The crop is a square of four fifths of the picture's short side after one zoomIn, 720 * 0.8
    // = 576, while the original above stays whole.
    EXPECT_EQ(recorder->picked[0].editedImage->size(), (Size{576, 576}));
}

TEST_F(CameraPickerControllerTest, CancelStopsTheCameraAndAnErrorShowsItsReason) {
    auto picker = std::make_shared<CameraPickerController>(testSource());
    picker->setDelegate(recorder);
    ASSERT_TRUE(runUntil([&] { return previewShows(*picker); }));
    ASSERT_TRUE(tap(*picker, "cancel"));
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_FALSE(picker->isRunning());

    // The identity element raises an error after three buffers, so this session starts properly
    // and breaks while running.
    auto failing = std::make_shared<CameraPickerController>(
        testSource("videotestsrc ! video/x-raw,width=64,height=48 ! identity error-after=3"));
    ASSERT_TRUE(runUntil([&] { return failing->view()->viewNamed("error") != nullptr; }));
    EXPECT_FALSE(failing->view()->viewNamed("error")->text().empty());
    EXPECT_FALSE(failing->isRunning());
    EXPECT_FALSE(failing->view()->viewNamed("shutter"));
}

TEST_F(CameraPickerControllerTest, ThroughTheCameraPluginToAFileOfTheStill) {
    Testing::TemporarySandbox sandbox;
    auto service = std::make_shared<TestCameraService>();
    // Has to be installed before takePicture, which gets its picker from the service.
    ScopedService<ImagePickerService> installed{ImagePickerService::slot(), service};
    // A static setting that belongs to no fixture object; it holds until the test sets Pad after
    // the result has come.
    Device::setCurrentUserInterfaceIdiom(Device::Phone);
    auto host = std::make_shared<testing_support::TestPluginHost>();
    auto plugin = std::make_shared<QRLCamera>();
    testing_support::PluginHarness harness(plugin, "Camera");
    plugin->setViewController(host);

    // Quality 80 with correction: the still is redrawn and encoded at that quality.
    harness.start("takePicture", "cb",
                  QRLValue::array({80, 1, 1, nullptr, nullptr, 0, 0, false, true}));
    ASSERT_TRUE(runUntil([&] { return service->made && previewShows(*service->made); }));
    ASSERT_TRUE(tap(*service->made, "shutter"));
    ASSERT_TRUE(tap(*service->made, "use"));
    ASSERT_TRUE(runUntil([&] { return !harness.delegate().results().empty(); }));
    Device::setCurrentUserInterfaceIdiom(Device::Pad);
    const auto result = harness.delegate().results()[0];
    ASSERT_EQ(result.status, 1);
    // The plugin answers with a URL string, so it is turned into a plain path before the file is
    // read.
    const auto path = URL::URLWithString(result.message->get<std::string>())->path();
    const auto text = testing_support::readFile(path);
    const QRLData bytes(text.begin(), text.end());
    // Decoding the bytes shows that a real image was written and that the redraw kept the camera's
    // size.
    EXPECT_EQ(Image::imageWithData(bytes)->size(), (Size{1280, 720}));
    EXPECT_FALSE(service->made->isRunning());
}

}  // namespace
