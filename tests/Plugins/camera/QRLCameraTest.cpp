// The camera plugin over the scripted picker, popover display, photo library and location
// provider, driven turn by turn: what each call answers, when, what it writes and saves, and
// what it shows.
#include "Plugins/camera/QRLCamera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Foundation/FixedLocationProvider.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/RecordingApplication.h"
#include "Platform/Testing/RecordingPopoverDisplay.h"
#include "Platform/Testing/ScriptedImagePicker.h"
#include "Platform/Testing/ScriptedLocationProvider.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Device.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"
#include "support/RunAsNobody.h"
#include "support/TestBundle.h"
#include "support/TestPluginHost.h"

namespace {

namespace fs = std::filesystem;
using Platform::Image;
using Platform::ImagePickerInfo;
using Platform::Testing::PhotoLibraryFixtures;
using Platform::Testing::ScriptedImagePickerController;
using Platform::Testing::ScriptedLocationProvider;
using testing_support::RecordedResult;

// The status values are turned into int once here, because the recorded results are compared as
// plain numbers.
constexpr int kOK = static_cast<int>(QRLResultStatus::OK);
constexpr int kError = static_cast<int>(QRLResultStatus::ERROR);
constexpr int kIOError = static_cast<int>(QRLResultStatus::IO_ERROR);
constexpr const char* kAlertMessage =
    "Access to the camera has been prohibited; please enable it in the Settings app to continue.";

// The defaults give an upright 40 × 30 photo. The two sides differ so that scaling by the wrong
// side, or a swapped width and height, changes the size a test sees.
Image photo(int width = 40, int height = 30, int exifOrientation = 1) {
    return *Image::imageWithData(PhotoLibraryFixtures::jpeg(width, height, exifOrientation));
}

// Leaves the edited image, the reference URL and the metadata unset; a test that needs one adds it
// to the returned copy.
ImagePickerInfo photoInfo(const Image& image) {
    ImagePickerInfo info;
    info.mediaType = Platform::kUTTypeImage;
    info.originalImage = image;
    return info;
}

/// A camera photo with its capture metadata, as the camera screen reports it.
ImagePickerInfo cameraInfo(const Image& image) {
    auto info = photoInfo(image);
    // The capture date lies in 2026 while the position fix used below is from 2025, so a test can
    // tell which of the two ended up in which field.
    info.mediaMetadata = QRLValue{{"Orientation", 1},
                                  {"{Exif}", {{"DateTimeOriginal", "2026:12:18 10:11:12"}}},
                                  {"{TIFF}", {{"Model", "Test Camera"}}}};
    return info;
}

/// takePicture's positional arguments with the named ones set.
QRLValue args(std::initializer_list<std::pair<int, QRLValue>> set) {
    // The indexes as the tests use them: 0 quality in percent, 1 destination (0 text, 1 file, 2
    // library URL), 2 source (1 camera, 0 and 2 library), 3 and 4 target width and height, 5
    // encoding (0 JPEG, 1 PNG), 6 media type, 7 editing allowed, 8 orientation correction, 9 save
    // to album, 10 popover options, 11 camera device.
    QRLValue list = QRLValue::array();
    // Positions that were not named are filled with null, which the plugin reads as "use the
    // default". For example {0, 30} and {3, 20} give [30, null, null, 20].
    for (const auto& [index, value] : set) {
        while (list.size() <= static_cast<std::size_t>(index)) list.push_back(nullptr);
        list[index] = value;
    }
    return list;
}

// Builds the plugin with every outside service replaced by a scripted one. Part of a call runs on
// a background queue and the rest on the manual main queue, so tests wait through the helpers here
// and do not expect an answer right after a call.
class QRLCameraTest : public testing::Test {
  protected:
    QRLCameraTest() {
        // This display name is what the camera alert is expected to show as its title.
        bundle.writeInfoPlist(QRLValue{{"CFBundleDisplayName", "Snapshots"}});
        // The phone form makes library pickers come up modally; the popover fixture switches to
        // the other form after this constructor has run.
        Platform::Device::setCurrentUserInterfaceIdiom(Platform::Device::Phone);
        // Created by name through the factory, as an application's plugin would be; the cast gives
        // the tests the concrete type for the calls that the harness does not offer.
        auto created = QRLPluginFactory::shared().createPlugin("QRLCamera");
        plugin = std::dynamic_pointer_cast<QRLCamera>(created);
        harness = std::make_unique<testing_support::PluginHarness>(created, "Camera");
        plugin->setViewController(host);
    }
    // The idiom is process-wide state, so it is put to Pad after each test, whichever form the
    // test ended with.
    ~QRLCameraTest() override {
        Platform::Device::setCurrentUserInterfaceIdiom(Platform::Device::Pad);
    }

