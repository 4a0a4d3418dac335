// Photo and movie capture over the scripted camera screen: what each capture asks the screen
// for, every answer it gives (with its log line), the album save, the numbered photo files and
// one screen at a time.
#include <gtest/gtest.h>

#include "Platform/Foundation/FileReader.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/ScriptedImagePicker.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "support/FileContents.h"
#include "tests/Plugins/media-capture/QRLCaptureTestSupport.h"

namespace {

using Platform::ImagePickerInfo;
using Platform::Testing::ScriptedImagePickerController;
using Status = QRLResultStatus;
using testing_support::writeFile;

constexpr long kCamera = Platform::UIImagePickerControllerSourceTypeCamera;

// All pixels get the same value, so the tests tell pictures apart by size alone: a 6 by 4 original
// against a 2 by 2 edited image, for example.
Platform::Image solidImage(int width, int height) {
    auto bitmap = Platform::ImageBitmap::allocate(width, height);
    for (int i = 0; i < width * height; ++i) bitmap->data()[i] = 0xff3366ccu;
    return *Platform::Image::imageWithBitmap(std::move(*bitmap));
}

// Leaves editedImage unset; a test that wants the screen to report one adds it to the returned
// info.
ImagePickerInfo photoInfo(const Platform::Image& image) {
    ImagePickerInfo info;
    info.mediaType = Platform::kUTTypeImage;
    info.originalImage = image;
    return info;
}

// The URL is passed on exactly as given, so a test can report a missing one (nullopt), a path with
// no file behind it, or a scheme other than file.
ImagePickerInfo movieInfo(const std::optional<std::string>& url) {
    ImagePickerInfo info;
    info.mediaType = Platform::kUTTypeMovie;
    info.mediaURL = url;
    return info;
}

// Each test gets its own scripted camera screen and photo library, installed in the service slots
// for as long as the fixture lives. A test starts a capture with open(), plays the user through
// the returned picker, runs the queue, and then reads the answer by its callback id.
class CaptureCameraTest : public capture_test::CaptureFixture {
  protected:
    /// Starts `action` under `callbackId` and gives the screen it brought up (null: none).
    std::shared_ptr<ScriptedImagePickerController> open(const std::string& action,
                                                        const std::string& callbackId,
                                                        QRLValue options = QRLValue::object()) {
        // The number of pickers made so far tells a new screen from an old one. Without it, a
        // refused capture would return the picker of an earlier capture, because lastPicker()
        // knows nothing of this call.
        const auto before = pickers->pickers().size();
        // The options become the single element of the argument list, so passing nullptr sends
        // [null] rather than an empty list.
        harness.start(action, callbackId, QRLValue::array({std::move(options)}));
        // Work the action leaves on the queue has to run before the counts are compared, or a
        // screen opened from there would be missed.
        queue->runUntilIdle();
        if (pickers->pickers().size() == before) return nullptr;
        return pickers->lastPicker();
    }
    // Compares identity, not kind. A null picker would equal an empty presentedViewController(),
    // so callers assert that open() gave a screen before asking.
    bool onScreen(const std::shared_ptr<ScriptedImagePickerController>& picker) const {
        return host->viewController()->presentedViewController() == picker;
    }
    /// The single answer of `id` (a test failure when there is not exactly one).
    testing_support::RecordedResult only(const std::string& id) const {
        // A wrong count is recorded as a failure without ending the test, since a function that
        // returns a value cannot use ASSERT. With no result at all a default one is returned,
        // which keeps found[0] from reading an empty vector.
        const auto found = resultsFor(id);
        EXPECT_EQ(found.size(), 1u) << id;
        return found.empty() ? testing_support::RecordedResult{} : found[0];
    }

