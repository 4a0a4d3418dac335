// The GTK presenter under a real display: a navigation screen with a bar and an alert drawn
// inside the main window, driven by widget names, with screenshots saved as test artefacts;
// and the windows of screens, which stay out of the application's life.
#include "Platform/Gtk/GtkPresenter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

namespace {

using Platform::BarButtonItem;
using Platform::PresentationError;
using Platform::View;

// Shows screens through the presenter of a real GTK window and checks the widgets that result by
// name, by pointer and by position. The fixture brings up toolkit, main queue, application host,
// window and presenter in that order, then puts a ScreenDriver over the presenter's content to
// click, type and wait. Changes to a view are drawn on a later turn of the loop, so a test alters
// the model, waits until the driver sees it, and then compares. Tests that present a screen also
// dismiss it before they end.
const std::string kArtifacts = std::string(QRL_BINARY_DIR) + "/test-artifacts";

class GtkPresenterEngineTest : public ::testing::Test {
  protected:
    // A failed ASSERT in here skips the test's body, but TearDown still runs. That is why TearDown
    // just resets pointers, which does no harm to those never filled.
    void SetUp() override {
        ASSERT_TRUE(Platform::GtkWebEngine::initializeToolkit())
            << "the engine tests need a display";
        // Installed before the host is made, so that work posted while the window and presenter
        // are being built has a queue to go to.
        Platform::MainQueue::install(queue_);
        application_ = std::make_shared<Platform::GtkApplicationHost>();
        // makeWindow answers with a general type. The cast gives null for another kind of window,
        // which the next line turns into a failure before it is used.
        window_ = std::dynamic_pointer_cast<Platform::GtkWindowHost>(application_->makeWindow());
        ASSERT_TRUE(window_);
        window_->setDefaultSize(480, 640);
        window_->makeKeyAndVisible();
        presenter_ =
            std::dynamic_pointer_cast<Platform::GtkPresenter>(Platform::Presenter::shared());
        ASSERT_TRUE(presenter_) << "the main window's presenter is the shared one";
        // Built in place only now, because it needs the content widget of a presenter that did not
        // exist when the fixture was constructed; hence the optional.
        driver_.emplace(presenter_->contentWidget());
        driver_->waitForIdle();
    }
    // Undoes SetUp backwards. The driver goes first, as it works on the presenter's widget, and
    // the queue is uninstalled last, after the objects that may still post to it. `queue_` itself
    // lives on until the fixture is destroyed.
    void TearDown() override {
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
};

/// A screen with a name field and a button that asks for an alert.
class FormScreen : public Platform::ViewController {
  public:
    std::string typed;
    // Starts at -1, which is no button's index, so the 0 of the first button can be told from no
    // answer at all.
    long alertAnswer = -1;

  protected:
    void viewDidLoad() override {
        auto background = view();
        background->setBackgroundColor(Platform::Color{0.85, 0.92, 1.0, 1});
        auto label = View::make({20, 20, 300, 30}, View::Kind::label);
        label->setText("Album name");
        label->setName("fieldLabel");
        auto field = View::make({20, 60, 300, 36}, View::Kind::textField);
        field->setName("nameField");
        // Captures the screen by plain pointer, as do the button's action and the alert's
        // callback. The test holds the screen for as long as it types and clicks, so the pointer
        // stays valid.
        field->setTextChangedHandler([this](const std::string& text) { typed = text; });
        auto button = View::make({20, 120, 200, 44}, View::Kind::button);
        button->setName("limitButton");
        button->setText("Tick a fourth");
        button->setAction([this] {
            // This pointer ends with the handler, yet the test finds and answers the alert
            // afterwards, so showing it has to keep it alive.
            auto alert = std::make_shared<Platform::AlertView>(
                "Maximum 3 photos.", "You can only select 3 photos at a time.", "Okay");
            alert->setCallback([this](long index) { alertAnswer = index; });
            alert->show();
        });
        for (const auto& child : {label, field, button}) background->addSubview(child);
    }
};

// Follows one screen from presentation to dismissal: layout, typing, a new title, an alert over
// it, and Cancel in the bar.
TEST_F(GtkPresenterEngineTest, ANavigationScreenWithAnAlertIsDrawnClickedAndDismissed) {
    const auto root = presenter_->rootViewController();
    auto form = std::make_shared<FormScreen>();
    form->setTitle("Select an Album");
    bool cancelled = false;
    auto navigation = Platform::NavigationController::withRootViewController(form);
    // The action captures `cancelled` and `navigation` by reference, so it may run only while this
    // test's variables exist. Here it runs inside the click on Cancel further down.
    form->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::cancel, [&] {
            cancelled = true;
            EXPECT_TRUE(navigation->dismissViewControllerAnimated(true, nullptr));
        }));
    bool presented = false;
    ASSERT_EQ(root->presentViewController(navigation, true, [&] { presented = true; }),
              PresentationError::none);
    // The presentation is animated, so the return value only says that it was accepted. The
    // completion sets the flag on a later turn.
    ASSERT_TRUE(driver_->waitUntil([&] { return presented; }));
    driver_->waitForIdle();

