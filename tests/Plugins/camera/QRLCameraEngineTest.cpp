// The camera plugin in a real window: the library picker over a scripted library, driven
// through its widgets by name (album, photo 3 → a file with photo 3's colour), in a popover
// that the user closes; the camera screen on GStreamer's test source (preview, shutter,
// Retake, shutter, Use Photo); a denied camera's alert with "OK" only. The application hears
// no event throughout.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GstCameraSession.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPopoverDisplay.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/CameraPickerController.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/LibraryImagePicker.h"
#include "Plugins/camera/QRLCamera.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"

namespace {

using namespace Platform;

const std::string kArtifacts = std::string(QRL_BINARY_DIR) + "/test-artifacts";
// The size given here is also the size TheCameraScreenTakesRetakesAndUsesAPhoto expects of the
// finished photo.
constexpr const char* kBars = "videotestsrc pattern=smpte ! video/x-raw,width=1280,height=720";

/// The library sources over the installed library, and a camera on the test source whose
/// permission the test sets.
struct EngineCameraService : ImagePickerService {
    // Source 1 is the camera and is reported as present whatever the machine has; the other source
    // numbers are passed on to the library service, here and in the two methods below.
    bool isSourceTypeAvailable(long source) const override {
        return source == 1 || library.isSourceTypeAvailable(source);
    }
    std::vector<std::string> availableMediaTypesForSourceType(long source) const override {
        return source == 1 ? std::vector<std::string>{kUTTypeImage}
                           : library.availableMediaTypesForSourceType(source);
    }
    std::optional<int> cameraAuthorizationStatus() const override { return cameraStatus; }
    std::shared_ptr<ImagePickerController> makePicker(long source) override {
        if (source != 1) return library.makePicker(source);
        // The picker gets a factory and not a session, so a pipeline is built only when the picker
        // asks for one. The factory's argument is ignored: whichever camera is asked for, the same
        // test source comes back.
        return std::make_shared<CameraPickerController>(
            [](long) { return std::make_unique<GstCameraSession>(kBars, "Test Camera"); });
    }
    LibraryImagePickerService library;
    int cameraStatus = AVAuthorizationStatusAuthorized;
};

// The plugin reaches the window through this host. The presenter is empty until SetUp fills it,
// and viewController() dereferences it, so the host may be handed to the plugin only after that.
struct Host : QRLPluginHost {
    std::shared_ptr<GtkPresenter> presenter;
    std::shared_ptr<ViewController> viewController() const override {
        return presenter->rootViewController();
    }
    std::shared_ptr<QRLScreenOrientationDelegate> orientationDelegate() const override {
        return nullptr;
    }
    QRLValue settings() const override { return QRLValue::object(); }
    std::shared_ptr<WebView> webView() const override { return nullptr; }
};

// Gives a photo of one flat colour, so a single pixel read from a thumbnail or from the answered
// file is enough to tell which photo it is.
QRLData solidJpeg(std::uint32_t colour) {
    auto bitmap = ImageBitmap::allocate(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) bitmap->row(y)[x] = colour;
    return *Image::imageWithBitmap(std::move(*bitmap))->jpegRepresentation(0.95);
}

/// True when each channel of the two colours differs by a JPEG's rounding at most.
bool near(std::uint32_t pixel, std::uint32_t colour) {
    // Compares the three low bytes and leaves out the top one, the alpha. A step of up to 24 in
    // each is accepted: 0xF0 against 0xFF differs by 15 and passes, 0x00 against 0xFF does not.
    for (const int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(a - b) > 24) return false;
    }
    return true;
}

class QRLCameraEngineTest : public ::testing::Test {
  protected:
    // The order matters: the toolkit before any widget, the main queue before the application, and
    // the presenter before the driver and the plugin that work through it. A failed ASSERT leaves
    // this method early, but TearDown still runs, so it has to cope with a half-built fixture.
    void SetUp() override {
        ASSERT_TRUE(GtkWebEngine::initializeToolkit()) << "the engine tests need a display";
        MainQueue::install(queue_);
        application_ = std::make_shared<GtkApplicationHost>();
        window_ = std::dynamic_pointer_cast<GtkWindowHost>(application_->makeWindow());
        ASSERT_TRUE(window_);
        window_->setDefaultSize(480, 640);
        window_->makeKeyAndVisible();
        host_->presenter = std::dynamic_pointer_cast<GtkPresenter>(Presenter::shared());
        ASSERT_TRUE(host_->presenter);
        driver_.emplace(host_->presenter->contentWidget());
        driver_->waitForIdle();
        // Counting starts once the window has settled. The tests expect events_ to stay 0 from
        // here on, whatever dialogs and popovers open and close.
        observer_ = application_->addObserver([this](ApplicationEvent) { ++events_; });
        // The photos go in by the order of kColours, so photo N on screen has colour N - 1. The
        // second album gets no photos, and the tests rely on "Holiday" being listed as album2 even
        // though it is added first.
        for (const auto colour : kColours)
            library_->addAsset("Holiday", {"IMG.JPG", solidJpeg(colour)});
        library_->addAlbum("Camera Roll", kALAssetsGroupSavedPhotos);
        plugin_ = std::make_shared<QRLCamera>();
        harness_.emplace(plugin_, "Camera");
        plugin_->setViewController(host_);
        // The phone form keeps the library picker out of a popover; the popover test switches back
        // to Pad itself.
        Device::setCurrentUserInterfaceIdiom(Device::Phone);
    }
    // Takes things down from the user to the used: harness and plugin first, then the observer,
    // the driver, the presenter the host still holds, the window and the application. The queue is
    // uninstalled last, after everything that might post to it. The device idiom is global and is
    // put back for other tests.
    void TearDown() override {
        Device::setCurrentUserInterfaceIdiom(Device::Pad);
        harness_.reset();
        plugin_.reset();
        if (application_) application_->removeObserver(observer_);
        driver_.reset();
        host_->presenter.reset();
        window_.reset();
        application_.reset();
        MainQueue::install(nullptr);
    }

