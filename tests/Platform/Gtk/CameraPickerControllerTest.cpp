// The camera screen on GStreamer's test source, driven through its named views without a
// display: preview, shutter, Retake, shutter, Use Photo; Cancel; a session error; and the
// whole road through the camera plugin to the photo's file. Movies: record and stop on a live
// test picture and tone, the time limit, Retake and Cancel removing what was recorded, and the
// road through the capture plugin to the movie's format data.
#include "Platform/UI/CameraPickerController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/MediaFormat.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Gtk/GstCameraSession.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/View.h"
#include "Plugins/camera/QRLCamera.h"
#include "Plugins/media-capture/QRLCapture.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"
#include "support/TestPluginHost.h"

namespace {

using namespace Platform;

// Drives a picker screen by tapping its named views and draining a manual main queue until a
// picture, a movie or an error turns up. The makers give each picker a GStreamer session built
// from a pipeline text, so no camera or microphone is needed. Answers reach the Recorder or, in
// the plugin tests, the harness; there a service builds the picker and keeps it for the test to
// tap. Order matters: wait for the preview before shutter or record, and after stop wait for the
// movie before use, retake or cancel. The pipeline runs in real time, while the movie's time limit
// follows the queue's own clock.
constexpr const char* kBars = "videotestsrc pattern=smpte ! video/x-raw,width=1280,height=720";

// Stores a copy of each info, so a test can read it after the call that brought it. The
// single-image callback is left empty: an answer sent through it alone would leave `picked` empty
// and fail the size checks.
struct Recorder : ImagePickerControllerDelegate {
    std::vector<ImagePickerInfo> picked;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                            const ImagePickerInfo& info) override {
        picked.push_back(info);
    }
    void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const Image&,
                                                    const QRLValue&) override {}
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    void navigationControllerWillShowViewController(ImagePickerController&, ViewController&,
                                                    bool) override {}
};

// The maker ignores its argument and builds a new session per call, so two pickers do not share a
// pipeline. It keeps the pointer and not the text, which is fine for string literals; text from a
// temporary string would be gone by the time the session is built.
CameraPickerController::SessionMaker testSource(const char* source = kBars) {
    return [source](long) { return std::make_unique<GstCameraSession>(source, "Test Camera"); };
}

/// A service whose camera is the test source, for the road through the plugin.
struct TestCameraService : ImagePickerService {
    bool isSourceTypeAvailable(long source) const override { return source == 1; }
    std::vector<std::string> availableMediaTypesForSourceType(long) const override {
        return {kUTTypeImage};
    }
    // A fixed answer, so the result does not depend on the permissions of the machine running the
    // tests.
    std::optional<int> cameraAuthorizationStatus() const override { return 3; }
    // Keeps the picker in `made` as well as returning it. `made` is null until the plugin asks for
    // a picker, which is why the tests check it inside their first wait. This share also keeps the
    // picker alive once the plugin has let go, so its state can still be read at the end.
    std::shared_ptr<ImagePickerController> makePicker(long) override {
        auto picker = std::make_shared<CameraPickerController>(testSource());
        made = picker;
        return picker;
    }
    std::shared_ptr<CameraPickerController> made;
};

// A live source paces its frames by the clock instead of running as fast as they are taken. At 15
// frames a second, one second of recording holds about 15 pictures, so a movie's length can be
// compared with real time.
constexpr const char* kLiveBars =
    "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=15/1";

/// A live test picture with a live test tone as the microphone.
CameraPickerController::SessionMaker movieSource(const char* source = kLiveBars) {
    return [source](long) {
        auto session = std::make_unique<GstCameraSession>(source, "Test Camera");
        // Set before the session is handed over, so the picker gets it with picture and sound
        // already described.
        session->setAudioSource(std::string("audiotestsrc is-live=true"));
        return session;
    };
}

/// A service whose camera records movies from the live test sources.
struct MovieCameraService : TestCameraService {
    std::vector<std::string> availableMediaTypesForSourceType(long) const override {
        return {kUTTypeImage, kUTTypeMovie};
    }
    // Fills the inherited `made`, so a test reaches the picker the same way with either service.
    std::shared_ptr<ImagePickerController> makePicker(long) override {
        auto picker = std::make_shared<CameraPickerController>(movieSource());
        made = picker;
        return picker;
    }
};