    // Declared before the slot that takes it: members are initialised in declaration order, and
    // pickerSlot reads this pointer. The library and its slot below depend on the same order.
    std::shared_ptr<Platform::Testing::ScriptedImagePicker> pickers =
        std::make_shared<Platform::Testing::ScriptedImagePicker>();
    Platform::ScopedService<Platform::ImagePickerService> pickerSlot{
        Platform::ImagePickerService::slot(), pickers};
    std::shared_ptr<Platform::Testing::ScriptedPhotoLibrary> library =
        std::make_shared<Platform::Testing::ScriptedPhotoLibrary>();
    Platform::ScopedService<Platform::PhotoLibrary> librarySlot{Platform::PhotoLibrary::slot(),
                                                                library};
};

TEST_F(CaptureCameraTest, APhotoIsSavedToTheAlbumAndWrittenUnderTheNextFreeNumber) {
    withFilePlugin();
    // Occupies number 001, so the new photo must become photo_002.jpg. The text is read again at
    // the end to prove that the existing file was not overwritten.
    writeFile(tmp() + "/photo_001.jpg", "earlier");
    auto picker = open("captureImage", "p1", nullptr);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(onScreen(picker));
    EXPECT_EQ(picker->sourceType(), kCamera);
    EXPECT_FALSE(picker->allowsEditing());
    EXPECT_EQ(picker->mediaTypes(), (std::vector<std::string>{Platform::kUTTypeImage}));
    // Nothing may be answered while the screen is still open; the result belongs to the finish()
    // below.
    EXPECT_TRUE(resultsFor("p1").empty());

    // With editing off, an edited image the screen may report is not the photo.
    auto info = photoInfo(solidImage(6, 4));
    // The two sizes differ on purpose: a width of 6 in the written file and in the album proves
    // that the original was used, where 2 would mean the edited image.
    info.editedImage = solidImage(2, 2);
    picker->finish(info);
    queue->runUntilIdle();

    const auto result = only("p1");
    ASSERT_EQ(result.status, static_cast<int>(Status::OK)) << text(result);
    ASSERT_EQ(result.message->size(), 1u);
    const QRLValue record = result.message->at(0);
    EXPECT_EQ(record["name"], "photo_002.jpg");
    EXPECT_EQ(record["type"], "image/jpeg");
    EXPECT_EQ(record["localURL"], "qrlfile://localhost/temporary/photo_002.jpg");
    // The file is read back from disk, so the reported size is checked against the real bytes and
    // the dimensions come from decoding what was written.
    const auto bytes = *Platform::FileReader::open(tmp() + "/photo_002.jpg")->readAll();
    EXPECT_EQ(record["size"], bytes.size());
    const auto size = Platform::Image::sizeOfData(bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 6);
    EXPECT_EQ(size->height, 4);
    EXPECT_EQ(testing_support::readFile(tmp() + "/photo_001.jpg"), "earlier");

    const auto saves = library->saves();
    ASSERT_EQ(saves.size(), 1u);
    // The album receives the original picture too, which is checked apart from the file because
    // the two are separate outputs.
    EXPECT_EQ(Platform::Image::sizeOfData(saves[0].bytes)->width, 6);

    EXPECT_FALSE(onScreen(picker));
    // The plugin must let go of its controller as well as close the screen; a capture that is
    // still held would make the next one busy.
    EXPECT_FALSE(plugin->pickerController());
}

// Every way the camera screen can end, and what the capture answers.
TEST_F(CaptureCameraTest, EveryEndOfTheScreenGetsItsAnswer) {
    withFilePlugin();
    // Four bytes of text are enough here: the successful movie case only needs a file that exists
    // and is not empty. The empty file next to it covers the opposite case.
    writeFile(tmp() + "/clip.mov", "moov");
    writeFile(tmp() + "/empty.mov", "");
    const std::string clipURL =
        Platform::URL::fileURLWithPath(tmp() + "/clip.mov").absoluteString();
    using End = std::function<void(ScriptedImagePickerController&)>;
    struct Case {
        const char* name;
        const char* action;
        End end;
        Status status;
        std::string message;  // the whole message, or "" for a media record
    };
    const Case cases[] = {
        {"cancel", "captureImage", [](auto& p) { p.cancel(); }, Status::ERROR, R"({"code":3})"},
        {"cancel a movie", "captureVideo", [](auto& p) { p.cancel(); }, Status::ERROR,
         R"({"code":3})"},
        {"no image came back", "captureImage",
         [](auto& p) {
             // The report names an image type but carries no picture. It must give code 0, unlike
             // a cancel, which gives code 3.
             ImagePickerInfo info;
             info.mediaType = Platform::kUTTypeImage;
             p.finish(info);
         },
         Status::ERROR, R"({"code":0})"},
        {"older report with the picture", "captureImage",
         [](auto& p) { p.finishWithImage(solidImage(3, 3)); }, Status::OK, ""},
        {"movie", "captureVideo", [&](auto& p) { p.finish(movieInfo(clipURL)); }, Status::OK, ""},
        {"movie without URL", "captureVideo", [](auto& p) { p.finish(movieInfo(std::nullopt)); },
         Status::ERROR, R"({"code":0})"},
        {"movie file missing", "captureVideo",
         [&](auto& p) {
             // The URL is well formed, but no gone.mov was written, so the failure can only come
             // from looking for the file.
             p.finish(
                 movieInfo(Platform::URL::fileURLWithPath(tmp() + "/gone.mov").absoluteString()));
         },
         Status::ERROR, R"({"code":0})"},
        {"movie file empty", "captureVideo",
         [&](auto& p) {
             p.finish(
                 movieInfo(Platform::URL::fileURLWithPath(tmp() + "/empty.mov").absoluteString()));
         },
         Status::ERROR, R"({"code":0})"},
        {"movie not a file URL", "captureVideo",
         [](auto& p) { p.finish(movieInfo("http://127.0.0.1/clip.mov")); }, Status::ERROR,
         R"({"code":0})"},
    };
    // Movies have to be on offer before the loop, or the captureVideo cases would be refused with
    // code 20 and open no screen.
    pickers->setMediaTypes(kCamera, {Platform::kUTTypeImage, Platform::kUTTypeMovie});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids follow the position in the table: e1 for the first case, e2 for the second. A new id
        // for each case lets only() insist on exactly one answer.
        const std::string id = "e" + std::to_string(++n);
        auto picker = open(c.action, id);
        ASSERT_TRUE(picker);
        c.end(*picker);
        queue->runUntilIdle();
        const auto result = only(id);
        EXPECT_EQ(result.status, static_cast<int>(c.status));
        // An empty expected message selects the second check, because a record holds paths and
        // sizes that cannot be written as a fixed string in the table.
        if (!c.message.empty()) {
            EXPECT_EQ(text(result), c.message);
        } else {
            ASSERT_TRUE(result.message && result.message->is_array());
            EXPECT_GT(result.message->at(0)["size"].get<std::uint64_t>(), 0u);
        }
        EXPECT_FALSE(onScreen(picker));
        EXPECT_FALSE(plugin->pickerController());
    }
    // The movie's record names its own type, through the file plugin.
    EXPECT_EQ(resultsFor("e5").at(0).message->at(0)["type"], "video/quicktime");
    // The id e5 is the fifth row, "movie". Adding a row above it shifts the ids, and these checks
    // must then follow.
    EXPECT_EQ(resultsFor("e5").at(0).message->at(0)["name"], "clip.mov");
}