    /// Runs main-queue turns until `done` holds; the background part of a call answers
    /// meanwhile on the global queue.
    bool runUntil(const std::function<bool()>& done) {
        // Real time, as a limit for a call that never answers. It has nothing to do with the
        // manual queue's own clock, which tests move with advance().
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // The queue runs before the condition is looked at, so work that is already waiting is
            // counted on the first pass.
            queue->runUntilIdle();
            if (done()) return true;
            // Gives the background thread time to post its result without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::size_t resultCount() const { return harness->delegate().results().size(); }
    // `count` is the number of answers since the test began, not since the last wait, so tests
    // that loop keep a running total. If the answer does not come, the test is marked as failed
    // and an empty result is returned, which avoids reading past the end of the list.
    RecordedResult waitForResult(std::size_t count = 1) {
        EXPECT_TRUE(runUntil([&] { return resultCount() >= count; })) << "no answer";
        const auto results = harness->delegate().results();
        return results.size() >= count ? results[count - 1] : RecordedResult{};
    }

    /// Starts takePicture and waits until its picker is up (and the call no longer pending).
    std::shared_ptr<ScriptedImagePickerController> take(const QRLValue& arguments,
                                                        const std::string& callbackId = "cb") {
        // Pickers from earlier calls stay in the list, so the new one is recognised by the list
        // having grown.
        const auto before = pickers->pickers().size();
        harness->start("takePicture", callbackId, arguments);
        // The call has to count as pending from the moment it starts, before the background check
        // has run.
        EXPECT_TRUE(plugin->hasPendingOperation());
        EXPECT_TRUE(runUntil([&] {
            // Both conditions are needed: the picker exists a little before it is fully on screen,
            // and the call stays pending in between.
            return pickers->pickers().size() > before && !plugin->hasPendingOperation();
        })) << "no picker came up";
        return pickers->lastPicker();
    }
    /// The photo a takePicture call answered with, read back from the file or the Base64 text.
    QRLData answeredBytes(const RecordedResult& result) {
        EXPECT_EQ(result.status, kOK);
        // An answer without text gives empty bytes, so the caller's own checks fail instead of
        // this helper throwing.
        if (!result.message || !result.message->is_string()) return {};
        const auto text = result.message->get<std::string>();
        // rfind with position 0 tests for a prefix. Anything that does not start with the file
        // scheme is taken as Base64.
        if (text.rfind("file://", 0) != 0) return qrl_dataFromBase64String(text);
        const auto path = Platform::URL::URLWithString(text)->path();
        const auto contents = testing_support::readFile(path);
        return QRLData(contents.begin(), contents.end());
    }
    std::string tmp() { return sandbox.sandbox().temporaryDirectory(); }
    // Looks at the presenter's screens. A picker shown in a popover is not among them, which is
    // how the tests tell the two ways of showing apart.
    bool shownModally(const std::shared_ptr<ScriptedImagePickerController>& picker) const {
        for (const auto& shown : host->presenter->screens())
            if (shown.screen == picker) return true;
        return false;
    }

    // The order of these members matters. The queue comes first and is destroyed last; the plugin
    // and its harness come last, so they go while the queue, the sandbox and the installed
    // services are still there.
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Testing::TemporarySandbox sandbox;
    testing_support::TestBundle bundle;
    Platform::Testing::LogCapture log;
    std::shared_ptr<Platform::Testing::ScriptedImagePicker> pickers =
        std::make_shared<Platform::Testing::ScriptedImagePicker>();
    // Puts the scripted service into the global slot for the life of the fixture. The shared
    // pointer above it stays available to the tests for scripting and reading back.
    Platform::ScopedService<Platform::ImagePickerService> installedPickers{
        Platform::ImagePickerService::slot(), pickers};
    std::shared_ptr<Platform::Testing::ScriptedPhotoLibrary> library =
        std::make_shared<Platform::Testing::ScriptedPhotoLibrary>();
    Platform::ScopedService<Platform::PhotoLibrary> installedLibrary{Platform::PhotoLibrary::slot(),
                                                                     library};
    std::shared_ptr<ScriptedLocationProvider> location =
        std::make_shared<ScriptedLocationProvider>();
    Platform::ScopedService<Platform::LocationProvider> installedLocation{
        Platform::LocationProvider::slot(), location};
    std::shared_ptr<Platform::Testing::RecordingApplication> application =
        std::make_shared<Platform::Testing::RecordingApplication>();
    Platform::ScopedService<Platform::Application> installedApplication{
        Platform::Application::slot(), application};
    std::shared_ptr<testing_support::TestPluginHost> host =
        std::make_shared<testing_support::TestPluginHost>();
    // The harness is given the same plugin object, so state read through this pointer is the state
    // of the calls started through the harness.
    std::shared_ptr<QRLCamera> plugin;
    std::unique_ptr<testing_support::PluginHarness> harness;
};

/// A test with popovers: a display is installed and the device takes the large-screen form.
class QRLCameraPopoverTest : public QRLCameraTest {
  protected:
    // The base constructor has set the phone form and created the plugin by now, so these tests
    // rely on the plugin looking up the device form and the display when a call comes in.
    QRLCameraPopoverTest() {
        Platform::Device::setCurrentUserInterfaceIdiom(Platform::Device::Pad);
    }
    std::shared_ptr<Platform::Testing::RecordingPopoverDisplay> display =
        std::make_shared<Platform::Testing::RecordingPopoverDisplay>();
    Platform::ScopedService<Platform::PopoverDisplay> installedDisplay{
        Platform::PopoverDisplay::slot(), display};
};

// A photo counts as reworked when width and height are both given or when correction is asked for.
// Without that it is written at full quality whatever quality was sent.
TEST_F(QRLCameraTest, EncodingFollowsQualityOnlyWhenThePhotoIsReworkedAndScalesOnlyToAFullTarget) {
    const Image original = photo(40, 30);
    struct Case {
        const char* name;
        QRLValue arguments;
        double quality;
        Platform::ImageSize size;
    };
    // A width alone does not rework the photo, so quality 30 is ignored and 1.0 used. A height of
    // −1 does, giving 0.3, but is no target to scale to. A 20 × 20 target scales 40 × 30 by
    // min(20/40, 20/30) = 0.5 to 20 × 15. With no quality sent, a reworked photo gets 0.5. In the
    // last row the texts are not numbers for quality, and there is no height, so nothing is
    // reworked.
    const Case cases[] = {
        {"no arguments", QRLValue::array(), 1.0, {40, 30}},
        {"width without height", args({{0, 30}, {3, 20}}), 1.0, {40, 30}},
        {"height not positive", args({{0, 30}, {3, 100}, {4, -1}}), 0.3, {40, 30}},
        {"full target", args({{0, 30}, {3, 20}, {4, 20}}), 0.3, {20, 15}},
        {"target too large to draw", args({{3, 1e9}, {4, 1e9}}), 0.5, {40, 30}},
        {"correction", args({{0, 70}, {8, true}}), 0.7, {40, 30}},
        {"odd kinds take defaults",
         args({{0, "high"}, {1, QRLValue::object()}, {3, "20"}}),
         1.0,
         {40, 30}},
    };
    // Answers pile up over the whole test, so each round waits for one more than the last.
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = take(c.arguments, c.name);
        picker->finish(photoInfo(original));
        const auto result = waitForResult(++answered);
        EXPECT_EQ(result.callbackId, c.name);
        const auto bytes = answeredBytes(result);
        const auto decoded = Image::imageWithData(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), c.size);
        // Bytes can be compared just when the size is unchanged, since the reference is encoded
        // from the unscaled original. For a scaled photo the size is the check.
        if (c.size == original.size()) {
            EXPECT_EQ(bytes, *original.jpegRepresentation(c.quality));
        }
        // The call must leave neither a pending operation nor a picker behind, or the next round
        // would be refused.
        EXPECT_FALSE(plugin->hasPendingOperation());
        EXPECT_FALSE(plugin->pickerController());
    }
}