class CameraPickerControllerTest : public testing::Test {
  protected:
    // Drains the queue before each check, because what the pipeline threads post takes effect
    // there. A condition that already holds returns without a sleep; one that does not hold within
    // ten seconds of real time gives false. The queue's own clock is not advanced here.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Looks the view up anew for each tap, since the screen swaps its buttons as it changes state.
    // False means either that no view has the name or that the view did not take the tap.
    static bool tap(ViewController& screen, const std::string& name) {
        auto view = screen.view()->viewNamed(name);
        return view && view->tap();
    }
    // Asking for the view is enough to set the camera going: the editing test does nothing else
    // before it waits on this.
    static bool previewShows(ViewController& screen) {
        auto preview = screen.view()->viewNamed("preview");
        return preview && preview->image().has_value();
    }

    /// Runs main-queue turns for `seconds` of real time.
    void runFor(double seconds) {
        // Whole milliseconds, so 0.7 becomes 700. The wait goes through runUntil and shares its
        // ten-second limit, so a longer time would end early.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        runUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    /// A movie picker on the live test sources, its preview running.
    std::shared_ptr<CameraPickerController> moviePicker(const char* source = kLiveBars) {
        auto picker = std::make_shared<CameraPickerController>(movieSource(source));
        picker->setMediaTypes({kUTTypeMovie});
        picker->setDelegate(recorder);
        picker->view()->setFrame({0, 0, 640, 480});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one. Without a preview the picker is still handed back
        // and the test is marked as failed.
        EXPECT_TRUE(runUntil([&] { return previewShows(*picker); }));
        return picker;
    }
    static std::string pathOf(const ImagePickerInfo& info) {
        return URL::URLWithString(info.mediaURL.value_or(""))->path();
    }

    // Declared before the recorder, so it is made first and destroyed last.
    Testing::ScopedManualMainQueue queue;
    // Held by the fixture for the whole test, so the delegate outlives the pickers however they
    // refer to it.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Takes two stills and uses the second. A single entry in `picked` shows that the retaken one was
// not reported.
TEST_F(CameraPickerControllerTest, PreviewShutterRetakeShutterUseAnswersTheStillWithItsMetadata) {
    auto picker = std::make_shared<CameraPickerController>(testSource());
    picker->setDelegate(recorder);
    picker->view()->setFrame({0, 0, 640, 480});
    ASSERT_TRUE(runUntil([&] { return previewShows(*picker); }));
    EXPECT_FALSE(picker->view()->viewNamed("use"));
    ASSERT_TRUE(tap(*picker, "shutter"));
    // Checked without a queue turn: the tap itself has to take the still.
    ASSERT_TRUE(picker->still());
    EXPECT_FALSE(picker->view()->viewNamed("shutter"));
    ASSERT_TRUE(tap(*picker, "retake"));
    EXPECT_FALSE(picker->still());
    // Again no wait: Retake must bring the shutter back at once, with a frame ready to be taken.
    ASSERT_TRUE(tap(*picker, "shutter"));
    ASSERT_TRUE(tap(*picker, "use"));
    EXPECT_FALSE(picker->isRunning());
    ASSERT_EQ(recorder->picked.size(), 1u);
    const auto& info = recorder->picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeImage);
    EXPECT_EQ(info.originalImage->size(), (Size{1280, 720}));
    const auto& metadata = *info.mediaMetadata;
    // Exif's value for an upright picture, in keeping with the unturned 1280 by 720 size.
    EXPECT_EQ(metadata["Orientation"], 1);
    EXPECT_EQ(metadata["{Exif}"]["PixelXDimension"], 1280);
    EXPECT_EQ(metadata["{Exif}"]["PixelYDimension"], 720);
    // Exif writes a time as "YYYY:MM:DD HH:MM:SS", which is 10 + 1 + 8 = 19 characters. The length
    // is compared because the time itself differs from run to run.
    EXPECT_EQ(metadata["{Exif}"]["DateTimeOriginal"].get<std::string>().size(), 19u);
    EXPECT_EQ(metadata["{TIFF}"]["Model"], "Test Camera");
}

// With editing on, "use" leads to a crop step instead of an answer, so the delegate must have
// heard nothing until "choose".
TEST_F(CameraPickerControllerTest, WithEditingUsePhotoCropsFirst) {
    auto picker = std::make_shared<CameraPickerController>(testSource());
    picker->setAllowsEditing(true);
    picker->setDelegate(recorder);
    ASSERT_TRUE(runUntil([&] { return previewShows(*picker); }));
    ASSERT_TRUE(tap(*picker, "shutter"));
    ASSERT_TRUE(tap(*picker, "use"));
    EXPECT_TRUE(recorder->picked.empty());
    ASSERT_TRUE(tap(*picker, "zoomIn"));
    ASSERT_TRUE(tap(*picker, "choose"));
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].originalImage->size(), (Size{1280, 720}));
    // The crop is square, with a side of 576 = 720 / 1.25: less than the picture's full height is
    // left after one zoomIn. The original beside it keeps its whole size.
    EXPECT_EQ(recorder->picked[0].editedImage->size(), (Size{576, 576}));
}

