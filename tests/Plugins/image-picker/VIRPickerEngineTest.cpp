// The picker's screens in a real window over a folder library: an album is opened, three photos
// are ticked by clicks at the points the grid's layout gives, Done writes their files; the
// ticked grid is saved as a picture among the test artefacts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/image-picker/GRXAlbumPickerController.h"
#include "Plugins/image-picker/GRXAsset.h"
#include "Plugins/image-picker/GRXAssetCell.h"
#include "Plugins/image-picker/GRXAssetTablePicker.h"
#include "Plugins/image-picker/GRXImagePickerController.h"
#include "Plugins/image-picker/GRXPickerLayout.h"
#include "Plugins/image-picker/VIRPicker.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"

namespace {

using Platform::Testing::PhotoLibraryFixtures;
// The same key builds the library and, through assetURL, the URLs the first test expects, so
// answers can be compared as exact strings.
constexpr Platform::FolderPhotoLibrary::Key kKey = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
const std::string kArtifacts = std::string(QRL_BINARY_DIR) + "/test-artifacts";

/// Presents the plugin's screens over the real window.
class WindowHost : public QRLPluginHost {
  public:
    explicit WindowHost(std::shared_ptr<Platform::GtkPresenter> presenter)
        : presenter_(std::move(presenter)) {}
    // The presenter is asked for its root on each call instead of keeping one, so the plugin gets
    // whatever screen is the root at that moment.
    std::shared_ptr<Platform::ViewController> viewController() const override {
        return presenter_->rootViewController();
    }
    std::shared_ptr<QRLScreenOrientationDelegate> orientationDelegate() const override {
        return nullptr;
    }
    QRLValue settings() const override { return QRLValue::object(); }
    std::shared_ptr<Platform::WebView> webView() const override { return nullptr; }

  private:
    std::shared_ptr<Platform::GtkPresenter> presenter_;
};

// Brings up one GTK window per test and tears it down again. The members depend on each other, so
// SetUp fills them in order: toolkit, main queue, application, window, presenter, driver.
class VIRPickerEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Platform::GtkWebEngine::initializeToolkit())
            << "the engine tests need a display";
        // The queue goes in before any window exists, so that main-queue work started by the hosts
        // or the plugin already has the GLib loop to run on.
        Platform::MainQueue::install(queue_);
        application_ = std::make_shared<Platform::GtkApplicationHost>();
        window_ = std::dynamic_pointer_cast<Platform::GtkWindowHost>(application_->makeWindow());
        ASSERT_TRUE(window_);
        window_->setDefaultSize(400, 640);
        window_->makeKeyAndVisible();
        presenter_ =
            std::dynamic_pointer_cast<Platform::GtkPresenter>(Platform::Presenter::shared());
        ASSERT_TRUE(presenter_);
        // The driver needs the content widget, which is there only once the window has been made,
        // hence the optional that is filled here.
        driver_.emplace(presenter_->contentWidget());
        driver_->waitForIdle();
    }
    void TearDown() override {
        // Background work is finished first because it may still post to the main queue. The idle
        // wait then runs those posts while the window is alive, and the queue is uninstalled last.
        Platform::GlobalQueue::shared().waitIdle();
        // A fatal failure in SetUp skips the test body but not TearDown, so the driver may never
        // have been created.
        if (driver_) driver_->waitForIdle(0.05);
        driver_.reset();
        presenter_.reset();
        window_.reset();
        application_.reset();
        Platform::MainQueue::install(nullptr);
    }

    std::shared_ptr<Platform::GlibMainQueue> queue_ = std::make_shared<Platform::GlibMainQueue>();
    std::shared_ptr<Platform::GtkApplicationHost> application_;
    std::shared_ptr<Platform::GtkWindowHost> window_;
    std::shared_ptr<Platform::GtkPresenter> presenter_;
    std::optional<Platform::Testing::ScreenDriver> driver_;
    Platform::Testing::TemporarySandbox sandbox_;
    Platform::Testing::TemporaryDirectory pictures_;
};