// Covers destinations 0, 1 and 2 in turn, with JPEG and PNG where the encoding matters.
TEST_F(QRLCameraTest, DestinationsAnswerTextAFileOnTheFirstFreeNumberOrTheLibraryURL) {
    const Image original = photo();
    // Takes the numbers 001 and 002 beforehand, so the first free JPEG name is 003.
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_001.jpg", {1});
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_002.jpg", {2});

    take(args({{1, 1}}))->finish(photoInfo(original));
    auto result = waitForResult(1);
    EXPECT_EQ(
        result.message,
        QRLValue(Platform::URL::fileURLWithPath(tmp() + "/qrl_photo_003.jpg").absoluteString()));
    EXPECT_EQ(answeredBytes(result), *original.jpegRepresentation(1.0));

    // The numbers are counted for each extension: 001.png is free although 001.jpg to 003.jpg
    // exist by now.
    take(args({{1, 1}, {5, 1}}))->finish(photoInfo(original));
    result = waitForResult(2);
    EXPECT_EQ(
        result.message,
        QRLValue(Platform::URL::fileURLWithPath(tmp() + "/qrl_photo_001.png").absoluteString()));
    EXPECT_EQ(answeredBytes(result), *original.pngRepresentation());

    take(args({{1, 0}, {5, 1}}))->finish(photoInfo(original));
    EXPECT_EQ(answeredBytes(waitForResult(3)), *original.pngRepresentation());

    // For the library destination the answer is the URL that the picker reported; no bytes are
    // encoded or written for it.
    auto libraryPhoto = photoInfo(original);
    libraryPhoto.referenceURL = "assets-library://asset/asset.JPG?id=7&ext=JPG";
    take(args({{1, 2}, {2, 0}}))->finish(libraryPhoto);
    result = waitForResult(4);
    EXPECT_EQ(result.status, kOK);
    EXPECT_EQ(result.message, QRLValue(*libraryPhoto.referenceURL));

    // A photo just taken is not in the library yet.
    take(args({{1, 2}}))->finish(cameraInfo(original));
    result = waitForResult(5);
    EXPECT_EQ(result.status, kOK);
    // The call succeeds but there is no URL to hand over, so a caller has to expect an OK without
    // a message.
    EXPECT_FALSE(result.message);
}

TEST_F(QRLCameraTest, TheEditedImageIsTakenOnlyWhenEditingWasAllowed) {
    auto info = photoInfo(photo(40, 30));
    // The edited picture has another size than the original, so the size of the answer shows which
    // of the two was used.
    info.editedImage = photo(16, 16);
    take(args({{1, 0}, {7, true}}))->finish(info);
    EXPECT_EQ(Image::imageWithData(answeredBytes(waitForResult(1)))->size(),
              (Platform::ImageSize{16, 16}));
    // The same info with an edited image in it is sent again; with editing switched off the plugin
    // must pass it over.
    take(args({{1, 0}, {7, false}}))->finish(info);
    EXPECT_EQ(Image::imageWithData(answeredBytes(waitForResult(2)))->size(),
              (Platform::ImageSize{40, 30}));
}

TEST_F(QRLCameraTest, TheOlderCallbackIsHandledAsAnUneditedPhoto) {
    // This callback hands over an image and nothing else: no media type, no metadata and no edited
    // version.
    take(args({{1, 0}}))->finishWithImage(photo(24, 12));
    EXPECT_EQ(Image::imageWithData(answeredBytes(waitForResult(1)))->size(),
              (Platform::ImageSize{24, 12}));
}