TEST_F(CameraPickerControllerTest, CancelStopsTheCameraAndAnErrorShowsItsReason) {
    auto picker = std::make_shared<CameraPickerController>(testSource());
    picker->setDelegate(recorder);
    ASSERT_TRUE(runUntil([&] { return previewShows(*picker); }));
    ASSERT_TRUE(tap(*picker, "cancel"));
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_FALSE(picker->isRunning());

    // `error-after=3` makes the identity element raise an error after a few buffers, so the stream
    // starts properly and breaks while running.
    auto failing = std::make_shared<CameraPickerController>(
        testSource("videotestsrc ! video/x-raw,width=64,height=48 ! identity error-after=3"));
    ASSERT_TRUE(runUntil([&] { return failing->view()->viewNamed("error") != nullptr; }));
    // Asks for some text without comparing it, since the wording comes from outside the test.
    EXPECT_FALSE(failing->view()->viewNamed("error")->text().empty());
    EXPECT_FALSE(failing->isRunning());
    EXPECT_FALSE(failing->view()->viewNamed("shutter"));
}

TEST_F(CameraPickerControllerTest, ThroughTheCameraPluginToAFileOfTheStill) {
    Testing::TemporarySandbox sandbox;
    auto service = std::make_shared<TestCameraService>();
    // In the slot before the plugin is called, so that the picker the plugin asks for is the one
    // kept in `made`.
    ScopedService<ImagePickerService> installed{ImagePickerService::slot(), service};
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
    // The idiom is a setting of the whole process. It is changed to Pad before the result is
    // examined, so a wrong result cannot leave Phone behind for the next test.
    Device::setCurrentUserInterfaceIdiom(Device::Pad);
    const auto result = harness.delegate().results()[0];
    ASSERT_EQ(result.status, 1);
    const auto path = URL::URLWithString(result.message->get<std::string>())->path();
    const auto text = testing_support::readFile(path);
    // Decoding the bytes shows that the path leads to a whole picture of the still's size, and not
    // just that a path came back.
    const QRLData bytes(text.begin(), text.end());
    EXPECT_EQ(Image::imageWithData(bytes)->size(), (Size{1280, 720}));
    EXPECT_FALSE(service->made->isRunning());
}

TEST_F(CameraPickerControllerTest, RecordStopUseAnswersAQuickTimeMovieWithPictureAndSound) {
    Testing::TemporarySandbox sandbox;
    const std::string tmp = sandbox.sandbox().temporaryDirectory();
    // Takes the first name, so the recording has to move on to movie_002 and leave this file as it
    // is.
    testing_support::writeFile(tmp + "/movie_001.mov", "earlier");
    auto picker = moviePicker();
    EXPECT_FALSE(picker->view()->viewNamed("shutter"));
    // Read before the tap, so that `recorded` covers start-up as well and is an upper bound for
    // the movie's length.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(tap(*picker, "record"));
    EXPECT_TRUE(picker->isRecordingMovie());
    EXPECT_FALSE(picker->view()->viewNamed("record"));
    // A second from the first samples written on: a loaded machine may take a while to start
    // the pipeline.
    const std::string written = tmp + "/movie_002.mov";
    // The error code form of file_size does not throw while the file is missing, so a missing file
    // and an empty one both just mean another round.
    ASSERT_TRUE(runUntil([&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(written, error);
        return !error && size > 0;
    }));
    runFor(1.0);
    ASSERT_TRUE(tap(*picker, "stop"));
    const std::chrono::duration<double> recorded = std::chrono::steady_clock::now() - started;
    // The stop tap only begins the ending of the file. movie() gets its value on a later turn, and
    // "use" has to wait for it.
    ASSERT_TRUE(runUntil([&] { return picker->movie().has_value(); })) << "never finished";
    EXPECT_TRUE(previewShows(*picker));
    ASSERT_TRUE(tap(*picker, "use"));
    EXPECT_FALSE(picker->isRunning());
    ASSERT_EQ(recorder->picked.size(), 1u);
    const auto& info = recorder->picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeMovie);
    const std::string path = pathOf(info);
    EXPECT_EQ(path, written);
    EXPECT_EQ(testing_support::readFile(tmp + "/movie_001.mov"), "earlier");

    const auto movie = MediaFormat::movieAtPath(path);
    ASSERT_TRUE(movie);
    // At least the second recorded after the first samples, at most the whole time recorded.
    EXPECT_GT(movie->duration, 0.6);
    EXPECT_LT(movie->duration, recorded.count() + 0.3);
    EXPECT_TRUE(movie->hasVideoTrack);
    EXPECT_EQ(movie->width, 320);
    EXPECT_EQ(movie->height, 240);
    // H.264 picture and little-endian 16-bit PCM sound, by their QuickTime sample entries.
    const std::string bytes = testing_support::readFile(path);
    EXPECT_NE(bytes.find("avc1"), std::string::npos);
    EXPECT_NE(bytes.find("sowt"), std::string::npos);
}

