// The library sources of the image picker over the scripted photo library, driven through
// their named views: albums, the grid, paging, what a picked photo or video is answered with,
// and the media-type filter.
#include "Platform/UI/LibraryImagePicker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/View.h"
#include "support/FileContents.h"

namespace {

using namespace Platform;
using Platform::Testing::PhotoLibraryFixtures;
using Spec = Platform::Testing::ScriptedPhotoLibrary::AssetSpec;

// Keeps what the picker reports so that a test can check it after the queues have run.
// `renameVideos` makes it act like an application that retitles the screens it is told about.
struct RecordingDelegate : ImagePickerControllerDelegate {
    std::vector<ImagePickerInfo> picked;
    int cancels = 0;
    std::vector<std::string> titlesShown;
    bool renameVideos = false;

    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                            const ImagePickerInfo& info) override {
        picked.push_back(info);
    }
    // Left empty because these tests read the answer from the info callback above, which carries
    // the media type and the URLs as well as the image.
    void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const Image&,
                                                    const QRLValue&) override {}
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    void navigationControllerWillShowViewController(ImagePickerController&, ViewController& screen,
                                                    bool) override {
        // The rename comes before the title is noted, so `titlesShown` holds what the user would
        // see, not the album's own name.
        if (renameVideos) screen.setTitle("Videos");
        titlesShown.push_back(screen.title());
    }
};

class LibraryImagePickerTest : public testing::Test {
  protected:
    // Albums are numbered in the order they appear here: `album1` is Camera Roll with one photo,
    // `album2` is Holiday. Holiday's photos are 10, 20, 30 and 40 wide and 8 tall as stored, the
    // third carries EXIF orientation 6, and the clip is the fifth asset. The tests rely on these
    // positions and sizes.
    LibraryImagePickerTest() {
        library->addAlbum("Camera Roll", kALAssetsGroupSavedPhotos);
        for (int i = 1; i <= 4; ++i)
            library->addAsset("Holiday",
                              Spec{"IMG_" + std::to_string(i) + ".JPG",
                                   PhotoLibraryFixtures::jpeg(10 * i, 8, i == 3 ? 6 : 1)});
        library->addAsset("Holiday", Spec{"CLIP.MOV", {1, 2, 3, 4}, true});
        library->addAsset("Camera Roll", Spec{"SAVED.JPG", PhotoLibraryFixtures::jpeg(12, 12)});
    }
    // Thumbnails still loading on the global queue hand their result to the main queue: let
    // them finish while this test's queue is still the installed one.
    ~LibraryImagePickerTest() override {
        // Waiting has to come before draining: work still running on the global queue could post
        // another result after the main queue had been emptied.
        Platform::GlobalQueue::shared().waitIdle();
        queue->runUntilIdle();
    }

    // Returns a picker that has finished loading, ready for taps. Source, types and delegate are
    // set before the view is first asked for, so the first screen is already built for them.
    std::shared_ptr<LibraryImagePickerController> open(long source,
                                                       std::vector<std::string> types = {
                                                           kUTTypeImage}) {
        auto picker =
            std::static_pointer_cast<LibraryImagePickerController>(service.makePicker(source));
        picker->setSourceType(source);
        picker->setMediaTypes(std::move(types));
        picker->setDelegate(delegate);
        picker->view()->setFrame({0, 0, 320, 480});
        // EXPECT is used because an ASSERT can only stand in a function that returns void. After a
        // timeout the caller still gets the picker, and its own stage checks fail next.
        EXPECT_TRUE(runUntil(
            [&] { return picker->stage() != LibraryImagePickerController::Stage::loading; }));
        return picker;
    }
    // Drains the main queue until `done` holds and gives up after ten seconds. The condition is
    // checked after each drain because results from the global queue become visible only once
    // their main-queue block has run.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
            if (done()) return true;
            // The short sleep lets the worker threads get on, since an idle main queue would
            // otherwise make this a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // False means either that no view has this name or that the view refused the tap, so a failed
    // tap alone does not tell which.
    bool tap(const std::shared_ptr<LibraryImagePickerController>& picker, const std::string& name) {
        auto view = picker->view()->viewNamed(name);
        return view && view->tap();
    }