// First checks how the picker is set up for each pair of source and media type, then that a
// video's URL is the answer for every destination.
TEST_F(QRLCameraTest, PickerMediaTypesFollowTheSourceAndAVideoAnswersItsURLWhateverTheDestination) {
    using Types = std::vector<std::string>;
    struct Case {
        long source;
        int mediaType;
        Types expected;
    };
    const Types all = {Platform::kUTTypeImage, Platform::kUTTypeMovie};
    // The camera source offers images even if videos or both are asked for. The library sources 0
    // and 2 give both kinds for 2 and movies for 1, while 0 and the unknown 7 fall back to images.
    const Case cases[] = {
        {1, 2, {Platform::kUTTypeImage}},
        {1, 1, {Platform::kUTTypeImage}},
        {0, 2, all},
        {2, 2, all},
        {0, 1, {Platform::kUTTypeMovie}},
        {0, 0, {Platform::kUTTypeImage}},
        {0, 7, {Platform::kUTTypeImage}},
    };
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << "/" << c.mediaType);
        auto picker = take(args({{1, 0}, {2, c.source}, {6, c.mediaType}, {11, 1}}));
        EXPECT_EQ(picker->mediaTypes(), c.expected);
        EXPECT_EQ(picker->sourceType(), c.source);
        // The device argument is sent in every round, but it has a meaning for the camera source
        // alone.
        if (c.source == 1) {
            EXPECT_EQ(picker->cameraDevice(), 1);
        }
        // Ends the call so that the next round is not refused as a second open one.
        picker->cancel();
        waitForResult(++answered);
    }
    ImagePickerInfo video;
    video.mediaType = Platform::kUTTypeMovie;
    video.mediaURL = "file://" + tmp() + "/5A1B.MOV";
    // 9 is no destination at all. It still gives an OK, because for a video the destination is not
    // looked at.
    for (const int destination : {0, 1, 2, 9}) {
        take(args({{1, destination}, {2, 0}, {6, 2}}))->finish(video);
        const auto result = waitForResult(++answered);
        EXPECT_EQ(result.status, kOK);
        EXPECT_EQ(result.message, QRLValue(*video.mediaURL));
    }
}

// The title depends on the media types, not on the source: both pickers here use source 0, and the
// one that also offers images keeps an empty title.
TEST_F(QRLCameraTest, AScreenOfAVideoOnlyPickerIsTitledVideos) {
    auto picker = take(args({{2, 0}, {6, 1}}));
    EXPECT_EQ(picker->showScreen()->title(), "Videos");
    picker->cancel();
    waitForResult(1);
    picker = take(args({{2, 0}, {6, 2}}));
    EXPECT_EQ(picker->showScreen()->title(), "");
}

TEST_F(QRLCameraTest, AnUnavailableSourceAnswersAtOnceAndShowsNothing) {
    // Source 1 is the default, so the call below with no arguments at all asks for exactly this
    // one.
    pickers->setAvailable(1, false);
    harness->start("takePicture", "cb", QRLValue::array());
    const auto result = waitForResult(1);
    EXPECT_EQ(result.status, kError);
    EXPECT_EQ(result.message, QRLValue("No camera available"));
    EXPECT_EQ(log.count("Camera.getPicture: source type 1 not available."), 1u);
    // Not just hidden: no picker may have been created, and the call must not stay pending, as
    // there is nothing on screen that could end it.
    EXPECT_TRUE(pickers->pickers().empty());
    EXPECT_FALSE(plugin->hasPendingOperation());
    // A source type that is no source at all is logged as the number it was sent as.
    harness->start("takePicture", "odd", args({{2, -1}}));
    EXPECT_EQ(waitForResult(2).message, QRLValue("No camera available"));
    // The −1 is printed as an unsigned 64-bit number, 2^64 − 1 = 18446744073709551615. The answer
    // to the page is the same text as for a missing camera.
    EXPECT_EQ(log.count("Camera.getPicture: source type 18446744073709551615 not available."), 1u);
}

// Cancelling can mean two things, and the message is chosen by the photo library status, even when
// the picker was showing the camera.
TEST_F(QRLCameraTest, CancelAnswersByTheLibraryAccessForEverySource) {
    struct Case {
        long source;
        int libraryStatus;
        const char* message;
    };
    // Status 3 gives "no image selected"; 2 and 0 give "has no access to assets". Each message is
    // tried with a library source and with the camera source.
    const Case cases[] = {
        {0, 3, "no image selected"},
        {1, 3, "no image selected"},
        {0, 2, "has no access to assets"},
        {1, 0, "has no access to assets"},
    };
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        library->setAuthorizationStatus(c.libraryStatus);
        auto picker = take(args({{2, c.source}}));
        EXPECT_TRUE(shownModally(picker));
        // Cancelling starts the closing of the picker. The rest happens on later turns, so the
        // number of answers must not have changed on return.
        picker->cancel();
        // The answer waits for the picker to be gone.
        EXPECT_EQ(resultCount(), answered);
        const auto result = waitForResult(++answered);
        EXPECT_EQ(result.status, kError);
        EXPECT_EQ(result.message, QRLValue(c.message));
        EXPECT_FALSE(shownModally(picker));
        EXPECT_FALSE(plugin->hasPendingOperation());
    }
}

// When access to the camera is refused the picker still comes up and an alert lies over it.
// Whichever button is pressed, the picker closes and the call ends with an error.
TEST_F(QRLCameraTest, DeniedCameraShowsTheAlertOverThePickerAndAnyButtonEndsTheCall) {
    struct Case {
        int status;
        bool settingsPage;
        long button;
    };
    // Without a settings page the alert has the OK button alone, so button 1 is tried just where
    // "Settings" exists. The statuses 1 and 2 both bring the alert.
    const Case cases[] = {{2, false, 0}, {1, true, 0}, {2, true, 1}};
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << c.settingsPage << c.button);
        pickers->setCameraAuthorizationStatus(c.status);
        application->hasSettingsPage = c.settingsPage;
        // Set back in each round because the count is compared for one round at a time.
        application->settingsOpened = 0;
        auto picker = take(QRLValue::array());
        EXPECT_TRUE(shownModally(picker));
        ASSERT_FALSE(host->presenter->alerts().empty());
        // Alerts of earlier rounds stay in the presenter's list, so the newest is taken from the
        // back.
        const auto alert = host->presenter->alerts().back();
        EXPECT_EQ(alert->title(), "Snapshots");
        EXPECT_EQ(alert->message(), kAlertMessage);
        const std::vector<std::string> buttons = c.settingsPage
                                                     ? std::vector<std::string>{"OK", "Settings"}
                                                     : std::vector<std::string>{"OK"};
        EXPECT_EQ(alert->buttonTitles(), buttons);
        // The button press is what ends the call; until then the picker stays open under the
        // alert.
        alert->dismissWithClickedButtonIndex(c.button);
        EXPECT_EQ(application->settingsOpened, c.button == 1 ? 1 : 0);
        const auto result = waitForResult(++answered);
        EXPECT_EQ(result.message, QRLValue("has no access to camera"));
        EXPECT_FALSE(shownModally(picker));
        EXPECT_FALSE(plugin->pickerController());
    }
    // Permission the platform cannot report, or a library source, shows no alert.
    pickers->setCameraAuthorizationStatus(std::nullopt);
    // The number of alerts so far. The two calls below are cancelled as usual and must not add to
    // it.
    const auto alerts = host->presenter->alerts().size();
    take(QRLValue::array())->cancel();
    waitForResult(++answered);
    // A refused camera is of no concern to a library source, so the call that follows runs without
    // an alert.
    pickers->setCameraAuthorizationStatus(2);
    take(args({{2, 0}}))->cancel();
    waitForResult(++answered);
    EXPECT_EQ(host->presenter->alerts().size(), alerts);
}

