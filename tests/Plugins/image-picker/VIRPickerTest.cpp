#include "Plugins/image-picker/VIRPicker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/RecordingPresenter.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/BarButtonItem.h"
#include "Plugins/image-picker/GRXAlbumPickerController.h"
#include "Plugins/image-picker/GRXAsset.h"
#include "Plugins/image-picker/GRXAssetCell.h"
#include "Plugins/image-picker/GRXAssetTablePicker.h"
#include "Plugins/image-picker/GRXImagePickerController.h"
#include "Plugins/image-picker/GRXPickerLayout.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"
#include "support/TestPluginHost.h"

namespace {

using Platform::Testing::LogCapture;
using Platform::Testing::PhotoLibraryFixtures;
using Platform::Testing::ScriptedPhotoLibrary;
using testing_support::PluginHarness;
using testing_support::RecordedResult;
using Status = QRLResultStatus;
namespace fs = std::filesystem;

/// A photo of the scripted library.
ScriptedPhotoLibrary::AssetSpec photo(std::string filename, QRLData bytes) {
    ScriptedPhotoLibrary::AssetSpec spec;
    spec.filename = std::move(filename);
    spec.bytes = std::move(bytes);
    return spec;
}

// Holds one plugin with its host, library and temporary folder for each test. Members are
// destroyed in reverse order, so the declaration order below also fixes who outlives whom.
class VIRPickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin->setViewController(host);
        // Standardised once, because tests build expected paths from it and compare them as text.
        tmp = Platform::FileManager::standardizingPath(sandbox.sandbox().temporaryDirectory());
    }
    void TearDown() override {
        // Pending work has to run out here, while the queue, the folder and the library still
        // exist, since the members are destroyed right after TearDown.
        settle();
        Platform::GlobalQueue::shared().waitIdle();
        queue->runUntilIdle();
    }

    /// Runs the main queue and the global queue until neither has work left.
    void settle() {
        // Background work may post to the main queue, and main-queue work may start more
        // background work, so one pass over both is not enough. The limit of 100 rounds keeps work
        // that reposts itself for ever from hanging the test.
        for (int i = 0; i < 100; ++i) {
            Platform::GlobalQueue::shared().waitIdle();
            // A round that ran nothing is not yet proof of rest: a job may have been started in
            // between. Only when the global queue is drained once more and has posted nothing does
            // it return.
            if (queue->runUntilIdle() == 0 && queue->pending() == 0) {
                Platform::GlobalQueue::shared().waitIdle();
                if (queue->pending() == 0) return;
            }
        }
    }

    /// Makes an album of `count` small photos and answers their URLs.
    std::vector<std::string> addPhotos(const std::string& album, int count) {
        // The URLs are in album order, so urls[i] belongs to photo i of the grid. File names
        // restart at IMG_0000.JPG on each call, so two calls for one album give repeated names.
        std::vector<std::string> urls;
        for (int i = 0; i < count; ++i)
            urls.push_back(library->addAsset(
                album, photo(QRLFormat("IMG_%04d.JPG", i), PhotoLibraryFixtures::jpeg(40, 30))));
        return urls;
    }

    // The options become the call's only argument. Whether the start succeeded is not checked
    // here, so tests can also use this for calls that are refused and read the outcome from
    // results().
    void getPictures(QRLValue options, const std::string& callbackId = "picker1") {
        QRLValue args = QRLValue::array();
        args.push_back(std::move(options));
        harness.start("getPictures", callbackId, args);
        settle();
    }
    // Null once the picking has ended, because the plugin then no longer has a picker.
    std::shared_ptr<GRXAlbumPickerController> albums() const {
        return plugin->imagePicker() ? plugin->imagePicker()->albumPicker() : nullptr;
    }
    /// Chooses album row `row` and waits for its photos.
    std::shared_ptr<GRXAssetTablePicker> openAlbum(long row = 0) {
        const auto list = albums();
        if (!list) return nullptr;
        const auto table = list->tableView();
        const Platform::Rect rect = table->rectForRowAtIndexPath({0, row});
        // Taps are given in visible coordinates, so the scroll offset is taken off the row's
        // content position. Ten points further down is inside the row and not on its edge.
        table->tapAtPoint({10, rect.y - table->contentOffset() + 10});
        settle();
        return list->openGrid();
    }
    /// Taps the middle of photo `index` of the grid as a finger would: scrolled into view, at the
    /// point the layout puts it.
    static void tapPhoto(GRXAssetTablePicker& grid, std::size_t index) {
        const auto table = grid.tableView();
        // A column count of 0 is treated as 4, which also keeps the division below from dividing
        // by zero.
        const auto columns = GRXPickerLayout::effectiveColumns(grid.columns());
        const long row = static_cast<long>(index / static_cast<std::size_t>(columns));
        // The row's real count is needed because a short last row is centred. Of 41 photos in 4
        // columns, photo 40 is alone in row 10, so range.first is 40 and its place in the row is
        // 0.
        const auto range = GRXPickerLayout::rowContents(row, grid.grxAssets().size(), columns);
        // Must come before the offset is read below, since it may change it. Without animation the
        // new offset holds at once.
        table->scrollToRowAtIndexPath({0, row}, Platform::TableViewScrollPosition::none, false);
        const Platform::Rect thumb =
            GRXPickerLayout::thumbnailFrame(table->frame().width, range.count, index - range.first);
        const Platform::Rect rowRect = table->rectForRowAtIndexPath({0, row});
        table->tapAtPoint({thumb.x + thumb.width / 2,
                           rowRect.y - table->contentOffset() + thumb.y + thumb.height / 2});
    }
    static std::vector<bool> ticks(const GRXAssetTablePicker& grid) {
        std::vector<bool> ticked;
        for (const auto& asset : grid.grxAssets()) ticked.push_back(asset->selected());
        return ticked;
    }
    // Invokes the button's action directly. A failed assertion leaves only this helper and not the
    // calling test, which then goes on with no button tapped.
    static void tapBarButton(Platform::ViewController& screen) {
        const auto& item = screen.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item);
        item->action()();
    }
    std::vector<std::shared_ptr<Platform::AlertView>> alerts() const {
        return host->presenter->alerts();
    }
    std::vector<RecordedResult> results() const { return harness.delegate().results(); }
    /// The single answer's strings, expecting OK.
    std::vector<std::string> answerStrings() const {
        const auto all = results();
        EXPECT_EQ(all.size(), 1u);
        // Gives an empty list after recording the failure, because gtest's fatal assertions cannot
        // be used in a function that returns a value.
        if (all.size() != 1) return {};
        EXPECT_EQ(all[0].status, static_cast<int>(Status::OK));
        std::vector<std::string> strings;
        // A missing message or one that is not an array also comes out as an empty list, with no
        // failure of its own.
        if (all[0].message && all[0].message->is_array())
            for (const auto& s : *all[0].message) strings.push_back(s.get<std::string>());
        return strings;
    }
    static std::string path(const std::string& fileURL) {
        return fileURL.substr(std::string("file://").size());
    }
    static QRLData bytesOf(const std::string& file) {
        const std::string text = testing_support::readFile(file);
        return QRLData(text.begin(), text.end());
    }
    // Empty when the bytes are no picture, so callers assert on the result before they use it.
    static std::optional<Platform::Image> decodeFile(const std::string& file) {
        return Platform::Image::imageWithData(bytesOf(file));
    }

    // Comes first so that it is destroyed last: the members after it can still reach a main queue
    // while they are being torn down.
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Testing::TemporarySandbox sandbox;
    std::shared_ptr<ScriptedPhotoLibrary> library = std::make_shared<ScriptedPhotoLibrary>();
    // Puts the scripted library in the slot before the plugin below is created, and restores the
    // previous one after the plugin is gone.
    Platform::ScopedService<Platform::PhotoLibrary> librarySlot{Platform::PhotoLibrary::slot(),
                                                                library};
    std::shared_ptr<testing_support::TestPluginHost> host =
        std::make_shared<testing_support::TestPluginHost>();
    std::shared_ptr<VIRPicker> plugin = std::make_shared<VIRPicker>();
    // Built from the plugin, so it has to be declared after it.
    PluginHarness harness{plugin, "ImagePicker"};
    std::string tmp;
};