    // Runs the loop for up to 15 seconds and gives the latest result. With no answer it reports a
    // failure and returns an empty result, so the caller's own checks fail too instead of reading
    // past the end of the list.
    testing_support::RecordedResult waitForAnswer() {
        EXPECT_TRUE(
            driver_->waitUntil([&] { return !harness_->delegate().results().empty(); }, 15));
        const auto results = harness_->delegate().results();
        return results.empty() ? testing_support::RecordedResult{} : results.back();
    }
    // Follows the answered file URL to its path and decodes the bytes found there. An answer
    // without a text message, such as an error with none, gives no image.
    static std::optional<Image> imageOfAnswer(const testing_support::RecordedResult& result) {
        if (!result.message || !result.message->is_string()) return std::nullopt;
        const auto path = URL::URLWithString(result.message->get<std::string>())->path();
        const auto text = testing_support::readFile(path);
        return Image::imageWithData(QRLData(text.begin(), text.end()));
    }

    static constexpr std::uint32_t kColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

    // Members are built in this order and destroyed in reverse, so the library and the picker
    // service exist before the ScopedService members that install them and outlive those.
    std::shared_ptr<GlibMainQueue> queue_ = std::make_shared<GlibMainQueue>();
    Testing::TemporarySandbox sandbox_;
    std::shared_ptr<Testing::ScriptedPhotoLibrary> library_ =
        std::make_shared<Testing::ScriptedPhotoLibrary>();
    ScopedService<PhotoLibrary> installedLibrary_{PhotoLibrary::slot(), library_};
    std::shared_ptr<EngineCameraService> service_ = std::make_shared<EngineCameraService>();
    ScopedService<ImagePickerService> installedService_{ImagePickerService::slot(), service_};
    std::shared_ptr<GtkApplicationHost> application_;
    std::shared_ptr<GtkWindowHost> window_;
    std::shared_ptr<Host> host_ = std::make_shared<Host>();
    std::optional<Testing::ScreenDriver> driver_;
    std::shared_ptr<QRLCamera> plugin_;
    std::optional<testing_support::PluginHarness> harness_;
    std::size_t observer_ = 0;
    int events_ = 0;
};

TEST_F(QRLCameraEngineTest, TheAlbumsPhotoThreeGivesAFileOfItsColour) {
    // The arguments are quality 50, destination 1 (a file) and source 0 (the library).
    harness_->start("takePicture", "cb", QRLValue::array({50, 1, 0}));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("album2"); }));
    ASSERT_TRUE(driver_->click("album2"));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("photo3"); }));
    driver_->waitForIdle(0.5);  // thumbnails
    const auto shot = driver_->saveScreenshot(kArtifacts, "camera-library-grid.png", nullptr);
    ASSERT_TRUE(shot);
    const auto text = testing_support::readFile(*shot);
    const auto screenshot = Image::imageWithData(QRLData(text.begin(), text.end()));
    ASSERT_TRUE(screenshot);
    // The third cell's thumbnail, at the middle of the cell (4 + 2 × 104 + 50, 44 + 4 + 50).
    EXPECT_TRUE(near(screenshot->bitmap().pixelAt(262, 98), kColours[2]));
    // The same sum for the first cell: 4 + 50 = 54 across, and again 98 down. Checking two cells
    // shows that the thumbnails are in order and not all alike.
    EXPECT_TRUE(near(screenshot->bitmap().pixelAt(54, 98), kColours[0]));
    ASSERT_TRUE(driver_->click("photo3"));
    const auto result = waitForAnswer();
    EXPECT_EQ(result.status, 1);
    const auto image = imageOfAnswer(result);
    ASSERT_TRUE(image);
    // The middle of the 64 × 48 photo.
    EXPECT_TRUE(near(image->bitmap().pixelAt(32, 24), kColours[2]));  // photo 3 is blue
    driver_->waitForIdle();
    EXPECT_FALSE(driver_->isShown("photo3"));
    EXPECT_EQ(events_, 0);
}