// One call at a time is allowed. The refusal must touch neither the open picker nor the callback
// of the first call.
TEST_F(QRLCameraTest, ASecondCallWhileOneIsOpenIsRefusedAndTheFirstStillAnswers) {
    auto first = take(args({{1, 0}}), "first");
    harness->start("takePicture", "second", QRLValue::array());
    // The second call is answered first, since the first one is still waiting for its picker. The
    // callback ids tell them apart.
    const auto refused = waitForResult(1);
    EXPECT_EQ(refused.callbackId, "second");
    EXPECT_EQ(refused.status, kError);
    // The refused call must not have created a picker of its own.
    EXPECT_EQ(pickers->pickers().size(), 1u);
    first->finish(photoInfo(photo()));
    const auto answered = waitForResult(2);
    EXPECT_EQ(answered.callbackId, "first");
    EXPECT_EQ(answered.status, kOK);
}

// Odd numbers do not stop the picker from coming up; they are found when the photo is to be
// written, and the error goes out after the picker has closed.
TEST_F(QRLCameraTest, BadEncodingOrDestinationAnswersAnErrorOnceThePickerClosed) {
    auto picker = take(args({{1, 0}, {5, 4}}));
    picker->finish(photoInfo(photo()));
    auto result = waitForResult(1);
    EXPECT_EQ(result.status, kError);
    // Just the part with the number is looked for, so the wording around it can change.
    EXPECT_NE(result.message->get<std::string>().find("encoding type 4"), std::string::npos);
    EXPECT_FALSE(shownModally(picker));

    take(args({{1, 3}}))->finish(photoInfo(photo()));
    result = waitForResult(2);
    EXPECT_EQ(result.status, kError);
    EXPECT_NE(result.message->get<std::string>().find("destination type 3"), std::string::npos);

    // The library URL needs no encoding, so an odd encoding does not stand in its way.
    auto libraryPhoto = photoInfo(photo());
    libraryPhoto.referenceURL = "assets-library://asset/asset.JPG?id=1&ext=JPG";
    // The same encoding 4 that failed above is accepted here, because the answer is the library's
    // own URL and nothing is encoded.
    take(args({{1, 2}, {2, 0}, {5, 4}}))->finish(libraryPhoto);
    EXPECT_EQ(waitForResult(3).message, QRLValue(*libraryPhoto.referenceURL));
}

TEST_F(QRLCameraTest, AlbumSavesKeepTheReworkedPhotoAndTheLibraryURLSavesNothing) {
    // The photo is scaled by 0.5 to 20 × 15 for the answer, and the album has to receive that
    // version and not the 40 × 30 original.
    take(args({{1, 0}, {3, 20}, {4, 20}, {9, true}}))->finish(photoInfo(photo(40, 30)));
    waitForResult(1);
    // Saving runs apart from the answer and may finish after it, so it gets a wait of its own.
    ASSERT_TRUE(runUntil([&] { return library->saves().size() == 1; }));
    EXPECT_EQ(Image::imageWithData(library->saves()[0].bytes)->size(),
              (Platform::ImageSize{20, 15}));
    auto libraryPhoto = photoInfo(photo());
    libraryPhoto.referenceURL = "assets-library://asset/asset.JPG?id=1&ext=JPG";
    // The save flag is set, yet the photo already lies in the library and is answered by its URL,
    // so the count stays at one.
    take(args({{1, 2}, {2, 0}, {9, true}}))->finish(libraryPhoto);
    waitForResult(2);
    EXPECT_EQ(library->saves().size(), 1u);
}

TEST_F(QRLCameraTest, AFailedWriteAnswersIOErrorWithTheReason) {
    // The temporary folder is replaced by a plain file of the same name, so no photo can be
    // written below that path.
    fs::remove_all(tmp());
    std::ofstream(tmp()) << "a file where the folder was";
    take(args({{1, 1}}))->finish(photoInfo(photo()));
    const auto result = waitForResult(1);
    EXPECT_EQ(result.status, kIOError);
    ASSERT_TRUE(result.message && result.message->is_string());
    EXPECT_FALSE(result.message->get<std::string>().empty());
    // The failed write must leave whatever stood in its way as it was.
    EXPECT_EQ(testing_support::readFile(tmp()), "a file where the folder was");
}