TEST_F(VIRPickerEngineTest, OpenAnAlbumTickThreeAndDone) {
    // A folder library: "Trip" with photos of differing colours, and the saved photos album.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(
            pictures_.path() + QRLFormat("/Trip/IMG_%04d.jpg", i),
            PhotoLibraryFixtures::jpeg(320 + 16 * i, 240, i % 2 ? 6 : 1)));
    // A file directly in the library's root makes the second album, Camera Roll, while the
    // subfolder gives the album "Trip".
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(pictures_.path() + "/roll.jpg",
                                                PhotoLibraryFixtures::jpeg(64, 48)));
    // Declared before the plugin, so the plugin is destroyed first and the library stays in its
    // slot for as long as the plugin lives.
    Platform::ScopedService<Platform::PhotoLibrary> library{
        Platform::PhotoLibrary::slot(),
        std::make_shared<Platform::FolderPhotoLibrary>(pictures_.path(), kKey)};

    auto plugin = std::make_shared<VIRPicker>();
    auto host = std::make_shared<WindowHost>(presenter_);
    plugin->setViewController(host);
    testing_support::PluginHarness harness(plugin, "ImagePicker");
    QRLValue args = QRLValue::array();
    args.push_back({{"maximumImagesCount", 3}, {"width", 100}, {"height", 100}, {"quality", 80}});
    ASSERT_TRUE(harness.start("getPictures", "picked", args));

    const auto picker = plugin->imagePicker();
    ASSERT_TRUE(picker);
    const auto albums = picker->albumPicker();
    // The albums arrive asynchronously. Waiting for both keeps the row clicked below from shifting
    // when a later album is inserted ahead of it.
    ASSERT_TRUE(driver_->waitUntil([&] { return albums->assetGroups().size() == 2; }, 15));
    driver_->waitForIdle();
    EXPECT_EQ(driver_->textOf("navigationTitle"), "Select an Album");
    EXPECT_EQ(albums->assetGroups()[0].group->name(), "Camera Roll");

    // "Trip" is the second row.
    ASSERT_TRUE(driver_->clickAt("albumList", 40, GRXPickerLayout::kAlbumRowHeight * 1.5));
    std::shared_ptr<GRXAssetTablePicker> grid;
    // The grid is fetched anew on each poll, since it does not exist until the click has been
    // handled. After a successful wait it is non-null and its photos are in.
    ASSERT_TRUE(driver_->waitUntil([&] {
        grid = albums->openGrid();
        return grid && grid->isLoaded();
    }));
    driver_->waitForIdle();
    const double width = grid->tableView()->frame().width;
    EXPECT_EQ(grid->columns(), GRXPickerLayout::columnsForWidth(width));
    EXPECT_EQ(driver_->textOf("navigationTitle"), "0 Foto's");

    // Photos 0, 2 and the last, at the centre of their thumbnails as laid out.
    const auto columns = GRXPickerLayout::effectiveColumns(grid->columns());
    const auto table = grid->tableView();
    // Clicked in the reverse of grid order, so the order checked in the answer cannot come from
    // the clicks by accident.
    for (std::size_t index : {6u, 2u, 0u}) {
        // With 5 columns, photo 6 falls in row 6 / 5 = 1. That row starts at photo 5 and holds 2
        // of the 7, so the photo is thumbnail 1 of a centred row of 2.
        const long row = static_cast<long>(index / static_cast<std::size_t>(columns));
        const auto range = GRXPickerLayout::rowContents(row, grid->grxAssets().size(), columns);
        const auto thumb = GRXPickerLayout::thumbnailFrame(width, range.count, index - range.first);
        // The row's rectangle is in content coordinates. Subtracting the scroll offset gives the
        // place in the visible widget, which is what a click needs.
        const double y = table->rectForRowAtIndexPath({0, row}).y - table->contentOffset();
        // 30 points in from the corner lies well inside a thumbnail of 75 by 75, so rounding in
        // the widget's layout cannot move the click into a gap.
        ASSERT_TRUE(driver_->clickAt("assetGrid", thumb.x + 30, y + thumb.y + 30)) << index;
        driver_->waitForIdle(0.05);
    }
    // A click in a gap ticks nothing.
    ASSERT_TRUE(
        driver_->clickAt("assetGrid", GRXPickerLayout::thumbnailFrame(width, 1, 0).x - 1, 5));
    // Still three: the click beside the thumbnails neither ticked a photo nor unticked one.
    EXPECT_EQ(grid->totalSelectedAssets(), 3u);
    // Wait for every visible thumbnail, then keep a picture of the ticked grid.
    ASSERT_TRUE(driver_->waitUntil([&] {
        // A cell can own more image views than its row shows. Those without a superview are unused
        // and would never get a picture, so waiting for them would time out.
        for (const auto& [path, cell] : table->visibleCells())
            for (const auto& view : std::static_pointer_cast<GRXAssetCell>(cell)->imageViewArray())
                if (view->superview() && !view->image()) return false;
        return true;
    }));
    driver_->waitForIdle();
    EXPECT_EQ(driver_->textOf("navigationTitle"), "3 Foto's");
    const auto shot = driver_->saveScreenshot(kArtifacts, "picker-ticked-grid.png",
                                              presenter_->widgetOfScreen(*picker));
    ASSERT_TRUE(shot);
    // A low bound on the file size, enough to notice an empty picture without tying the test to
    // how the toolkit draws.
    EXPECT_TRUE(std::filesystem::file_size(*shot) > 1000);

    ASSERT_TRUE(driver_->click("navigationRightButton"));
    ASSERT_TRUE(driver_->waitUntil([&] { return !harness.delegate().results().empty(); }));
    const auto results = harness.delegate().results();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].message && results[0].message->is_array());
    // Refers into the local results, which therefore have to stay in scope until the last check on
    // the answer.
    const QRLValue& answer = *results[0].message;
    // Each photo gives two strings, its library URL at 2i and the URL of the written file at 2i +
    // 1, so three photos make 6.
    ASSERT_EQ(answer.size(), 6u);
    // Standardised because the file URLs are compared as text, where another spelling of the same
    // folder would not match.
    const std::string tmp =
        Platform::FileManager::standardizingPath(sandbox_.sandbox().temporaryDirectory());
    for (std::size_t i = 0; i < 3; ++i) {
        // Grid order, whatever the click order: photos 0, 2 and 6 of the album.
        EXPECT_EQ(answer[2 * i].get<std::string>(),
                  Platform::FolderPhotoLibrary::assetURL(
                      kKey, QRLFormat("Trip/IMG_%04d.jpg", std::array{0, 2, 6}[i])));
        // File numbers count the photos delivered, not their place in the album: album photo 6
        // comes third and so becomes qrl_photo_003.jpg.
        EXPECT_EQ(answer[2 * i + 1].get<std::string>(),
                  "file://" + tmp + QRLFormat("/qrl_photo_%03d.jpg", static_cast<int>(i + 1)));
        const std::string bytes = testing_support::readFile(
            tmp + QRLFormat("/qrl_photo_%03d.jpg", static_cast<int>(i + 1)));
        const auto image = Platform::Image::imageWithData(QRLData(bytes.begin(), bytes.end()));
        ASSERT_TRUE(image);
        // The size option is a box to fit in, so the longer side is what must not exceed 100. This
        // holds for the odd-numbered, turned photos as well as the upright ones.
        EXPECT_LE(std::max(image->size().width, image->size().height), 100.0);
    }
    driver_->waitForIdle();
    EXPECT_FALSE(presenter_->widgetOfScreen(*picker));  // dismissed
}