    // The screen covers the window's content at its full size.
    EXPECT_EQ(navigation->view()->frame(), presenter_->containerBounds());
    EXPECT_EQ(Platform::Screen::mainScreen().applicationFrame(), presenter_->containerBounds());
    EXPECT_GT(presenter_->containerBounds().width, 0);
    EXPECT_TRUE(driver_->isShown("presentedScreen"));
    EXPECT_EQ(driver_->textOf("navigationTitle"), "Select an Album");
    EXPECT_EQ(driver_->textOf("navigationRightButton"), "Cancel");

    // Typing reaches the model; a title change is drawn on a later turn.
    ASSERT_TRUE(driver_->type("nameField", "Holidays"));
    // No wait here: the field's handler has to run while the driver types.
    EXPECT_EQ(form->typed, "Holidays");
    form->setTitle("3 Foto's");
    ASSERT_TRUE(
        driver_->waitUntil([&] { return driver_->textOf("navigationTitle") == "3 Foto's"; }));
    EXPECT_EQ(driver_->textOf("nameField"), "Holidays") << "the redraw keeps the typed text";

    ASSERT_TRUE(driver_->click("limitButton"));
    driver_->waitForIdle();
    // Asked before isShown, so that a missing alert is reported apart from one that exists but is
    // hidden.
    ASSERT_TRUE(driver_->find("alert")) << "no alert widget";
    ASSERT_TRUE(driver_->isShown("alert"));
    EXPECT_EQ(driver_->textOf("alertTitle"), "Maximum 3 photos.");
    EXPECT_EQ(driver_->textOf("alertMessage"), "You can only select 3 photos at a time.");
    EXPECT_EQ(driver_->textOf("alertButton0"), "Okay");
    const auto shot = driver_->saveScreenshot(kArtifacts, "presenter-navigation-alert.png");
    ASSERT_TRUE(shot);
    // A rough check that the picture file has content; what it shows is left to whoever looks at
    // the artefact.
    EXPECT_GT(std::filesystem::file_size(*shot), 1000u);

    ASSERT_TRUE(driver_->click("alertButton0"));
    EXPECT_EQ(form->alertAnswer, 0);
    // Both the answer and the alert's removal are checked without another turn of the loop, so
    // they have to be complete when the click returns.
    EXPECT_FALSE(driver_->find("alert"));

    ASSERT_TRUE(driver_->click("navigationRightButton"));
    EXPECT_TRUE(cancelled);
    driver_->waitForIdle();
    // Looked up after the loop is idle, since the dismissal is animated and the screen's widget
    // may outlast the click.
    EXPECT_FALSE(driver_->find("presentedScreen"));
    EXPECT_FALSE(root->presentedViewController());
}

// Only the size matters to the tests: 40 by 30 and 64 by 48 are told apart by their width.
Platform::Image blankImage(int width, int height) {
    auto bitmap = Platform::ImageBitmap::allocate(width, height);
    return *Platform::Image::imageWithBitmap(std::move(*bitmap));
}

/// A screen whose parts the test changes while it is shown.
class ChangingScreen : public Platform::ViewController {
  public:
    // Null until the view has loaded, so a test presents the screen before it touches them.
    // Holding them here also keeps a part alive after it is taken out of its superview.
    std::shared_ptr<View> picture, caption, panel, moving;