// The location path: a camera photo of an application that tags photos waits for one fix.
class QRLCameraLocationTest : public QRLCameraTest {
  protected:
    // The setting is the text "TRUE" and not a boolean. The plugin is already created here, so it
    // has to read the setting at the time of the call.
    QRLCameraLocationTest() {
        harness->delegate().setSettings(QRLValue{{"camerausesgeolocation", "TRUE"}});
    }
    /// Takes a camera photo and waits until the plugin asked for a position.
    void takeTaggedPhoto(const QRLValue& arguments) {
        // The photo carries camera metadata. The arguments have to ask for a rework and leave the
        // source at the camera, or the wait below runs out.
        take(arguments)->finish(cameraInfo(photo()));
        // A location manager exists while the plugin waits for a fix, so its presence marks the
        // moment from which a test may deliver a position or a failure.
        ASSERT_TRUE(runUntil([&] { return plugin->locationManager() != nullptr; }));
        // The answer is held back until the position question is settled one way or the other.
        EXPECT_EQ(resultCount(), 0u);
    }
    QRLValue answeredProperties() {
        // Reads the tags back from the bytes that were answered, so the tests see what was really
        // written into the photo. Bytes without properties give an empty object, which keeps the
        // lookups valid.
        const auto props =
            Platform::ImageProperties::propertiesOfData(answeredBytes(waitForResult(1)));
        return props.value_or(QRLValue::object());
    }
};

// Follows one tagged photo through to both ends, the answer to the page and the album.
TEST_F(QRLCameraLocationTest, AFixTagsThePhotoInUTCKeepsItsExifAndSavesItOnceWithLocation) {
    takeTaggedPhoto(args({{1, 0}, {3, 30}, {4, 30}, {9, true}}));
    // South and west are negative; the tags store the size of the number and put the sign into the
    // letters S and W. The time 1766052733.25 is 2025-12-18 10:12:13.25 in UTC.
    auto fix = ScriptedLocationProvider::makeLocation(-33.8568, -151.2153, 1766052733.25);
    // A height that is not a number has to be left out of the tags altogether.
    fix.altitude = NAN;
    location->deliver(fix);
    const auto props = answeredProperties();
    const auto& gps = props["{GPS}"];
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_EQ(gps["LongitudeRef"], "W");
    EXPECT_NEAR(gps["Latitude"].get<double>(), 33.8568, 1e-4);
    EXPECT_NEAR(gps["Longitude"].get<double>(), 151.2153, 1e-4);
    EXPECT_FALSE(gps.contains("Altitude"));
    EXPECT_EQ(gps["DateStamp"], "2025:12:18");
    // Compares the first 11 characters, "10:12:13.25", and leaves the number of further digits
    // open.
    EXPECT_EQ(gps["TimeStamp"].get<std::string>().substr(0, 11), "10:12:13.25");
    // The capture time stays the camera's own; the time of the fix goes into the GPS tags alone.
    EXPECT_EQ(props["{Exif}"]["DateTimeOriginal"], "2026:12:18 10:11:12");
    EXPECT_FALSE(plugin->locationManager());
    ASSERT_TRUE(runUntil([&] { return !library->saves().empty(); }));
    // Exactly one save: the album must not get one copy before the fix and another after it.
    EXPECT_EQ(library->saves().size(), 1u);
    EXPECT_EQ(library->saves()[0].metadata["{GPS}"]["LatitudeRef"], "S");
}

// Tests the conversion by itself, with the positive signs and the negative height that the test
// above does not cover.
TEST_F(QRLCameraLocationTest, GpsDictionaryTable) {
    auto fix = ScriptedLocationProvider::makeLocation(52.5, 13.25, 0.5);
    fix.altitude = -7.5;
    const auto gps = QRLCamera::gpsDictionary(fix);
    EXPECT_EQ(gps["LatitudeRef"], "N");
    EXPECT_EQ(gps["LongitudeRef"], "E");
    // Heights below sea level are stored as a positive number with the reference "1", so −7.5
    // becomes "1" and 7.5.
    EXPECT_EQ(gps["AltitudeRef"], "1");
    EXPECT_EQ(gps["Altitude"].get<double>(), 7.5);
    // Half a second after the epoch shows both the zero padding and the six digits of the
    // fraction.
    EXPECT_EQ(gps["TimeStamp"], "00:00:00.500000");
    EXPECT_EQ(gps["DateStamp"], "1970:01:01");
}

TEST_F(QRLCameraLocationTest, ALocationFailureSendsThePhotoWithoutPosition) {
    // Correction is switched on because a photo that is not reworked is sent without asking for a
    // position.
    takeTaggedPhoto(args({{1, 0}, {8, true}}));
    location->fail(
        Platform::PlatformError(Platform::kCLErrorDomain, Platform::kCLErrorDenied, "denied"));
    // A missing position is no error for the page: the photo still arrives with status OK, just
    // without the GPS tags.
    EXPECT_FALSE(answeredProperties().contains("{GPS}"));
}

TEST_F(QRLCameraLocationTest, AProviderThatNeverReportsGivesUpAfterThirtySeconds) {
    takeTaggedPhoto(args({{1, 0}, {8, true}}));
    // Moves the manual queue's clock, so the test does not really wait. At 29 seconds the limit
    // has not been reached and there must be no answer.
    queue->advance(29);
    queue->runUntilIdle();
    EXPECT_EQ(resultCount(), 0u);
    // 29 + 1.5 = 30.5 seconds, just past the limit of 30.
    queue->advance(1.5);
    const auto props = answeredProperties();
    EXPECT_FALSE(props.contains("{GPS}"));
    // Giving up must also stop the updates, or the provider would go on working for a call that
    // has been answered.
    EXPECT_EQ(location->startedManagers(), 0u);
}

TEST_F(QRLCameraLocationTest, WithoutAProviderThePhotoGoesOutAtOnce) {
    // Empties the provider slot for this test, over the scripted provider of the fixture. With
    // nobody to ask, the photo goes out without the 30 second wait; the clock is not moved here.
    Platform::ScopedService<Platform::LocationProvider> none{Platform::LocationProvider::slot(),
                                                             nullptr};
    take(args({{1, 0}, {8, true}}))->finish(cameraInfo(photo()));
    EXPECT_FALSE(answeredProperties().contains("{GPS}"));
}