TEST_F(QRLCameraEngineTest, APopoverThePageMovesAndTheUserClosesAnswersNoImageSelected) {
    // The large-screen form together with an installed display is what sends a library source into
    // a popover.
    Device::setCurrentUserInterfaceIdiom(Device::Pad);
    auto display = std::make_shared<GtkPopoverDisplay>(
        [presenter = host_->presenter] { return presenter->contentWidget(); });
    ScopedService<PopoverDisplay> installed{PopoverDisplay::slot(), display};
    // The popover options are the eleventh argument, index 10, so the ones before it have to be
    // filled in. The x and y given here are what GTK must report as the pointed-to area.
    harness_->start(
        "takePicture", "cb",
        QRLValue::array({50, 1, 0, nullptr, nullptr, 0, 0, false, false, false,
                         QRLValue{{"x", 30}, {"y", 40}, {"width", 60}, {"height", 20}}}));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("album1"); }));
    const auto popover = plugin_->pickerController()->pickerPopoverController;
    ASSERT_TRUE(popover);
    auto* widget = GTK_POPOVER(display->widgetOfPopover(*popover));
    GdkRectangle area{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(widget, &area));
    EXPECT_EQ(area.x, 30);
    EXPECT_EQ(area.y, 40);
    // Only x and the arrow are sent this time. Arrow direction 8 is an arrow on the popover's
    // right edge, so the popover itself stands to the left of the anchor, which is GTK_POS_LEFT
    // below.
    harness_->start("repositionPopover", "",
                    QRLValue::array({QRLValue{{"x", 100}, {"arrowDir", 8}}}));
    ASSERT_TRUE(gtk_popover_get_pointing_to(widget, &area));
    EXPECT_EQ(area.x, 100);
    EXPECT_EQ(gtk_popover_get_position(widget), GTK_POS_LEFT);
    // Autohide closes it as Escape or a click outside does.
    gtk_popover_popdown(widget);
    const auto result = waitForAnswer();
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.message, QRLValue("no image selected"));
    EXPECT_EQ(events_, 0);
}

TEST_F(QRLCameraEngineTest, TheCameraScreenTakesRetakesAndUsesAPhoto) {
    // The third argument, 1, asks for the camera.
    harness_->start("takePicture", "cb", QRLValue::array({50, 1, 1}));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("shutter"); }, 10));
    driver_->waitForIdle(0.3);
    driver_->saveScreenshot(kArtifacts, "camera-preview.png", nullptr);
    // Every preview frame redraws the screen, so under load a found button can be one of the
    // tree just replaced: press the current one until the still's buttons show.
    const auto pressUntilShown = [&](const char* button, const char* shown) {
        // Looks first and clicks only while the wanted button is missing, so nothing is pressed
        // once the next screen is up. The comma expression drops the click's result and yields
        // false, which makes the wait poll again; a click that hit nothing is simply repeated.
        return driver_->waitUntil(
            [&] { return driver_->isShown(shown) || (driver_->click(button), false); }, 10);
    };
    ASSERT_TRUE(pressUntilShown("shutter", "retake"));
    ASSERT_TRUE(pressUntilShown("retake", "shutter"));
    ASSERT_TRUE(pressUntilShown("shutter", "use"));
    ASSERT_TRUE(driver_->click("use"));
    const auto result = waitForAnswer();
    EXPECT_EQ(result.status, 1);
    const auto image = imageOfAnswer(result);
    ASSERT_TRUE(image);
    // No target size was asked for, so the photo keeps the full size of the source.
    EXPECT_EQ(image->size(), (Size{1280, 720}));
    EXPECT_EQ(events_, 0);
}

TEST_F(QRLCameraEngineTest, ADeniedCameraShowsTheAlertWithOKOnly) {
    // Set before the call starts, as the plugin asks for the status while it handles the call.
    service_->cameraStatus = AVAuthorizationStatusDenied;
    harness_->start("takePicture", "cb", QRLValue::array({50, 1, 1}));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("alertButton0"); }, 10));
    EXPECT_EQ(driver_->textOf("alertButton0"), "OK");
    // Buttons are numbered from 0, so a missing alertButton1 means that "OK" stands alone.
    EXPECT_FALSE(driver_->find("alertButton1"));
    driver_->saveScreenshot(kArtifacts, "camera-denied-alert.png", nullptr);
    ASSERT_TRUE(driver_->click("alertButton0"));
    const auto result = waitForAnswer();
    EXPECT_EQ(result.message, QRLValue("has no access to camera"));
    EXPECT_EQ(events_, 0);
}

}  // namespace