  protected:
    void viewDidLoad() override {
        picture = View::make({10, 10, 40, 30}, View::Kind::image);
        picture->setName("picture");
        picture->setImage(blankImage(40, 30));
        caption = View::make({60, 10, 200, 30}, View::Kind::label);
        caption->setName("caption");
        caption->setText("before");
        panel = View::make({0, 100, 300, 200});
        panel->setName("panel");
        // Starts inside the panel, so its place on the screen is (5, 105): its own (5, 5) plus the
        // panel's (0, 100).
        moving = View::make({5, 5, 50, 20}, View::Kind::label);
        moving->setName("moving");
        panel->addSubview(moving);
        for (const auto& part : {picture, caption, panel}) view()->addSubview(part);
    }
};

// Remembers the widgets' addresses, changes the model, and looks the names up again. A presenter
// that rebuilt the screen would show the right content but in other widgets, and the pointer
// comparisons would fail.
TEST_F(GtkPresenterEngineTest, ChangesAreMadeToTheShownWidgetsInPlace) {
    auto screen = std::make_shared<ChangingScreen>();
    ASSERT_EQ(presenter_->rootViewController()->presentViewController(screen, false, nullptr),
              PresentationError::none);
    driver_->waitForIdle();
    // The widget of the whole screen, which serves below as the origin for measuring positions.
    auto* layer = static_cast<GtkWidget*>(presenter_->widgetOfScreen(*screen));
    auto* picture = static_cast<GtkWidget*>(driver_->find("picture"));
    auto* caption = driver_->find("caption");
    auto* moving = static_cast<GtkWidget*>(driver_->find("moving"));
    auto* panel = driver_->find("panel");
    ASSERT_TRUE(layer && picture && caption && moving && panel);
    ASSERT_TRUE(GTK_IS_PICTURE(picture));
    GdkPaintable* before = gtk_picture_get_paintable(GTK_PICTURE(picture));

    // A new picture, a new text, and a view moved into another superview at another place.
    screen->picture->setImage(blankImage(64, 48));
    screen->caption->setText("after");
    screen->moving->setFrame({20, 30, 50, 20});
    screen->view()->addSubview(screen->moving);
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->textOf("caption") == "after"; }));
    EXPECT_EQ(driver_->find("picture"), picture);
    EXPECT_EQ(driver_->find("caption"), caption);
    EXPECT_EQ(driver_->find("moving"), moving);
    GdkPaintable* after = gtk_picture_get_paintable(GTK_PICTURE(picture));
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // The new paintable has the new picture's width, so it is not just a different object with the
    // old content.
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(after), 64);
    // Positions come from GTK's layout, which has to have run after the move before they can be
    // measured.
    driver_->waitForIdle();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(moving, layer, &bounds));
    // Measured from the screen's layer, where (20, 30) is right for a direct child. Had the label
    // stayed in the panel, it would be at (20, 130).
    EXPECT_EQ(bounds.origin.x, 20);
    EXPECT_EQ(bounds.origin.y, 30);

    // A view taken out leaves the display; put back, it comes with the widgets it had.
    screen->panel->removeFromSuperview();
    ASSERT_TRUE(driver_->waitUntil([&] { return !driver_->find("panel"); }));
    screen->view()->addSubview(screen->panel);
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->find("panel") != nullptr; }));
    // The same address as before the removal: the widgets were kept for the view and not made
    // anew.
    EXPECT_EQ(driver_->find("panel"), panel);
    EXPECT_TRUE(driver_->isShown("panel"));

    EXPECT_TRUE(presenter_->rootViewController()->dismissViewControllerAnimated(false, nullptr));
}

// Covers both ways out of a postponement: an explicit resume, and a wait that runs out.
TEST_F(GtkPresenterEngineTest, APostponedScreenIsDrawnWhenItResumesOrWhenItsWaitIsOver) {
    auto screen = std::make_shared<ChangingScreen>();
    ASSERT_EQ(presenter_->rootViewController()->presentViewController(screen, false, nullptr),
              PresentationError::none);
    driver_->waitForIdle();
    ASSERT_EQ(driver_->textOf("caption"), "before");

    // Far longer than this part takes, so only resumeDrawing can explain the text appearing below.
    screen->postponeDrawing(30);
    EXPECT_TRUE(screen->drawingPostponed());
    screen->caption->setText("held");
    driver_->waitForIdle();
    EXPECT_EQ(driver_->textOf("caption"), "before") << "drawn while postponed";
    screen->resumeDrawing();
    EXPECT_FALSE(screen->drawingPostponed());
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->textOf("caption") == "held"; }));

    // A wait nobody ends is over at its time; the longer one it replaced does not end it later.
    screen->postponeDrawing(30);
    // Replaces the 30 seconds still running, so the shorter time is the one that counts.
    screen->postponeDrawing(0.4);
    screen->caption->setText("late");
    // Lets the loop run briefly, well inside the 0.4 seconds, so the old text has to be there
    // still.
    driver_->waitForIdle(0.1);
    EXPECT_EQ(driver_->textOf("caption"), "held");
    // The limit of 5 seconds lies between the two waits: 0.4 fits within it and 30 does not, so
    // passing shows that the shorter one took effect.
    ASSERT_TRUE(driver_->waitUntil([&] { return driver_->textOf("caption") == "late"; }, 5));
    EXPECT_FALSE(screen->drawingPostponed());

    EXPECT_TRUE(presenter_->rootViewController()->dismissViewControllerAnimated(false, nullptr));
}