// Two photos that must not lead to a question for the position: one from the camera without a
// rework, and one that is reworked but comes from a library source.
TEST_F(QRLCameraLocationTest, LibraryPhotosAndUnreworkedPhotosAreNotTagged) {
    take(args({{1, 0}}))->finish(cameraInfo(photo()));  // quality 1.0, no rework
    EXPECT_EQ(waitForResult(1).status, kOK);
    take(args({{1, 0}, {2, 0}, {8, true}}))->finish(photoInfo(photo()));
    EXPECT_EQ(waitForResult(2).status, kOK);
    // Looks at the provider itself, so a manager that was started and left running would be
    // noticed even though both answers came.
    EXPECT_EQ(location->liveManagers(), 0u);
}

TEST_F(QRLCameraLocationTest, TheFixedPositionOfTheCommandLineTagsThePhoto) {
    // The text holds latitude, longitude and height in this order, with all three negative here so
    // that each reference tag has to change.
    const auto position = Platform::FixedLocationProvider::parse("-12.5,-45.25,-3");
    ASSERT_TRUE(position);
    Platform::ScopedService<Platform::LocationProvider> fixed{
        Platform::LocationProvider::slot(),
        std::make_shared<Platform::FixedLocationProvider>(*position)};
    take(args({{1, 0}, {8, true}}))->finish(cameraInfo(photo()));
    const auto gps = answeredProperties()["{GPS}"];
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_NEAR(gps["Latitude"].get<double>(), 12.5, 1e-4);
    EXPECT_EQ(gps["LongitudeRef"], "W");
    EXPECT_NEAR(gps["Longitude"].get<double>(), 45.25, 1e-4);
    // Read back from the photo the reference is the number 1, while gpsDictionary gives it as the
    // text "1".
    EXPECT_EQ(gps["AltitudeRef"], 1);
    EXPECT_NEAR(gps["Altitude"].get<double>(), 3, 1e-4);
}

TEST(PopoverPosition, ArrowDirectionsPlaceThePopoverBesideTheAnchor) {
    using Platform::PopoverPosition;
    // The number says where the arrow points, so the popover lies on the opposite side of its tip:
    // 1 is an arrow pointing up, with the popover below the anchor. 15 has all four bits set and
    // settles on below.
    const std::pair<unsigned long, PopoverPosition> cases[] = {
        {1, PopoverPosition::below}, {2, PopoverPosition::above},  {4, PopoverPosition::right},
        {8, PopoverPosition::left},  {15, PopoverPosition::below},
    };
    for (const auto& [arrows, position] : cases)
        EXPECT_EQ(Platform::popoverPositionForArrowDirections(arrows), position) << arrows;
}

TEST_F(QRLCameraPopoverTest, LibrarySourcesShowInAPopoverThePageCanPlaceAndMove) {
    struct Case {
        QRLValue options;
        Platform::Rect rect;
        unsigned long arrows;
    };
    // Missing parts come from the default rectangle 0, 32, 320, 480. A number sent as text is
    // accepted, so "7" becomes 7. For the arrow a single direction such as 8 is kept; 3, 0 and −1
    // are not single directions and become 15, any side.
    const Case cases[] = {
        {nullptr, {0, 32, 320, 480}, 15},
        {QRLValue{{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}, {"arrowDir", 3}},
         {10, 20, 30, 40},
         15},
        {QRLValue{{"arrowDir", 8}}, {0, 32, 320, 480}, 8},
        {QRLValue{{"arrowDir", 0}}, {0, 32, 320, 480}, 15},
        {QRLValue{{"arrowDir", -1}, {"x", "7"}}, {7, 32, 320, 480}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        // Counted before each call, as the first loop runs with no picker open and must not cause
        // a popover to be shown.
        const auto shows = display->shows().size();
        harness->start("repositionPopover", "", QRLValue::array({c.options}));
        EXPECT_EQ(display->shows().size(), shows);  // no picker yet: nothing to move
    }
    // Giving just x moves that one value and keeps the other three defaults.
    auto picker = take(args({{2, 0}, {10, QRLValue{{"x", 5}}}}));
    EXPECT_FALSE(shownModally(picker));
    ASSERT_EQ(display->shows().size(), 1u);
    EXPECT_EQ(display->shows()[0].rect, (Platform::Rect{5, 32, 320, 480}));
    EXPECT_EQ(display->shownPopover()->contentViewController(), picker);
    // Each move starts again from the defaults and not from the last position: after the second
    // case the third is back at 0, 32, 320, 480.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        harness->start("repositionPopover", "", QRLValue::array({c.options}));
        EXPECT_EQ(display->shows().back().rect, c.rect);
        EXPECT_EQ(display->shows().back().arrowDirections, c.arrows);
    }
    // Moving the popover is not an answer; the takePicture call is still open.
    EXPECT_EQ(resultCount(), 0u);
    picker->finish(photoInfo(photo()));
    EXPECT_EQ(waitForResult(1).status, kOK);
    // Finishing the picker has to take the popover down as well.
    EXPECT_FALSE(display->shownPopover());
}

TEST_F(QRLCameraPopoverTest, DismissedByTheUserAnswersNoImageSelected) {
    take(args({{2, 2}}));
    // Closes the popover from outside, without the picker's own cancel callback, so the plugin has
    // to notice this way of ending too.
    ASSERT_TRUE(display->dismissByUser());
    const auto result = waitForResult(1);
    EXPECT_EQ(result.message, QRLValue("no image selected"));
    EXPECT_FALSE(plugin->hasPendingOperation());
    // If the picker were kept, the following call would be refused as a second open one.
    EXPECT_FALSE(plugin->pickerController());
    // The next call is not refused.
    take(args({{2, 2}}))->cancel();
    EXPECT_EQ(waitForResult(2).message, QRLValue("no image selected"));
}