// What a movie capture asks of the camera, by what the camera offers and the "duration" given.
TEST_F(CaptureCameraTest, VideoTakesMoviesFirstAndLimitsOnlyMovies) {
    using Types = std::vector<std::string>;
    // The picker's own default stands for "no limit set", so these cases prove that the capture
    // left the value alone.
    const double unlimited = Platform::ImagePickerController::kDefaultVideoMaximumDuration;
    struct Case {
        Types offered;
        QRLValue options;
        std::string chosen;
        double maximum;
    };
    // With both types offered, only the movie type is requested and 5 becomes the limit. Zero,
    // negative and absent durations keep the default. In the last row the camera offers no movie
    // type, so the video type is chosen and its duration of 5 is ignored.
    const Case cases[] = {
        {{Platform::kUTTypeImage, Platform::kUTTypeMovie},
         {{"duration", 5}},
         Platform::kUTTypeMovie,
         5},
        {{Platform::kUTTypeMovie}, {{"duration", 2.5}}, Platform::kUTTypeMovie, 2.5},
        {{Platform::kUTTypeMovie}, {{"duration", 0}}, Platform::kUTTypeMovie, unlimited},
        {{Platform::kUTTypeMovie}, {{"duration", -1}}, Platform::kUTTypeMovie, unlimited},
        {{Platform::kUTTypeMovie}, QRLValue::object(), Platform::kUTTypeMovie, unlimited},
        {{Platform::kUTTypeImage, Platform::kUTTypeVideo},
         {{"duration", 5}},
         Platform::kUTTypeVideo,
         unlimited},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump() + " " + c.chosen);
        pickers->setMediaTypes(kCamera, c.offered);
        const std::string id = "v" + std::to_string(++n);
        auto picker = open("captureVideo", id, c.options);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->mediaTypes(), (Types{c.chosen}));
        EXPECT_EQ(picker->sourceType(), kCamera);
        EXPECT_FALSE(picker->allowsEditing());
        EXPECT_DOUBLE_EQ(picker->videoMaximumDuration(), c.maximum);
        EXPECT_EQ(picker->cameraCaptureMode(),
                  Platform::UIImagePickerControllerCameraCaptureModeVideo);
        // Closing the screen ends this capture; otherwise the next row would be answered as busy
        // and open() would return null.
        picker->cancel();
        queue->runUntilIdle();
    }
}