    // Members are built in this order and destroyed in reverse. The queue is therefore in place
    // before anything that could post to it, and goes away last. `library` must also stay above
    // `installed`, which is initialised from it.
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Testing::TemporarySandbox sandbox;
    std::shared_ptr<Platform::Testing::ScriptedPhotoLibrary> library =
        std::make_shared<Platform::Testing::ScriptedPhotoLibrary>();
    ScopedService<PhotoLibrary> installed{PhotoLibrary::slot(), library};
    LibraryImagePickerService service;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// Follows one photo from the album list to the delegate, then walks back out. The picker stays on
// its grid after answering, which is why "back" and "cancel" can still be tapped at the end.
TEST_F(LibraryImagePickerTest, AlbumsThenAGridWhosePhotoIsAnsweredDecodedWithItsURL) {
    auto picker = open(UIImagePickerControllerSourceTypePhotoLibrary);
    ASSERT_EQ(picker->stage(), LibraryImagePickerController::Stage::albums);
    EXPECT_EQ(picker->view()->viewNamed("album1")->text(), "Camera Roll (1)");
    ASSERT_TRUE(tap(picker, "album2"));
    EXPECT_EQ(picker->title(), "Holiday");
    EXPECT_EQ(picker->gridAssets().size(), 4u);  // the clip is not an image
    EXPECT_FALSE(picker->view()->viewNamed("photo5"));
    // Thumbnails arrive in the cells.
    EXPECT_TRUE(runUntil([&] { return picker->view()->viewNamed("photo3")->image().has_value(); }));

    // `photo3` is the third asset, index 2 in `gridAssets()`. The answer arrives later because the
    // picture is loaded first, so the test has to wait for it.
    ASSERT_TRUE(tap(picker, "photo3"));
    ASSERT_TRUE(runUntil([&] { return !delegate->picked.empty(); }));
    const auto& info = delegate->picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeImage);
    EXPECT_EQ(info.referenceURL, picker->gridAssets()[2]->url());
    ASSERT_TRUE(info.originalImage);
    EXPECT_EQ(info.originalImage->imageOrientation(), Image::Right);  // EXIF 6 kept
    // Stored 30 × 8. Orientation 6 means a quarter turn, so the size reported is 8 × 30.
    EXPECT_EQ(info.originalImage->size(), (Size{8, 30}));

    ASSERT_TRUE(tap(picker, "back"));
    EXPECT_EQ(picker->stage(), LibraryImagePickerController::Stage::albums);
    ASSERT_TRUE(tap(picker, "cancel"));
    EXPECT_EQ(delegate->cancels, 1);
}

// The same path with the crop step in between. Editing is switched on after `open` and still
// counts, because it matters only once a photo has been tapped.
TEST_F(LibraryImagePickerTest, WithEditingThePhotoIsCroppedFirstAndTheCropIsTheEditedImage) {
    auto picker = open(UIImagePickerControllerSourceTypePhotoLibrary);
    picker->setAllowsEditing(true);
    ASSERT_TRUE(tap(picker, "album2"));
    ASSERT_TRUE(tap(picker, "photo2"));  // 20 × 8
    ASSERT_TRUE(
        runUntil([&] { return picker->stage() == LibraryImagePickerController::Stage::edit; }));
    EXPECT_TRUE(delegate->picked.empty());
    // The crop starts as the largest square that fits: 20 × 8 gives 8 × 8.
    EXPECT_EQ(picker->view()->viewNamed("cropPreview")->image()->size(), (Size{8, 8}));
    ASSERT_TRUE(tap(picker, "zoomIn"));
    ASSERT_TRUE(tap(picker, "moveLeft"));
    // Zooming in shrinks the square to 6 × 6, and moving it leaves the size alone.
    EXPECT_EQ(picker->view()->viewNamed("cropPreview")->image()->size(), (Size{6, 6}));
    ASSERT_TRUE(tap(picker, "choose"));
    // No wait is needed here: the photo is already loaded, so "choose" answers within the tap.
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0].originalImage->size(), (Size{20, 8}));
    EXPECT_EQ(delegate->picked[0].editedImage->size(), (Size{6, 6}));
}