// A popover needs both a library source and the large-screen form. The camera lacks the first, the
// phone lacks the second.
TEST_F(QRLCameraPopoverTest, TheCameraAndTheSmallScreenFormArePresentedModally) {
    auto camera = take(QRLValue::array());
    EXPECT_TRUE(shownModally(camera));
    EXPECT_TRUE(display->shows().empty());
    camera->cancel();
    waitForResult(1);
    // Switched in the middle of the test, with the popover display still installed, so the device
    // form alone decides the second call.
    Platform::Device::setCurrentUserInterfaceIdiom(Platform::Device::Phone);
    auto library = take(args({{2, 0}}));
    EXPECT_TRUE(shownModally(library));
    EXPECT_TRUE(display->shows().empty());
}

// Walks through a call one turn at a time to fix when it counts as pending: until the picker is
// up, and not while the user is choosing.
TEST_F(QRLCameraTest, PendingLastsUntilThePickerIsOnScreenAndAgainUntilTheAnswer) {
    harness->start("takePicture", "cb", args({{1, 0}}));
    EXPECT_TRUE(plugin->hasPendingOperation());
    // The background check hands the presentation to the main queue.
    for (int i = 0; i < 10000 && queue->pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runs a single turn, the one that presents the picker, and stops before the turn that reports
    // it as shown. runUntilIdle would skip the state checked next.
    ASSERT_TRUE(queue->runOne());
    ASSERT_TRUE(pickers->lastPicker());
    EXPECT_TRUE(plugin->hasPendingOperation());  // presented, not yet on screen
    queue->runUntilIdle();
    EXPECT_FALSE(plugin->hasPendingOperation());
    pickers->lastPicker()->finish(photoInfo(photo()));
    EXPECT_EQ(waitForResult(1).status, kOK);
    // Once the answer is out nothing may be left pending.
    EXPECT_FALSE(plugin->hasPendingOperation());
}

TEST_F(QRLCameraTest, CleanupRemovesOnlyPhotoFilesAndFollowsNoLink) {
    Platform::Testing::TemporaryDirectory outside;
    // A file with a matching name behind the links: it would be lost if the cleanup went through
    // either of them.
    PhotoLibraryFixtures::writeFile(outside.path() + "/qrl_photo_009.jpg", {9});
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_001.jpg", {1});
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_002.png", {2});
    PhotoLibraryFixtures::writeFile(tmp() + "/other.jpg", {3});
    // Matches by name but lies in a folder that does not, so it stays: the cleanup looks at the
    // names directly inside the temporary folder.
    PhotoLibraryFixtures::writeFile(tmp() + "/keep/qrl_photo_003.jpg", {4});
    // The link itself has a matching name and is to be removed as a link, while the folder it
    // leads to is left alone.
    fs::create_directory_symlink(outside.path(), tmp() + "/qrl_photo_link");
    fs::create_directory_symlink(outside.path(), tmp() + "/linked");

    const auto result = harness->call("cleanup");
    EXPECT_EQ(result.status, kOK);
    EXPECT_FALSE(result.message);
    EXPECT_FALSE(fs::exists(tmp() + "/qrl_photo_001.jpg"));
    EXPECT_FALSE(fs::exists(tmp() + "/qrl_photo_002.png"));
    // symlink_status looks at the link and not at its target. A plain exists() follows the link
    // and would give an answer about the folder outside.
    EXPECT_FALSE(fs::symlink_status(tmp() + "/qrl_photo_link").type() == fs::file_type::symlink);
    EXPECT_TRUE(fs::exists(tmp() + "/other.jpg"));
    EXPECT_TRUE(fs::exists(tmp() + "/keep/qrl_photo_003.jpg"));
    EXPECT_TRUE(fs::exists(outside.path() + "/qrl_photo_009.jpg"));
}

TEST_F(QRLCameraTest, CleanupReportsAFileItCouldNotRemoveAndGoesOn) {
    // Root is not held back by file permissions, so the locked folder below would be deleted after
    // all. In that case the test runs again as an unprivileged user and passes on that run's
    // outcome.
    if (testing_support::shouldRerunAsNobody()) {
        EXPECT_EQ(testing_support::rerunAsNobody(), 0);
        return;
    }
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_001.jpg", {1});
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_locked/inner.jpg", {2});
    PhotoLibraryFixtures::writeFile(tmp() + "/qrl_photo_003.jpg", {3});
    // Without write permission on the folder the file inside cannot be removed, and a folder that
    // is not empty cannot be removed either.
    fs::permissions(tmp() + "/qrl_photo_locked", fs::perms::owner_read | fs::perms::owner_exec);

    const auto result = harness->call("cleanup");
    // Given back before the checks, so that the sandbox can be cleared away even if one of them
    // fails.
    fs::permissions(tmp() + "/qrl_photo_locked", fs::perms::owner_all);
    EXPECT_EQ(result.status, kIOError);
    EXPECT_EQ(result.message, QRLValue("One or more files failed to be deleted."));
    // The page gets one general message; the log names the path, once for the one entry that
    // failed.
    EXPECT_EQ(log.countContaining("Failed to delete: " + tmp() + "/qrl_photo_locked (error: "), 1u);
    // The two ordinary files must both be gone, whatever order the folder was read in, so a
    // failure may not end the loop.
    EXPECT_FALSE(fs::exists(tmp() + "/qrl_photo_001.jpg"));
    EXPECT_FALSE(fs::exists(tmp() + "/qrl_photo_003.jpg"));
}

}  // namespace