TEST_F(CameraPickerControllerTest, AMovieStopsByItselfAtTheMaximumDuration) {
    Testing::TemporarySandbox sandbox;
    auto picker = moviePicker();
    picker->setVideoMaximumDuration(0.5);
    ASSERT_TRUE(tap(*picker, "record"));
    // Longer than the limit in real time, yet the queue's clock has not moved, so the movie must
    // still be running. These 0.7 s are what gives the file its content; the later advance takes
    // no real time.
    runFor(0.7);
    EXPECT_TRUE(picker->isRecordingMovie()) << "the limit is the main queue's clock";
    queue->advance(0.5);
    ASSERT_TRUE(runUntil([&] { return picker->movie().has_value(); }));
    const auto movie = MediaFormat::movieAtPath(*picker->movie());
    ASSERT_TRUE(movie);
    // Wide bounds around 0.7 s: pipeline start-up shortens the movie, and a loaded machine may
    // lengthen it.
    EXPECT_GT(movie->duration, 0.3);
    EXPECT_LT(movie->duration, 1.5);
}

// Not even a queue turn lies between the two taps, so the stop can come before the first sample is
// written. The ending must then still produce a readable file with a picture; its length is left
// unchecked.
TEST_F(CameraPickerControllerTest, AStopRightAfterTheStartStillGivesAMovieWithAPicture) {
    Testing::TemporarySandbox sandbox;
    auto picker = moviePicker();
    ASSERT_TRUE(tap(*picker, "record"));
    ASSERT_TRUE(tap(*picker, "stop"));
    ASSERT_TRUE(runUntil([&] { return picker->movie().has_value(); }));
    const auto movie = MediaFormat::movieAtPath(*picker->movie());
    ASSERT_TRUE(movie) << "a movie something can read";
    EXPECT_TRUE(movie->hasVideoTrack);
    EXPECT_EQ(movie->width, 320);
}

TEST_F(CameraPickerControllerTest, RetakeAndCancelRemoveTheMovie) {
    Testing::TemporarySandbox sandbox;
    const std::string first = sandbox.sandbox().temporaryDirectory() + "/movie_001.mov";
    auto picker = moviePicker();
    // One picker goes through both rounds. Retake comes first because it leads back to a screen
    // with "record", while cancel ends the picking.
    for (const char* end : {"retake", "cancel"}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(tap(*picker, "record"));
        runFor(0.3);
        ASSERT_TRUE(tap(*picker, "stop"));
        ASSERT_TRUE(runUntil([&] { return picker->movie().has_value(); }));
        EXPECT_EQ(*picker->movie(), first) << "the removed movie's name is free again";
        EXPECT_TRUE(std::filesystem::exists(first));
        ASSERT_TRUE(tap(*picker, end));
        // Checked straight after the tap: the file has to be removed within it, not on a later
        // turn.
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_FALSE(picker->movie());
    }
    // One and not two: retake throws the movie away without telling the delegate.
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_TRUE(recorder->picked.empty());

    // A movie cut off by the screen going is removed too.
    auto again = moviePicker();
    ASSERT_TRUE(tap(*again, "record"));
    runFor(0.2);
    // Called directly, with the movie neither stopped nor finished. The camera's end and the
    // file's removal are checked without a queue turn, so both have to happen inside this call.
    again->viewDidDisappear(false);
    EXPECT_FALSE(again->isRunning());
    EXPECT_FALSE(std::filesystem::exists(first));
}

