// Popovers under a real display: shown at the anchor rectangle on the side the arrow asks for,
// moved, their content clickable by name, closed as autohide closes them (the user's dismissal
// reaches the delegate), and no application event meanwhile.
#include "Platform/Gtk/GtkPopoverDisplay.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace {

using namespace Platform;

const std::string kArtifacts = std::string(QRL_BINARY_DIR) + "/test-artifacts";

class ContentScreen : public ViewController {
  public:
    int taps = 0;

  protected:
    void viewDidLoad() override {
        view()->setBackgroundColor(Color{0.2, 0.6, 0.2, 1});
        // The name is what the screen driver finds and clicks the button by; the tests also wait
        // for it to learn that the popover is up.
        auto button = View::make({20, 20, 200, 44}, View::Kind::button);
        button->setName("inPopover");
        button->setText("Pick me");
        button->setAction([this] { ++taps; });
        view()->addSubview(button);
    }
};

// Counts instead of setting a flag, so a dismissal reported twice fails the test.
struct Dismissals : PopoverControllerDelegate {
    int count = 0;
    void popoverControllerDidDismissPopover(PopoverController&) override { ++count; }
};

class GtkPopoverDisplayEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(GtkWebEngine::initializeToolkit()) << "the engine tests need a display";
        // Installed after the toolkit is ready and before the application is made, so the queue is
        // in place for everything set up below.
        MainQueue::install(queue_);
        application_ = std::make_shared<GtkApplicationHost>();
        // The cast gives access to setDefaultSize() of the GTK window and yields null for any
        // other kind of window, hence the assertion.
        window_ = std::dynamic_pointer_cast<GtkWindowHost>(application_->makeWindow());
        ASSERT_TRUE(window_);
        window_->setDefaultSize(480, 640);
        window_->makeKeyAndVisible();
        presenter_ = std::dynamic_pointer_cast<GtkPresenter>(Presenter::shared());
        ASSERT_TRUE(presenter_);
        driver_.emplace(presenter_->contentWidget());
        // Lets the window's own activation pass before the observer is added. Otherwise it could
        // be counted in `events_`, and the check for no events would fail without a popover being
        // at fault.
        driver_->waitForIdle();
        observer_ = application_->addObserver([this](ApplicationEvent) { ++events_; });
        // The display asks for the parent widget through this function when it needs it. The
        // capture is a share of its own, so the presenter lives at least as long as the display.
        display_ = std::make_shared<GtkPopoverDisplay>(
            [presenter = presenter_] { return presenter->contentWidget(); });
        // Puts the display in the service slot, through which the popover controllers of the tests
        // reach it.
        installed_.emplace(PopoverDisplay::slot(), display_);
    }
    void TearDown() override {
        // Takes the display out of its slot first, then goes back through the setup in reverse, so
        // nothing reaches a window that is gone.
        installed_.reset();
        display_.reset();
        // TearDown runs even after a failed SetUp, when there may be no application yet.
        if (application_) application_->removeObserver(observer_);
        driver_.reset();
        presenter_.reset();
        window_.reset();
        application_.reset();
        MainQueue::install(nullptr);
    }

    std::shared_ptr<GlibMainQueue> queue_ = std::make_shared<GlibMainQueue>();
    std::shared_ptr<GtkApplicationHost> application_;
    std::shared_ptr<GtkWindowHost> window_;
    std::shared_ptr<GtkPresenter> presenter_;
    std::optional<Testing::ScreenDriver> driver_;
    std::shared_ptr<GtkPopoverDisplay> display_;
    std::optional<ScopedService<PopoverDisplay>> installed_;
    std::size_t observer_ = 0;
    int events_ = 0;
};

TEST_F(GtkPopoverDisplayEngineTest, ShownAtTheRectangleMovedClickedAndClosedByTheUser) {
    auto content = std::make_shared<ContentScreen>();
    auto popover = std::make_shared<PopoverController>(content);
    auto dismissals = std::make_shared<Dismissals>();
    popover->setDelegate(dismissals);
    // With no view given, the rectangle is taken in the coordinates of the content widget, so the
    // same four numbers must come back from GTK below.
    ASSERT_TRUE(popover->presentPopoverFromRect({40, 60, 100, 30}, nullptr,
                                                UIPopoverArrowDirectionUp, true));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("inPopover"); }));
    auto* widget = GTK_POPOVER(display_->widgetOfPopover(*popover));
    ASSERT_TRUE(widget);
    GdkRectangle area{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(widget, &area));
    EXPECT_EQ(area.x, 40);
    EXPECT_EQ(area.y, 60);
    EXPECT_EQ(area.width, 100);
    EXPECT_EQ(area.height, 30);
    // The arrow direction and GTK's position are opposites: an arrow that points up belongs to a
    // popover below its rectangle.
    EXPECT_EQ(gtk_popover_get_position(widget), GTK_POS_BOTTOM);
    EXPECT_TRUE(gtk_popover_get_autohide(widget));

    ASSERT_TRUE(driver_->click("inPopover"));
    // Read with no wait in between, so the click must have run the button's action by the time it
    // returns.
    EXPECT_EQ(content->taps, 1);
    driver_->saveScreenshot(kArtifacts, "popover-shown.png", display_->widgetOfPopover(*popover));

    // Presents the popover again while it is still up. An arrow to the right puts it left of the
    // new rectangle.
    ASSERT_TRUE(popover->presentPopoverFromRect({200, 300, 10, 10}, nullptr,
                                                UIPopoverArrowDirectionRight, true));
    EXPECT_EQ(display_->widgetOfPopover(*popover), widget);  // moved, not made anew
    ASSERT_TRUE(gtk_popover_get_pointing_to(widget, &area));
    EXPECT_EQ(area.x, 200);
    EXPECT_EQ(gtk_popover_get_position(widget), GTK_POS_LEFT);

    // Autohide closes the popover the way a click outside or Escape does.
    gtk_popover_popdown(widget);
    // The closing reaches the delegate through the running loop, so the test waits for it instead
    // of checking at once.
    ASSERT_TRUE(driver_->waitUntil([&] { return dismissals->count == 1; }));
    EXPECT_FALSE(popover->isPopoverVisible());
    // The display has let go of the popover's widget, so `widget` must not be used from here on.
    EXPECT_FALSE(display_->widgetOfPopover(*popover));
    // Gives a late application event the chance to arrive, so the zero below is not just an early
    // look.
    driver_->waitForIdle();
    EXPECT_EQ(events_, 0) << "a popover must not change the application's focus state";
}

TEST_F(GtkPopoverDisplayEngineTest, DismissedByTheProgramTheDelegateHearsNothing) {
    auto popover = std::make_shared<PopoverController>(std::make_shared<ContentScreen>());
    auto dismissals = std::make_shared<Dismissals>();
    popover->setDelegate(dismissals);
    // Any direction leaves the side open, so this test checks no position, only who hears of the
    // dismissal.
    ASSERT_TRUE(popover->presentPopoverFromRect({0, 32, 320, 480}, nullptr,
                                                UIPopoverArrowDirectionAny, true));
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->isShown("inPopover"); }));
    popover->dismissPopoverAnimated(true);
    // Without this wait a wrong, late call to the delegate would come after the check and go
    // unseen.
    driver_->waitForIdle();
    EXPECT_EQ(dismissals->count, 0);
    EXPECT_FALSE(driver_->isShown("inPopover"));
}

}  // namespace