// A single recorded title shows that the delegate was never told of an album list, and without one
// there is nothing to go "back" to.
TEST_F(LibraryImagePickerTest, TheSavedPhotosSourceOpensItsGridAtOnce) {
    auto picker = open(UIImagePickerControllerSourceTypeSavedPhotosAlbum);
    EXPECT_EQ(picker->stage(), LibraryImagePickerController::Stage::grid);
    EXPECT_EQ(picker->title(), "Camera Roll");
    EXPECT_FALSE(picker->view()->viewNamed("back"));
    EXPECT_EQ(delegate->titlesShown, std::vector<std::string>{"Camera Roll"});
}

// The delegate retitles the grid while it is being shown, and that title has to survive.
TEST_F(LibraryImagePickerTest, AVideoIsCopiedToTheTemporaryFolderUnderAUUIDName) {
    delegate->renameVideos = true;
    auto picker = open(UIImagePickerControllerSourceTypePhotoLibrary, {kUTTypeMovie});
    ASSERT_TRUE(tap(picker, "album2"));
    EXPECT_EQ(picker->title(), "Videos");
    ASSERT_EQ(picker->gridAssets().size(), 1u);
    // The grid holds one asset, yet its cell is `photo5`: cells are named by the asset's place in
    // the whole album, not among those that pass the filter.
    ASSERT_TRUE(tap(picker, "photo5"));
    ASSERT_TRUE(runUntil([&] { return !delegate->picked.empty(); }));
    const auto& info = delegate->picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeMovie);
    ASSERT_TRUE(info.mediaURL);
    const auto path = URL::URLWithString(*info.mediaURL)->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), sandbox.sandbox().temporaryDirectory());
    EXPECT_EQ(std::filesystem::path(path).extension(), ".MOV");
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(std::filesystem::path(path).stem().string().size(), 36u);
    // None of the four clip bytes is zero, so building the expected string from a literal keeps
    // them all.
    EXPECT_EQ(testing_support::readFile(path), std::string("\x01\x02\x03\x04"));
}

// Twenty photos at 3 × 3 to a page: 1–9 come first, then 10–18, then 19 and 20. The album is added
// before `open`, and being the third one it is `album3`.
TEST_F(LibraryImagePickerTest, AGridLargerThanThePagePagesOn) {
    for (int i = 0; i < 20; ++i)
        library->addAsset("Many",
                          Spec{"M" + std::to_string(i) + ".JPG", PhotoLibraryFixtures::jpeg(4, 4)});
    const auto [columns, rows] = LibraryImagePickerController::gridShape({320, 480});
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 3);
    auto picker = open(UIImagePickerControllerSourceTypePhotoLibrary);
    ASSERT_TRUE(tap(picker, "album3"));
    EXPECT_TRUE(picker->view()->viewNamed("photo9"));
    EXPECT_FALSE(picker->view()->viewNamed("photo10"));
    EXPECT_FALSE(tap(picker, "previous"));
    ASSERT_TRUE(tap(picker, "next"));
    EXPECT_TRUE(picker->view()->viewNamed("photo10"));
    EXPECT_FALSE(picker->view()->viewNamed("photo9"));
}

// In UIKit's numbering 0 is the photo library, 1 the camera and 2 the saved photos. This service
// answers for the library sources, so the camera is refused even with a library installed.
TEST_F(LibraryImagePickerTest, WithoutALibraryNoSourceIsAvailable) {
    EXPECT_TRUE(service.isSourceTypeAvailable(0));
    EXPECT_TRUE(service.isSourceTypeAvailable(2));
    EXPECT_FALSE(service.isSourceTypeAvailable(1));
    // The same service object now answers differently, so availability has to be looked up at each
    // call and not remembered from construction.
    ScopedService<PhotoLibrary> none{PhotoLibrary::slot(), nullptr};
    EXPECT_FALSE(service.isSourceTypeAvailable(0));
    EXPECT_TRUE(service.availableMediaTypesForSourceType(0).empty());
}

}  // namespace