TEST_F(CameraPickerControllerTest, AMovieThatCannotBeWrittenOrFailsShowsWhyAndLeavesNothing) {
    Testing::TemporarySandbox sandbox;
    const std::string tmp = sandbox.sandbox().temporaryDirectory();
    // The temporary folder replaced by a file, or by a link out of the sandbox.
    const std::function<void()> replacements[] = {
        [&] { testing_support::writeFile(tmp, "a file where the folder was"); },
        [&] { std::filesystem::create_directory_symlink("/proc/self", tmp); },
    };
    for (const auto& replace : replacements) {
        // The first round removes the real folder, the second the file put in its place. Both
        // replacements need the path to be free.
        std::filesystem::remove_all(tmp);
        replace();
        // The preview needs no file, so the picker comes up as usual and the trouble starts at the
        // record tap.
        auto picker = moviePicker();
        ASSERT_TRUE(tap(*picker, "record"));
        EXPECT_FALSE(picker->isRecordingMovie());
        ASSERT_TRUE(picker->view()->viewNamed("error"));
        EXPECT_TRUE(picker->view()->viewNamed("record")) << "the camera is still there";
    }
    // Had the link been followed, the movie's path would have led here.
    EXPECT_FALSE(std::filesystem::exists("/proc/self/movie_001.mov"));
    // Takes away the link itself and not what it points to. The real folder is then made again,
    // because the next recording needs one it can write to.
    std::filesystem::remove(tmp);
    std::filesystem::create_directory(tmp);

    // A stream that fails while the movie is written: its reason shows and the file goes.
    auto failing = moviePicker(
        "videotestsrc is-live=true ! video/x-raw,width=64,height=48,framerate=15/1 ! "
        "identity error-after=30");
    // 30 buffers at 15 a second are about two seconds, and the picker is returned once its preview
    // shows. The recording is therefore normally under way when the error comes.
    ASSERT_TRUE(tap(*failing, "record"));
    ASSERT_TRUE(runUntil([&] { return failing->view()->viewNamed("error") != nullptr; }));
    EXPECT_FALSE(failing->isRecordingMovie());
    EXPECT_FALSE(failing->movie());
    EXPECT_FALSE(failing->isRunning());
    // No retake or cancel was tapped: the failure alone has to remove the half-written file.
    EXPECT_FALSE(std::filesystem::exists(tmp + "/movie_001.mov"));
    EXPECT_TRUE(recorder->picked.empty());
}

TEST_F(CameraPickerControllerTest, ThroughTheCapturePluginToTheMoviesFormatData) {
    Testing::TemporarySandbox sandbox;
    auto service = std::make_shared<MovieCameraService>();
    ScopedService<ImagePickerService> installed{ImagePickerService::slot(), service};
    auto host = std::make_shared<testing_support::TestPluginHost>();
    auto plugin = std::make_shared<QRLCapture>();
    testing_support::PluginHarness harness(plugin, "Capture");
    plugin->setViewController(host);

    harness.start("captureVideo", "v", QRLValue::array({{{"duration", 1}}}));
    ASSERT_TRUE(runUntil([&] { return service->made && previewShows(*service->made); }));
    // The option given to the plugin arrives as the picker's limit; the advance below relies on
    // it.
    EXPECT_DOUBLE_EQ(service->made->videoMaximumDuration(), 1);
    ASSERT_TRUE(tap(*service->made, "record"));
    // Real time first, so that about a second of picture and sound exists before the limit ends
    // the movie.
    runFor(1.1);
    queue->advance(1);  // the limit: the movie ends by itself
    ASSERT_TRUE(runUntil([&] { return service->made->movie().has_value(); }));
    ASSERT_TRUE(tap(*service->made, "use"));
    ASSERT_TRUE(runUntil([&] { return !harness.delegate().results().empty(); }));
    const auto result = harness.delegate().results()[0];
    ASSERT_EQ(result.status, 1) << result.message->dump();
    const QRLValue record = result.message->at(0);
    const std::string path = record["fullPath"];
    EXPECT_EQ(record["name"], "movie_001.mov");
    EXPECT_EQ(record["size"], std::filesystem::file_size(path));
    // The plugin has to have taken the picker off the screen by the time its answer is there.
    EXPECT_FALSE(host->viewController()->presentedViewController());

    // A second, separate call: it is given only the path and the type, so its figures have to come
    // from the file.
    const auto data = harness.call("getFormatData", QRLValue::array({path, "video/quicktime"}));
    ASSERT_EQ(data.status, 1);
    // Accepts 0.6 s to 1.4 s, as the 1.1 s of real time include the start of the recording.
    EXPECT_NEAR((*data.message)["duration"].get<double>(), 1.0, 0.4);
    EXPECT_EQ((*data.message)["width"], 320);
    EXPECT_EQ((*data.message)["height"], 240);
}

}  // namespace