// Checks that an open grid lays itself out again when its window changes width, from the column
// count down to where a thumbnail is really drawn.
TEST_F(VIRPickerEngineTest, AWiderWindowGivesTheGridMoreColumns) {
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(
            PhotoLibraryFixtures::writeFile(pictures_.path() + QRLFormat("/Wide/IMG_%04d.jpg", i),
                                            PhotoLibraryFixtures::jpeg(64, 48)));
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(pictures_.path() + "/roll.jpg",
                                                PhotoLibraryFixtures::jpeg(64, 48)));
    Platform::ScopedService<Platform::PhotoLibrary> library{
        Platform::PhotoLibrary::slot(),
        std::make_shared<Platform::FolderPhotoLibrary>(pictures_.path(), kKey)};
    window_->setDefaultSize(320, 640);
    // The resize takes effect later, in the main loop. Opening the grid before the container is
    // 320 wide could give it another starting column count than the 4 checked below.
    ASSERT_TRUE(driver_->waitUntil([&] { return presenter_->containerBounds().width == 320; }));

    auto plugin = std::make_shared<VIRPicker>();
    auto host = std::make_shared<WindowHost>(presenter_);
    plugin->setViewController(host);
    testing_support::PluginHarness harness(plugin, "ImagePicker");
    QRLValue args = QRLValue::array();
    args.push_back({{"maximumImagesCount", 5}});
    ASSERT_TRUE(harness.start("getPictures", "picked", args));
    const auto albums = plugin->imagePicker()->albumPicker();
    ASSERT_TRUE(driver_->waitUntil([&] { return albums->assetGroups().size() == 2; }, 15));
    // The row is looked up by name, so this test does not depend on the order in which the list
    // shows its two albums.
    const long row = albums->assetGroups()[0].group->name() == "Wide" ? 0 : 1;
    // Calls the list's row handler directly instead of clicking, as only the grid's layout matters
    // here.
    albums->didSelectRowAtIndexPath(*albums->tableView(), {0, row});
    std::shared_ptr<GRXAssetTablePicker> grid;
    ASSERT_TRUE(driver_->waitUntil([&] {
        grid = albums->openGrid();
        return grid && grid->isLoaded();
    }));
    EXPECT_EQ(grid->columns(), 4);

    window_->setDefaultSize(768, 640);
    // 768 / 80 is 9.6, truncated to 9 columns.
    ASSERT_TRUE(driver_->waitUntil([&] { return grid->columns() == 9; }))
        << "columns " << grid->columns() << " at " << presenter_->containerBounds().width;
    const auto table = grid->tableView();
    EXPECT_EQ(table->frame().width, 768);
    // Three full rows hold 27 photos and the fourth holds the remaining 3.
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);  // 30 photos, 9 a row

    // The ninth thumbnail of a full row is drawn where the layout puts it, as a picture that
    // a pointer there finds.
    const auto thumb = GRXPickerLayout::thumbnailFrame(768, 9, 8);
    auto* gridWidget = static_cast<GtkWidget*>(driver_->find("assetGrid"));
    ASSERT_TRUE(gridWidget);
    // Lives outside the wait so that the failure message can print the last position seen.
    Platform::Rect drawn;
    // Row 2 holds photos 18 to 26 and is full. Its ninth thumbnail starts at (768 − 707) × 0.5 + 8
    // × 79 = 662.5. The check is polled because the widgets move only on a later layout pass.
    ASSERT_TRUE(driver_->waitUntil([&] {
        const double y = table->rectForRowAtIndexPath({0, 2}).y - table->contentOffset();
        GtkWidget* hit =
            gtk_widget_pick(gridWidget, thumb.x + 37, y + thumb.y + 37, GTK_PICK_DEFAULT);
        graphene_rect_t bounds;
        // The order matters: picking may find nothing or another kind of widget, and the bounds
        // may be read only when computing them succeeded.
        if (!hit || !GTK_IS_PICTURE(hit) || !gtk_widget_compute_bounds(hit, gridWidget, &bounds))
            return false;
        drawn = {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        return drawn == thumb.offsetBy(0, y);
    })) << "drawn at "
        << drawn.x << ", " << drawn.y;
    // Ends the picking that is still open, so that its screens are closed before the plugin and
    // the window go away.
    plugin->imagePicker()->cancelImagePicker();
}

}  // namespace