TEST_F(GtkPresenterEngineTest, OverFullScreenLeavesThePresenterVisibleAndStacksOnTop) {
    const auto root = presenter_->rootViewController();
    auto sheet = std::make_shared<Platform::ViewController>();
    auto forced = std::make_shared<Platform::ViewController>();
    forced->setModalPresentationStyle(Platform::ModalPresentationStyle::overFullScreen);
    ASSERT_EQ(root->presentViewController(sheet, false, nullptr), PresentationError::none);
    // Asked of the root although it is already presenting `sheet`. The call has to succeed and put
    // the new screen above the first instead of refusing.
    ASSERT_EQ(root->presentViewController(forced, false, nullptr), PresentationError::none);
    driver_->waitForIdle();

    // Two layers over the content, the clear one on top without the covering background.
    std::vector<GtkWidget*> layers;
    // Walks the children because both layers carry the same name and a lookup by name gives one
    // widget. GTK draws later siblings over earlier ones, so the order found is the stacking
    // order.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(presenter_->contentWidget()));
         child; child = gtk_widget_get_next_sibling(child))
        if (std::string(gtk_widget_get_name(child)) == "presentedScreen") layers.push_back(child);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], presenter_->widgetOfScreen(*sheet));
    EXPECT_EQ(layers[1], presenter_->widgetOfScreen(*forced));
    EXPECT_TRUE(gtk_widget_has_css_class(layers[0], "background"));
    // Without this class the layer has no fill of its own, and the screen beneath stays visible.
    EXPECT_FALSE(gtk_widget_has_css_class(layers[1], "background"));

    // One dismissal on the root has to take away both layers, as the check after it finds none
    // left.
    EXPECT_TRUE(root->dismissViewControllerAnimated(false, nullptr));
    driver_->waitForIdle();
    EXPECT_FALSE(driver_->find("presentedScreen"));
}

// Closes two windows of one application in turn and counts the terminate events: none for the
// screen's own window, one for the main window.
TEST_F(GtkPresenterEngineTest, AScreensOwnWindowIsTransientAndItsCloseDoesNotEndTheApplication) {
    std::vector<Platform::ApplicationEvent> events;
    application_->addObserver([&](Platform::ApplicationEvent event) { events.push_back(event); });
    auto own = std::dynamic_pointer_cast<Platform::GtkWindowHost>(application_->makeWindow());
    ASSERT_TRUE(own);
    // Transient for the main window, which tells the window manager to treat it as belonging to
    // that window.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(own->widget())),
              GTK_WINDOW(window_->widget()));
    EXPECT_EQ(Platform::Presenter::shared(), presenter_) << "the main window keeps the presenter";
    own->makeKeyAndVisible();
    driver_->waitForIdle();
    // Asks for the close the way the title bar's button does, so the window's own handling of it
    // is what gets tested. The loop then runs before the outcome is read.
    gtk_window_close(GTK_WINDOW(own->widget()));
    driver_->waitForIdle();
    EXPECT_FALSE(own->isVisible()) << "closing only hides it";
    EXPECT_EQ(std::count(events.begin(), events.end(), Platform::ApplicationEvent::willTerminate),
              0);

    // The main window's close button still ends the application.
    gtk_window_close(GTK_WINDOW(window_->widget()));
    driver_->waitForIdle();
    // Exactly one: the earlier close added none, and this one must not report the end twice.
    EXPECT_EQ(std::count(events.begin(), events.end(), Platform::ApplicationEvent::willTerminate),
              1);
}

}  // namespace