TEST_F(VIRPickerTest, ALimitOfThreeRefusesTheFourthWithItsAlertAndUntickingIsFree) {
    const auto urls = addPhotos("Trip", 5);
    getPictures({{"maximumImagesCount", 3}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    for (std::size_t i : {0u, 1u, 2u}) tapPhoto(*grid, i);
    EXPECT_EQ(grid->title(), "3 Foto's");
    EXPECT_TRUE(alerts().empty());

    // The refused tap must change nothing but the alerts: the fourth photo stays unticked and the
    // title keeps its count.
    tapPhoto(*grid, 3);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Maximum 3 photos.");
    EXPECT_EQ(alerts()[0]->message(), "You can only select 3 photos at a time.");
    EXPECT_EQ(alerts()[0]->buttonTitles(), std::vector<std::string>{"Okay"});
    EXPECT_EQ(ticks(*grid), (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(grid->title(), "3 Foto's");

    // Unticking is allowed at the limit and makes room again, so the next tap on another photo
    // goes through without a second alert.
    tapPhoto(*grid, 1);
    EXPECT_EQ(grid->title(), "2 Foto's");
    tapPhoto(*grid, 4);
    EXPECT_EQ(ticks(*grid), (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(alerts().size(), 1u);
}

TEST_F(VIRPickerTest, TheLimitAlertSpeaksTheLanguageOfTheBundlesStrings) {
    // The demo bundle carries Dutch texts; a Dutch user sees them.
    Platform::ScopedService<Platform::Bundle> bundle{
        Platform::Bundle::slot(),
        std::make_shared<Platform::Bundle>(std::string(QRL_SOURCE_DIR) + "/examples/demo")};
    const char* before = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned. From here on that
    // pointer serves only to tell whether the variable was set.
    const std::string restore = before ? before : "";
    setenv("LC_ALL", "nl_NL.UTF-8", 1);
    addPhotos("Trip", 3);
    getPictures({{"maximumImagesCount", 2}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    for (std::size_t i : {0u, 1u, 2u}) tapPhoto(*grid, i);
    // A variable that was unset is removed again and not set to an empty string, which is a
    // different state.
    if (before)
        setenv("LC_ALL", restore.c_str(), 1);
    else
        unsetenv("LC_ALL");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Maximaal 2 foto's.");
    EXPECT_EQ(alerts()[0]->message(), "Je kunt maar 2 foto's tegelijk kiezen.");
    EXPECT_EQ(alerts()[0]->buttonTitles(), std::vector<std::string>{"Oké"});
    // The grid's own title is literal.
    EXPECT_EQ(grid->title(), "2 Foto's");
}

// With no limit given the maximum is 0, so even the first photo is one too many. Done then still
// succeeds, with an empty list.
TEST_F(VIRPickerTest, WithoutALimitEveryTapAlertsAndDoneGivesNothing) {
    addPhotos("Trip", 3);
    getPictures(QRLValue::object());
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    tapPhoto(*grid, 0);
    tapPhoto(*grid, 2);
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[1]->title(), "Maximum 0 photos.");
    EXPECT_EQ(grid->totalSelectedAssets(), 0u);
    tapBarButton(*grid);
    settle();
    // Also checks, through the helper, that there is exactly one result and that its status is OK.
    EXPECT_TRUE(answerStrings().empty());
    EXPECT_FALSE(plugin->imagePicker());
}

TEST_F(VIRPickerTest, OddArgumentsGiveTheDefaults) {
    addPhotos("Trip", 2);
    // Four shapes of wrong input: three options that are not an object, and an object whose values
    // have the wrong types. Each has to behave as if nothing had been given.
    const QRLValue oddOptions[] = {
        QRLValue(),  // null
        QRLValue("maximumImagesCount=3"),
        QRLValue::array({1, 2}),
        {{"maximumImagesCount", QRLValue::array()}, {"selectedImages", 7}, {"width", "wide"}},
    };
    for (const auto& options : oddOptions) {
        getPictures(options, "odd");
        ASSERT_TRUE(plugin->imagePicker()) << options.dump();
        EXPECT_EQ(plugin->imagePicker()->maximumImagesCount, 0) << options.dump();
        EXPECT_EQ(plugin->selectedImages(), "");
        EXPECT_EQ(plugin->width(), 0);
        // The picking must be ended before the next round, or that call would be refused as
        // already in progress. Each cancel adds one result, which gives the total checked below.
        tapBarButton(*albums());  // cancel
        settle();
    }
    EXPECT_EQ(results().size(), std::size(oddOptions));
}

// Only a limit of zero or more is enforced. With −1 all six photos can be ticked, where a limit of
// 0 refuses the first.
TEST_F(VIRPickerTest, ANegativeLimitNeverRefuses) {
    addPhotos("Trip", 6);
    getPictures({{"maximumImagesCount", -1}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    for (std::size_t i = 0; i < 6; ++i) tapPhoto(*grid, i);
    EXPECT_EQ(grid->totalSelectedAssets(), 6u);
    EXPECT_TRUE(alerts().empty());
}

// With a limit of 1 a tap is the whole choice, so there is no Done button and the answer follows
// from the tap itself.
TEST_F(VIRPickerTest, SinglePhotoModeAnswersTheFirstTapOnce) {
    const auto urls = addPhotos("Trip", 3);
    getPictures({{"maximumImagesCount", 1}});
    const auto list = albums();
    ASSERT_TRUE(list);
    const auto table = list->tableView();
    // Taps the row directly instead of using openAlbum, which would settle: the button and the
    // title are to be seen before the photos have been loaded.
    table->tapAtPoint({10, 10});
    const auto grid = list->openGrid();
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->navigationItem().rightBarButtonItem());
    EXPECT_NE(grid->title(), "Loading...");
    settle();
    // Two taps in one turn: the first ends the picking, the second finds it ended.
    tapPhoto(*grid, 2);
    // The grid is still held here, so the second tap reaches a live screen. It must add neither an
    // answer nor a file.
    tapPhoto(*grid, 0);
    settle();
    const auto strings = answerStrings();
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0], urls[2]);
    EXPECT_EQ(strings[1],
              Platform::URL::fileURLWithPath(tmp + "/qrl_photo_001.jpg").absoluteString());
    // A second delivery would have taken the next free number, so the absence of this file shows
    // that just one photo was written.
    EXPECT_FALSE(fs::exists(tmp + "/qrl_photo_002.jpg"));
}

TEST_F(VIRPickerTest, DoneDeliversInGridOrderLibraryURLThenFileURL) {
    const auto urls = addPhotos("Trip", 5);
    getPictures({{"maximumImagesCount", 10}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    // Ticked out of order on purpose: taps on 3, 0 and 4 must be answered as 0, 3 and 4.
    for (std::size_t i : {3u, 0u, 4u}) tapPhoto(*grid, i);
    tapBarButton(*grid);
    tapBarButton(*grid);  // a second Done before the next turn is not a second answer
    settle();
    const auto strings = answerStrings();
    ASSERT_EQ(strings.size(), 6u);
    const std::vector<std::string> libraryURLs = {strings[0], strings[2], strings[4]};
    EXPECT_EQ(libraryURLs, (std::vector<std::string>{urls[0], urls[3], urls[4]}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strings[2 * i + 1].rfind("file://", 0), 0u);
        const auto image = decodeFile(path(strings[2 * i + 1]));
        ASSERT_TRUE(image) << strings[2 * i + 1];
        // Without width and height options the photos keep the 40 by 30 that addPhotos gave them.
        EXPECT_EQ(image->size(), (Platform::ImageSize{40, 30}));
    }
    EXPECT_TRUE(host->presenter->screens().empty());
}

TEST_F(VIRPickerTest, CancelAnswersAnEmptyListOnce) {
    addPhotos("Trip", 1);
    getPictures({{"maximumImagesCount", 2}});
    ASSERT_TRUE(albums());
    // Holding the list keeps the screen alive after the first tap has ended the picking, so the
    // second tap really runs its action.
    const auto list = albums();
    tapBarButton(*list);
    tapBarButton(*list);
    settle();
    EXPECT_TRUE(answerStrings().empty());
    EXPECT_EQ(results()[0].callbackId, "picker1");
    EXPECT_TRUE(host->presenter->screens().empty());
}

TEST_F(VIRPickerTest, ASecondCallWhileOpenIsRefusedAndTheFirstKeepsItsAnswer) {
    addPhotos("Trip", 2);
    getPictures({{"maximumImagesCount", 2}}, "first");
    getPictures({{"maximumImagesCount", 2}}, "second");
    // The refusal is answered while the first call is still open, so "second" is the first result
    // recorded.
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].callbackId, "second");
    EXPECT_EQ(results()[0].status, static_cast<int>(Status::ERROR));
    EXPECT_EQ(results()[0].message, QRLValue("A photo selection is already in progress."));
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    tapPhoto(*grid, 1);
    tapBarButton(*grid);
    settle();
    // The first call kept its own callback id through the refusal and gets the later answer, two
    // strings for its one photo.
    ASSERT_EQ(results().size(), 2u);
    EXPECT_EQ(results()[1].callbackId, "first");
    EXPECT_EQ(results()[1].message->size(), 2u);
}

// Pre-selected photos are named by keys joined with semicolons. A key is the part of the URL after
// the first "//", as preselectionKey cuts it.
TEST_F(VIRPickerTest, PreselectionTicksExactlyTheNamedPhotos) {
    const auto urls = addPhotos("Trip", 6);
    // Includes an empty entry, an unknown word and the full URL of photo 5. None of them equals a
    // photo's key, so only photos 1 and 4 are ticked.
    const std::string text = GRXPickerLayout::preselectionKey(urls[1]) + ";;junk;" +
                             GRXPickerLayout::preselectionKey(urls[4]) + ";" + urls[5];
    getPictures({{"maximumImagesCount", 5}, {"selectedImages", text}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    EXPECT_EQ(ticks(*grid), (std::vector<bool>{false, true, false, false, true, false}));
    EXPECT_EQ(grid->title(), "2 Foto's");
    EXPECT_TRUE(alerts().empty());
}

// Three photos are pre-selected with a limit of 1. The first fits, the other two do not, and
// together they cause a single alert and not one each.
TEST_F(VIRPickerTest, APreselectionOverTheLimitAlertsOnceAndSinglePhotoModeWaitsForATap) {
    const auto urls = addPhotos("Trip", 4);
    const std::string text = GRXPickerLayout::preselectionKey(urls[0]) + ";" +
                             GRXPickerLayout::preselectionKey(urls[2]) + ";" +
                             GRXPickerLayout::preselectionKey(urls[3]);
    getPictures({{"maximumImagesCount", 1}, {"selectedImages", text}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    EXPECT_EQ(ticks(*grid), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(results().empty());  // the pre-selected photo does not end the picking
    // The limit of 1 counts the pre-selected tick: another photo is refused until it is unticked.
    tapPhoto(*grid, 1);
    settle();
    EXPECT_EQ(alerts().size(), 2u);
    EXPECT_TRUE(results().empty());
    // Unticking brings the count back to 0 and does not end the picking. The tap on photo 1 after
    // it is a first choice again, and that one is answered.
    tapPhoto(*grid, 0);  // untick
    tapPhoto(*grid, 1);
    settle();
    const auto strings = answerStrings();
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0], urls[1]);
}

TEST_F(VIRPickerTest, TheGridLoadsScrolledToItsLastRowWithColumnsForItsWidth) {
    // 41 photos in 4 columns make ten full rows and an eleventh with one photo, which puts both
    // the scrolling and a centred short row to the test.
    addPhotos("Trip", 41);
    getPictures({{"maximumImagesCount", 3}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    const auto table = grid->tableView();
    EXPECT_EQ(grid->columns(), 4);  // 320 wide
    EXPECT_EQ(table->numberOfRowsInSection(0), 11);
    // Rows are 79 high, so the content measures 11 × 79 = 869. Scrolled to the end, the offset is
    // that less the visible height.
    EXPECT_DOUBLE_EQ(table->contentOffset(), 11 * 79 - table->frame().height);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 10}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));  // rows out of sight have no cells
    const auto last =
        std::dynamic_pointer_cast<GRXAssetCell>(table->cellForRowAtIndexPath({0, 10}));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->rowAssets().size(), 1u);
    // A single thumbnail of 75 is centred in 320, which puts it at 122.5.
    EXPECT_DOUBLE_EQ(last->imageViewArray()[0]->frame().x, (320 - 75) * 0.5);
    EXPECT_TRUE(last->imageViewArray()[0]->image());  // its thumbnail arrived
    EXPECT_TRUE(last->overlayViewArray()[0]->isHidden());
    EXPECT_TRUE(last->overlayViewArray()[0]->image());  // the built-in tick: no Overlay.png here

    // A wider window is a rotation: 768 points give 9 columns.
    auto frame = grid->view()->frame();
    frame.width = 768;
    grid->view()->setFrame(frame);
    // There is no window here to run a layout pass after the frame has changed, so the test calls
    // it itself. 41 photos in 9 columns then need 5 rows.
    grid->viewWillLayoutSubviews();
    EXPECT_EQ(grid->columns(), 9);
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
}

TEST_F(VIRPickerTest, AGridClosedBeforeItsPhotosArriveDropsThem) {
    addPhotos("Trip", 3);
    getPictures({{"maximumImagesCount", 3}});
    const auto list = albums();
    ASSERT_TRUE(list);
    // Held weakly, so that the test itself does not keep the closed grid alive and can see whether
    // anything else does.
    std::weak_ptr<GRXAssetTablePicker> weak;
    {
        list->tableView()->tapAtPoint({10, 10});
        weak = list->openGrid();
        ASSERT_FALSE(weak.expired());
        EXPECT_EQ(weak.lock()->title(), "Loading...");
        // Closes the grid before any queue has been run, while its photos are still on their way.
        plugin->imagePicker()->popViewControllerAnimated(false);
    }
    settle();
    // Once the late photos have been handled, neither that work nor the album list may still hold
    // the grid.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(list->title(), "Select an Album");
}

TEST_F(VIRPickerTest, AnAlbumErrorIsAlertedAndLogged) {
    LogCapture log;
    // Set before the call, because the albums are requested as soon as the picker opens.
    library->failWith(ScriptedPhotoLibrary::accessDenied("/home/me/Pictures"));
    getPictures({{"maximumImagesCount", 3}});
    ASSERT_EQ(alerts().size(), 1u);
    const auto error = ScriptedPhotoLibrary::accessDenied("/home/me/Pictures");
    EXPECT_EQ(alerts()[0]->title(), "Error");
    EXPECT_EQ(alerts()[0]->message(), "Album Error: " + error.localizedDescription() + " - " +
                                          *error.localizedRecoverySuggestion());
    EXPECT_EQ(alerts()[0]->buttonTitles(), std::vector<std::string>{"Ok"});
    EXPECT_EQ(log.countContaining("A problem occured Error Domain=ALAssetsLibraryErrorDomain"), 1u);
    // No album ever arrived, so the title does not change to the one of a loaded list.
    EXPECT_EQ(albums()->title(), "Loading...");
}

/// An album as a library reports it, for the ordering of the list.
struct Group : Platform::PhotoLibraryGroup {
    Group(std::string n, std::uint32_t t) : n_(std::move(n)), t_(t) {}
    std::string name() const override { return n_; }
    std::uint32_t type() const override { return t_; }
    const std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>>& assets() const override {
        return none_;
    }
    std::string n_;
    std::uint32_t t_;
    // A member and not a temporary, because assets() returns a reference that has to stay valid
    // after the call.
    std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>> none_;
};

TEST(GRXAlbumPickerOrderTest, TheSavedPhotosCameraRollComesFirstInAnyCapitalisation) {
    using Album = GRXAlbumPickerController::Album;
    // Going first takes both type 16 and the name "camera roll" in any capitalisation. With only
    // one of the two, the album stays where it was reported.
    const struct {
        std::vector<std::pair<std::string, std::uint32_t>> reported;
        std::vector<std::string> shown;
    } cases[] = {
        {{{"Trip", 2}, {"CAMERA roll", 16}}, {"CAMERA roll", "Trip"}},
        {{{"Trip", 2}, {"Camera Roll", 2}}, {"Trip", "Camera Roll"}},  // not saved photos
        {{{"Trip", 2}, {"Saved", 16}}, {"Trip", "Saved"}},             // saved photos, other name
        {{{"camera roll", 16}, {"A", 2}, {"B", 2}}, {"camera roll", "A", "B"}},
    };
    for (const auto& c : cases) {
        std::vector<Album> albums;
        // Albums are inserted one at a time in the order reported, as they would arrive. The last
        // case shows that later ones do not displace a camera roll already in front.
        for (const auto& [name, type] : c.reported)
            GRXAlbumPickerController::insertAlbum(albums,
                                                  {std::make_shared<Group>(name, type), {}});
        std::vector<std::string> shown;
        for (const auto& album : albums) shown.push_back(album.group->name());
        EXPECT_EQ(shown, c.shown);
    }
}

/// A photo whose type the library does not give.
struct UntypedAsset : Platform::PhotoLibraryAsset {
    std::string type() const override { return ""; }
    std::string url() const override { return "assets-library://asset/x.JPG?id=9&ext=JPG"; }
    QRLValue URLs() const override { return {{"public.jpeg", url()}}; }
    std::optional<double> date() const override { return std::nullopt; }
    std::shared_ptr<Platform::PhotoLibraryRepresentation> defaultRepresentation() const override {
        return nullptr;
    }
    std::optional<Platform::Image> thumbnail() const override { return std::nullopt; }
};

struct RecordingClient : GRXImagePickerControllerDelegate {
    void grxImagePickerControllerDidFinishPickingMediaWithInfo(
        GRXImagePickerController&, const std::vector<GRXPickedMediaInfo>& info) override {
        // Stores one entry per call, so a test can tell how often the client was told from how
        // many photos it was given.
        picked.push_back(info);
    }
    void grxImagePickerControllerDidCancel(GRXImagePickerController&) override { ++cancels; }
    std::vector<std::vector<GRXPickedMediaInfo>> picked;
    int cancels = 0;
};

TEST_F(VIRPickerTest, PhotosWithoutATypeAreLeftOutOfTheSelection) {
    const auto urls = addPhotos("Trip", 1);
    std::shared_ptr<Platform::PhotoLibraryAsset> typed;
    library->assetForURL(urls[0], [&](auto asset, auto) { typed = asset; });
    // The callback writes to the local variable by reference, so the lookup must be finished
    // before that variable is read.
    Platform::GlobalQueue::shared().waitIdle();
    ASSERT_TRUE(typed);
    const auto picker = GRXImagePickerController::initImagePicker();
    const auto client = std::make_shared<RecordingClient>();
    picker->imagePickerDelegate = client;
    // The untyped photo comes first, so a list that was merely cut short after one entry would
    // contain the wrong photo.
    picker->selectedAssets({std::make_shared<UntypedAsset>(), typed});
    ASSERT_EQ(client->picked.size(), 1u);
    ASSERT_EQ(client->picked[0].size(), 1u);
    EXPECT_EQ(client->picked[0][0].asset, typed);
    EXPECT_EQ(client->picked[0][0].referenceURL, urls[0]);
    picker->cancelImagePicker();  // told once: the picking is over
    EXPECT_EQ(client->cancels, 0);
}

// --- The files written -------------------------------------------------------------------------

class VIRPickerFilesTest : public VIRPickerTest {
  protected:
    /// Picks the given photos (all of the album "Trip") with the options and answers.
    void pickAll(QRLValue options) {
        // Overrides whatever limit was passed. 100 is above the number of photos these tests use,
        // so no tap is refused, and it is not 1, which would end the call at the first tap.
        options["maximumImagesCount"] = 100;
        getPictures(std::move(options));
        const auto grid = openAlbum();
        ASSERT_TRUE(grid);
        for (std::size_t i = 0; i < grid->grxAssets().size(); ++i) tapPhoto(*grid, i);
        tapBarButton(*grid);
        settle();
    }
};

TEST_F(VIRPickerFilesTest, ScaledToFitTheBoxWithoutCropping) {
    // A box side of 0 leaves that direction free: 3264 by 2448 in a width of 800 gives 2448 × 800
    // / 3264 = 600. With both sides given, the smaller factor counts, so 1000 by 500 in 2000 by
    // 2000 is doubled and not made four times as large.
    const struct {
        int width, height, exif;
        int boxWidth, boxHeight;
        Platform::ImageSize written;
    } cases[] = {
        {3264, 2448, 1, 800, 0, {800, 600}},
        {1000, 500, 1, 2000, 2000, {2000, 1000}},  // enlarged by the smaller factor
        {1332, 999, 1, 333, 0, {333, 250}},        // 249.75 drawn on whole pixels: rounded up
        {352, 240, 1, 100, 100, {100, 69}},        // 352 × (100 / 352) is a hair over 100: no 101
        {300, 200, 6, 100, 0, {100, 150}},         // turned upright first: shown 200 × 300
        {300, 200, 1, 300, 200, {300, 200}},       // the box itself
    };
    for (const auto& c : cases) {
        library->addAsset("Trip",
                          photo("IMG.JPG", PhotoLibraryFixtures::jpeg(c.width, c.height, c.exif)));
    }
    // With neither side given the photos are not redrawn, so the stored size and the recorded
    // orientation should both come through.
    pickAll({{"width", 0}, {"height", 0}});  // first the whole set unscaled
    const auto full = answerStrings();
    ASSERT_EQ(full.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto image = decodeFile(path(full[2 * i + 1]));
        ASSERT_TRUE(image);
        // Without a box: the full picture, its orientation recorded as it was.
        const bool turned = cases[i].exif == 6;
        EXPECT_EQ(image->imageOrientation(), turned ? Platform::Image::Right : Platform::Image::Up);
        // The bitmap is measured as stored, before any turning, so the turned photo still counts
        // 300 wide here.
        EXPECT_EQ(image->bitmap().width(), cases[i].width);
    }

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Each round gets a library with just its own photo, in the slot for that round only.
        // Otherwise the album would still hold the six photos added above.
        auto library1 = std::make_shared<ScriptedPhotoLibrary>();
        Platform::ScopedService<Platform::PhotoLibrary> slot{Platform::PhotoLibrary::slot(),
                                                             library1};
        library1->addAsset("Trip",
                           photo("IMG.JPG", PhotoLibraryFixtures::jpeg(c.width, c.height, c.exif)));
        // A fresh delegate starts with no results, which answerStrings needs because it expects
        // exactly one.
        harness.useDelegate(std::make_shared<testing_support::RecordingCommandDelegate>());
        pickAll({{"width", c.boxWidth}, {"height", c.boxHeight}, {"quality", 90}});
        const auto strings = answerStrings();
        ASSERT_EQ(strings.size(), 2u) << i;
        const auto image = decodeFile(path(strings[1]));
        ASSERT_TRUE(image) << i;
        EXPECT_EQ(image->size(), c.written) << i;
        // Scaling turns the pixels themselves, so nothing is left to record: 300 by 200 shown as
        // 200 by 300 becomes 100 by 150, marked upright.
        EXPECT_EQ(image->imageOrientation(), Platform::Image::Up) << i;
        if (c.exif == 6) {
            // The stored top-left quarter (red) is shown at the top right once upright.
            const auto& bitmap = image->bitmap();
            // Sampled 5 pixels in from the edges. Shifting by 16 bits picks out the red channel,
            // and the bounds are wide because JPEG does not keep colours exactly.
            const std::uint32_t topRight = bitmap.pixelAt(bitmap.width() - 5, 5);
            const std::uint32_t topLeft = bitmap.pixelAt(5, 5);
            EXPECT_GT((topRight >> 16) & 0xFF, 0xA0u) << std::hex << topRight;
            EXPECT_LT((topLeft >> 16) & 0xFF, 0x60u) << std::hex << topLeft;
        }
    }
}

TEST_F(VIRPickerFilesTest, NamesSkipFilesAlreadyThere) {
    addPhotos("Trip", 2);
    // Takes the first number with other content, so that both skipping the name and leaving the
    // file untouched can be checked.
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(tmp + "/qrl_photo_001.jpg", {'k', 'e', 'e', 'p'}));
    pickAll(QRLValue::object());
    const auto strings = answerStrings();
    ASSERT_EQ(strings.size(), 4u);
    EXPECT_EQ(path(strings[1]), tmp + "/qrl_photo_002.jpg");
    EXPECT_EQ(path(strings[3]), tmp + "/qrl_photo_003.jpg");
    EXPECT_EQ(bytesOf(tmp + "/qrl_photo_001.jpg"), (QRLData{'k', 'e', 'e', 'p'}));
}

TEST_F(VIRPickerFilesTest, AFolderThatRefusesWritesGivesIOErrorWithItsDescription) {
    addPhotos("Trip", 1);
    // A regular file where the folder was refuses every write, root's included.
    fs::remove_all(tmp);
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(tmp, {'x'}));
    pickAll(QRLValue::object());
    const auto all = results();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, static_cast<int>(Status::IO_ERROR));
    ASSERT_TRUE(all[0].message && all[0].message->is_string());
    EXPECT_FALSE(all[0].message->get<std::string>().empty());
    // The screens are closed after a failed write too, not only after a successful answer.
    EXPECT_TRUE(host->presenter->screens().empty());
}

TEST_F(VIRPickerFilesTest, APhotoThatCannotBeDecodedEndsTheCallWithoutAMessage) {
    addPhotos("Trip", 1);
    // Starts with the two bytes that open a JPEG, but no picture follows. Placed between two good
    // photos, it shows what happens both before and after the failure.
    library->addAsset("Trip", photo("BROKEN.JPG", {0xFF, 0xD8, 'n', 'o', 't'}));
    addPhotos("Trip", 1);
    pickAll(QRLValue::object());
    const auto all = results();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, static_cast<int>(Status::IO_ERROR));
    // Either no message at all or a null one is accepted, unlike the failed write, which comes
    // with a text.
    EXPECT_FALSE(all[0].message && !all[0].message->is_null());
    EXPECT_TRUE(fs::exists(tmp + "/qrl_photo_001.jpg"));  // the first stays, unreported
    // The third photo is good and would have taken this name, so its absence shows that the work
    // stops at the photo that fails.
    EXPECT_FALSE(fs::exists(tmp + "/qrl_photo_002.jpg"));
}

TEST_F(VIRPickerFilesTest, ScalingThatYieldsNoImageIsLogged) {
    LogCapture log;
    const auto image = Platform::Image::imageWithData(PhotoLibraryFixtures::jpeg(40, 30));
    ASSERT_TRUE(image);
    // A negative width gives no image and one log line. The valid size after it must leave the
    // count at 1, so the line belongs to the failure only.
    EXPECT_FALSE(VIRPicker::imageByScalingNotCroppingForSize(*image, {-10, 0}));
    EXPECT_EQ(log.count("could not scale image"), 1u);
    EXPECT_TRUE(VIRPicker::imageByScalingNotCroppingForSize(*image, {20, 0}));
    EXPECT_EQ(log.count("could not scale image"), 1u);

    addPhotos("Trip", 1);
    pickAll({{"width", -10}});
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].status, static_cast<int>(Status::IO_ERROR));
    // The same failure through the whole plugin: one more log line, and the call ends with
    // IO_ERROR.
    EXPECT_EQ(log.count("could not scale image"), 2u);
}

}  // namespace