TEST_F(CaptureCameraTest, WithoutMoviesOrACameraVideoAndPhotosAreNotSupported) {
    pickers->setMediaTypes(kCamera, {Platform::kUTTypeImage});
    EXPECT_FALSE(open("captureVideo", "v1", {{"duration", 3}}));
    EXPECT_EQ(text(only("v1")), R"({"code":20})");
    EXPECT_EQ(log.count("Capture.captureVideo: video mode not available."), 1u);

    // Movies are offered again here, so the refusal of v2 can only come from the missing camera
    // and not from the media types.
    pickers->setAvailable(kCamera, false);
    pickers->setMediaTypes(kCamera, {Platform::kUTTypeImage, Platform::kUTTypeMovie});
    EXPECT_FALSE(open("captureVideo", "v2"));
    EXPECT_EQ(text(only("v2")), R"({"code":20})");
    EXPECT_FALSE(open("captureImage", "p1"));
    EXPECT_EQ(text(only("p1")), R"({"code":20})");
    EXPECT_EQ(log.count("Capture.imageCapture: camera not available."), 1u);
    // Looks at the whole test: none of the three refused captures so much as created a picker.
    EXPECT_TRUE(pickers->pickers().empty());
}

TEST_F(CaptureCameraTest, ASecondCaptureWhileTheScreenIsUpIsBusyAndTheFirstKeepsItsAnswer) {
    pickers->setMediaTypes(kCamera, {Platform::kUTTypeImage, Platform::kUTTypeMovie});
    auto first = open("captureImage", "p1");
    ASSERT_TRUE(first);
    // No new picker appears, so open() returns null even though the first screen is still up.
    EXPECT_FALSE(open("captureImage", "p2"));
    EXPECT_FALSE(open("captureVideo", "v1"));
    EXPECT_EQ(text(only("p2")), R"({"code":1})");
    EXPECT_EQ(text(only("v1")), R"({"code":1})");
    EXPECT_TRUE(onScreen(first));
    EXPECT_TRUE(resultsFor("p1").empty());

    first->finish(photoInfo(solidImage(2, 2)));
    queue->runUntilIdle();
    EXPECT_EQ(only("p1").status, static_cast<int>(Status::OK));
    // Finishing the first capture must not send a second answer to the two that were refused.
    EXPECT_TRUE(resultsFor("p2").size() == 1 && resultsFor("v1").size() == 1);

    // A late report of the closed screen changes nothing; a new capture is accepted.
    first->cancel();
    queue->runUntilIdle();
    // Still a single answer: the cancel came after the capture had ended, so it adds no code 3 to
    // the photo already delivered.
    EXPECT_EQ(resultsFor("p1").size(), 1u);
    auto next = open("captureVideo", "v2");
    ASSERT_TRUE(next);
    EXPECT_NE(next, first);
    EXPECT_TRUE(resultsFor("v2").empty());
}

TEST_F(CaptureCameraTest, AScreenThatCannotBeShownEndsTheCaptureAtOnce) {
    host->presenter->setWindowGone(true);
    // The return value is not used; what counts is that the capture is answered and the controller
    // released, without waiting for a user who sees no screen.
    open("captureImage", "p1");
    EXPECT_EQ(text(only("p1")), R"({"code":0})");
    EXPECT_FALSE(plugin->pickerController());
    host->presenter->setWindowGone(false);
    // The failed attempt leaves nothing behind that would make this one busy.
    EXPECT_TRUE(open("captureImage", "p2"));
}

TEST_F(CaptureCameraTest, MediaModesFollowWhatTheCameraOffers) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{Platform::kUTTypeImage, Platform::kUTTypeMovie},
         R"({"image":[{"height":0,"width":0,"type":"image/jpeg"},)"
         R"({"height":0,"width":0,"type":"image/png"}],)"
         R"("video":[{"height":0,"width":0,"type":"video/quicktime"}],"audio":null})"},
        {{Platform::kUTTypeImage},
         R"({"image":[{"height":0,"width":0,"type":"image/jpeg"},)"
         R"({"height":0,"width":0,"type":"image/png"}],"video":null,"audio":null})"},
    };
    // The script is compared as exact text, so key order and spacing matter. Without movies
    // "video" turns into null, while "audio" is null in both rows.
    for (const auto& [offered, modes] : cases) {
        pickers->setMediaTypes(kCamera, offered);
        const auto before = harness.delegate().scripts().size();
        harness.start("getMediaModes", "m");
        const auto scripts = harness.delegate().scripts();
        ASSERT_EQ(scripts.size(), before + 1);
        EXPECT_EQ(scripts.back(),
                  std::string("navigator.device.capture.setSupportedModes(") + modes + ");");
    }
    // The modes reach the page as a script alone; neither of the two calls made under this id gets
    // a callback result.
    EXPECT_TRUE(resultsFor("m").empty());
}

}  // namespace