namespace {

/// A photo whose thumbnail waits until the test lets it go, in a colour of its own.
struct HeldAsset : Platform::PhotoLibraryAsset {
    HeldAsset(std::string url, std::uint32_t colour) : url_(std::move(url)), colour_(colour) {}
    std::string type() const override { return Platform::kALAssetTypePhoto; }
    std::string url() const override { return url_; }
    QRLValue URLs() const override { return {{"public.jpeg", url_}}; }
    std::optional<double> date() const override { return std::nullopt; }
    std::shared_ptr<Platform::PhotoLibraryRepresentation> defaultRepresentation() const override {
        return nullptr;
    }
    std::optional<Platform::Image> thumbnail() const override {
        // Blocks the thread that asks until the test fulfils the promise. A promise hands out its
        // future only once, so the thumbnail of each such asset can be requested a single time.
        released.get_future().wait();
        auto bitmap = Platform::ImageBitmap::allocate(4, 4);
        // Fills all 4 × 4 = 16 pixels with the one colour, so any pixel tells whose thumbnail it
        // is.
        std::fill(bitmap->data(), bitmap->data() + 16, colour_);
        return Platform::Image::imageWithBitmap(std::move(*bitmap));
    }
    std::string url_;
    std::uint32_t colour_;
    // Mutable because thumbnail() is const but has to take the future from it.
    mutable std::promise<void> released;
};

// A cell is reused for other photos while an earlier thumbnail is still being fetched. The late
// result belongs to the old photo and must be dropped, whatever order the two arrive in.
TEST(GRXAssetCellTest, ARowGivenOtherPhotosMeanwhileDropsTheStaleThumbnail) {
    Platform::Testing::ScopedManualMainQueue queue;
    const auto first =
        std::make_shared<HeldAsset>("assets-library://asset/a.JPG?id=a1", 0xFFFF0000);
    const auto second =
        std::make_shared<HeldAsset>("assets-library://asset/b.JPG?id=b1", 0xFF00FF00);
    auto cell = GRXAssetCell::initWithStyle(GRXAssetCell::kReuseIdentifier);
    cell->setFrame({0, 0, 320, 79});
    cell->setAssets({std::make_shared<GRXAsset>(first)});
    cell->setAssets({std::make_shared<GRXAsset>(second)});  // reused before the first arrived
    // The current one arrives first, then the stale one: it must not paint over it.
    second->released.set_value();
    // Polls for up to a second until the second thumbnail has been posted. Waiting for the global
    // queue to go idle would never end here, as the first fetch is still blocked.
    for (int i = 0; i < 500 && queue->pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    queue->runUntilIdle();
    first->released.set_value();
    // Both promises are fulfilled by now, so waiting for all background work can finish, and the
    // stale result has had its chance to be posted.
    Platform::GlobalQueue::shared().waitIdle();
    queue->runUntilIdle();
    ASSERT_TRUE(cell->imageViewArray()[0]->image());
    // Green is the second photo's colour. Red would mean that the stale thumbnail had painted over
    // it.
    EXPECT_EQ(cell->imageViewArray()[0]->image()->bitmap().pixelAt(0, 0), 0xFF00FF00u);
}

TEST_F(VIRPickerTest, TheBundlesOverlayIsTheTickWhenItHasOne) {
    // Declared before the bundle that points to it, so the folder is removed only after the bundle
    // has left its slot.
    Platform::Testing::TemporaryDirectory bundleFolder;
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(bundleFolder.path() + "/Overlay.png",
                                                PhotoLibraryFixtures::png(75, 75)));
    Platform::ScopedService<Platform::Bundle> bundle{
        Platform::Bundle::slot(), std::make_shared<Platform::Bundle>(bundleFolder.path())};
    addPhotos("Trip", 1);
    getPictures({{"maximumImagesCount", 3}});
    const auto grid = openAlbum();
    ASSERT_TRUE(grid);
    const auto cell =
        std::dynamic_pointer_cast<GRXAssetCell>(grid->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // A reference into the cell's view, valid because the cell is held above.
    const auto& overlay = cell->overlayViewArray()[0]->image();
    ASSERT_TRUE(overlay);
    // The fixture's picture, not our own tick.
    EXPECT_EQ(
        overlay->bitmap().pixelAt(0, 0),
        Platform::Image::imageWithData(PhotoLibraryFixtures::png(75, 75))->bitmap().pixelAt(0, 0));
    // Shows that the fixture's corner differs from that of the built-in tick. If they were alike,
    // the comparison above would pass with either picture.
    EXPECT_NE(overlay->bitmap().pixelAt(0, 0),
              GRXAssetCell::builtInOverlayImage().bitmap().pixelAt(0, 0));
}

}  // namespace
