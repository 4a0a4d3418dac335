// Presenting and dismissing screens: who presents whom, the order of appearance and completion,
// stacking, and refusals that reach the caller instead of vanishing.
#include "Platform/UI/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/RecordingPresenter.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

namespace {

using Platform::ModalPresentationStyle;
using Platform::PresentationError;
using Platform::Rect;
using Platform::ViewController;

/// A screen that writes its appearance calls to a shared journal.
class JournalScreen : public ViewController {
  public:
    // The name is taken by value and moved in; the journal is stored by reference, so it has to
    // stay alive for as long as the screen can get appearance calls.
    JournalScreen(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}
    void viewWillAppear(bool) override { journal_.push_back(name_ + " will appear"); }
    void viewDidAppear(bool) override { journal_.push_back(name_ + " did appear"); }
    void viewWillDisappear(bool) override { journal_.push_back(name_ + " will disappear"); }
    void viewDidDisappear(bool) override { journal_.push_back(name_ + " did disappear"); }

  private:
    std::string name_;
    // Several screens write into this one list, which is what lets a test compare the order of
    // calls between screens and not just within one.
    std::vector<std::string>& journal_;
};

// Each test gets a manual main queue and a recording presenter. Nothing that was posted to the
// queue runs until a test calls runUntilIdle, so a test can look at the state between a call and
// its completion.
class ViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { Platform::MainQueue::install(queue_); }
    // The installed queue and presenter are reached through static calls and would outlast the
    // fixture's members, so both are cleared here to keep one test's objects out of the next.
    void TearDown() override {
        Platform::Presenter::install(nullptr);
        Platform::MainQueue::install(nullptr);
    }

    std::shared_ptr<JournalScreen> screen(const std::string& name) {
        return std::make_shared<JournalScreen>(name, journal_);
    }
    // Makes a completion that writes `text` to the journal. The text is captured by copy because
    // callers pass temporaries and the completion runs on a later turn; `this` is captured as a
    // pointer, so the completion must run while the fixture lives.
    ViewController::Completion note(const std::string& text) {
        return [this, text] { journal_.push_back(text); };
    }

    std::shared_ptr<Platform::Testing::ManualMainQueue> queue_ =
        std::make_shared<Platform::Testing::ManualMainQueue>();
    std::shared_ptr<Platform::Testing::RecordingPresenter> presenter_ =
        Platform::Testing::RecordingPresenter::make({0, 0, 320, 480});
    // Initialised from presenter_, so it has to stay declared after it: members are set up in the
    // order of declaration.
    std::shared_ptr<ViewController> root_ = presenter_->rootViewController();
    std::vector<std::string> journal_;
};

// Splits presenting and dismissing into what is true when the call returns (links, screen list,
// frame, the "will" calls) and what waits for a queue turn (the "did" calls, then the completion).
TEST_F(ViewControllerTest, PresentingShowsAtOnceAndCompletesOnALaterTurn) {
    const auto picker = screen("picker");
    ASSERT_EQ(root_->presentViewController(picker, true, note("presented")),
              PresentationError::none);

    EXPECT_EQ(root_->presentedViewController(), picker);
    EXPECT_EQ(picker->presentingViewController(), root_);
    ASSERT_EQ(presenter_->screens().size(), 1u);
    // A screen with the default style hides its presenter. The overFullScreen test further down
    // expects the opposite.
    EXPECT_TRUE(presenter_->screens()[0].coversPresenter);
    EXPECT_EQ(picker->view()->frame(), (Rect{0, 0, 320, 480}));
    // Checked before the queue runs: a "did appear" or "presented" entry here would mean that
    // something completed inside the call itself.
    EXPECT_EQ(journal_, (std::vector<std::string>{"picker will appear"}));

    queue_->runUntilIdle();
    EXPECT_EQ(journal_,
              (std::vector<std::string>{"picker will appear", "picker did appear", "presented"}));

    // Emptied so that the next comparison covers the dismissal alone.
    journal_.clear();
    // Asked of the shown screen itself, which presents nothing, so the request ends its own
    // presentation. The links on both sides are gone on return, before "did disappear" is written.
    EXPECT_TRUE(picker->dismissViewControllerAnimated(true, note("dismissed")));
    EXPECT_TRUE(presenter_->screens().empty());
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_FALSE(picker->presentingViewController());
    queue_->runUntilIdle();
    EXPECT_EQ(journal_, (std::vector<std::string>{"picker will disappear", "picker did disappear",
                                                  "dismissed"}));
}

// Covers a second presentation asked of a screen that is already presenting, and the order in
// which a whole stack leaves.
TEST_F(ViewControllerTest, APresentationWhileAnotherIsUpStacksAndIsDismissedTopFirst) {
    const auto browser = screen("browser");
    const auto alertLike = screen("second");
    ASSERT_EQ(root_->presentViewController(browser, false, nullptr), PresentationError::none);
    // Asked of the root again: it goes on top of what is up, not beside it.
    ASSERT_EQ(root_->presentViewController(alertLike, false, nullptr), PresentationError::none);
    // The presenter is `browser`, the topmost screen at that moment, although the call was made on
    // root_.
    EXPECT_EQ(alertLike->presentingViewController(), browser);
    EXPECT_EQ(browser->presentedViewController(), alertLike);
    ASSERT_EQ(presenter_->screens().size(), 2u);
    EXPECT_EQ(presenter_->screens()[1].screen, alertLike);
    queue_->runUntilIdle();

    // The appearance entries of both presentations are dropped here; they were flushed by the
    // queue run just before.
    journal_.clear();
    // One call on the bottom presenter clears both screens. The expected journal has every "will
    // disappear" from the top down before the first "did disappear", and a single completion after
    // the last one.
    EXPECT_TRUE(root_->dismissViewControllerAnimated(false, note("all gone")));
    EXPECT_TRUE(presenter_->screens().empty());
    queue_->runUntilIdle();
    EXPECT_EQ(journal_, (std::vector<std::string>{"second will disappear", "browser will disappear",
                                                  "second did disappear", "browser did disappear",
                                                  "all gone"}));
}

// A screen in the middle of a stack can either go itself or take away what is above it; this pins
// the second meaning for a screen that is presenting.
TEST_F(ViewControllerTest, DismissingFromTheMiddleKeepsWhatIsBelow) {
    const auto first = screen("first");
    const auto second = screen("second");
    ASSERT_EQ(root_->presentViewController(first, false, nullptr), PresentationError::none);
    ASSERT_EQ(first->presentViewController(second, false, nullptr), PresentationError::none);
    // `first` presents, so it takes away what it presents and stays itself.
    EXPECT_TRUE(first->dismissViewControllerAnimated(false, nullptr));
    // Both the link from root_ and the presenter's list must still hold `first`; one without the
    // other would leave the two views of the stack disagreeing.
    EXPECT_EQ(root_->presentedViewController(), first);
    ASSERT_EQ(presenter_->screens().size(), 1u);
    EXPECT_EQ(presenter_->screens()[0].screen, first);
}

// A caller may hang its next step on a completion, so an accepted presentation has to report
// "presented" even if the screen is already on its way out. One case dismisses from inside the
// completion, the other before any queue turn has run.
TEST_F(ViewControllerTest, EveryAcceptedPresentationCompletesEvenWhenDismissedAtOnce) {
    // The orientation plugin's pattern, and a screen dismissed before it finished appearing.
    const auto forced = screen("forced");
    forced->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    ASSERT_EQ(root_->presentViewController(forced, false,
                                           [&] {
                                               journal_.push_back("presented");
                                               // Called from within the completion, so the
                                               // dismissal starts while the queue is still running.
                                               // It is asked of root_, the presenter, and not of
                                               // the shown screen.
                                               root_->dismissViewControllerAnimated(
                                                   false, note("dismissed"));
                                           }),
              PresentationError::none);
    // Read before the queue runs, because the completion removes the screen and index 0 would no
    // longer exist.
    EXPECT_FALSE(presenter_->screens()[0].coversPresenter);
    const auto quick = screen("quick");
    // Runs "presented" and the dismissal it starts to the end, so root_ is free again before
    // `quick` is presented.
    queue_->runUntilIdle();
    ASSERT_EQ(root_->presentViewController(quick, false, note("quick presented")),
              PresentationError::none);
    // No turn has run since `quick` was presented, so its appearance is still unfinished here.
    // Both completions must nevertheless run, in the order of the calls.
    EXPECT_TRUE(quick->dismissViewControllerAnimated(false, note("quick dismissed")));
    queue_->runUntilIdle();

    // Gives the index of an entry, or the size of the journal if it is missing.
    auto position = [&](const std::string& entry) {
        return std::find(journal_.begin(), journal_.end(), entry) - journal_.begin();
    };
    // Presence is checked before order: a missing "dismissed" would get the end position and so
    // still count as later than "presented".
    for (const char* entry : {"presented", "dismissed", "quick presented", "quick dismissed"})
        EXPECT_LT(position(entry), static_cast<long>(journal_.size())) << entry;
    EXPECT_LT(position("presented"), position("dismissed"));
    EXPECT_LT(position("quick presented"), position("quick dismissed"));
    EXPECT_TRUE(presenter_->screens().empty());
}

// Goes through the refusals one by one with one screen up, and checks after each that the
// completion did not run and the shown stack is as it was.
TEST_F(ViewControllerTest, RefusedPresentationsAnswerTheCallerAndChangeNothing) {
    const auto shown = screen("shown");
    ASSERT_EQ(root_->presentViewController(shown, false, nullptr), PresentationError::none);
    queue_->runUntilIdle();
    const auto stacked = screen("stacked");
    // Kept in a local for the whole test so that `stacked` stays inside a living navigation stack
    // while the cases run.
    auto navigation = Platform::NavigationController::withRootViewController(stacked);
    const auto detached = std::make_shared<ViewController>();

    struct Case {
        const char* what;
        std::shared_ptr<ViewController> from;
        std::shared_ptr<ViewController> child;
        PresentationError error;
    };
    // Four different reasons share alreadyPresented: the child is up, sits in a navigation stack,
    // is the root, or is the presenter itself. The other two rows each have an error of their own.
    const std::vector<Case> cases = {
        {"nothing to present", root_, nullptr, PresentationError::noScreen},
        {"already presented", root_, shown, PresentationError::alreadyPresented},
        {"in a navigation stack", root_, stacked, PresentationError::alreadyPresented},
        {"the root itself", shown, root_, PresentationError::alreadyPresented},
        {"itself", shown, shown, PresentationError::alreadyPresented},
        {"from a screen nobody shows", detached, screen("orphan"), PresentationError::notOnScreen},
    };
    for (const auto& c : cases) {
        // Fresh for each case and captured by reference, so the queue is drained inside the loop
        // body: a completion that was wrongly posted shows up under its own case.
        bool completed = false;
        EXPECT_EQ(c.from->presentViewController(c.child, false, [&] { completed = true; }), c.error)
            << c.what;
        queue_->runUntilIdle();
        EXPECT_FALSE(completed) << c.what;
        // The one remaining screen is `shown`; a refused child must not have been added even for a
        // moment that leaves a trace.
        EXPECT_EQ(presenter_->screens().size(), 1u) << c.what;
        EXPECT_FALSE(shown->presentedViewController()) << c.what;
    }

    // From here the arguments are valid and the display is what refuses.
    presenter_->setWindowGone(true);
    const auto late = screen("late");
    EXPECT_EQ(root_->presentViewController(late, false, nullptr), PresentationError::displayGone);
    // The refusal must leave no half-made link on either side, or the later attempt with the same
    // screen would be turned down as already presented.
    EXPECT_FALSE(shown->presentedViewController());
    EXPECT_FALSE(late->presentingViewController());
    // A refused screen can be presented later.
    presenter_->setWindowGone(false);
    // Asked of root_ while `shown` is still up, so this also goes through the stacking path.
    EXPECT_EQ(root_->presentViewController(late, false, nullptr), PresentationError::none);
}

// A false return is the whole answer here. The completion is not run, so a caller that waits for
// it must look at the return value first.
TEST_F(ViewControllerTest, DismissingWithNothingToDismissSaysSo) {
    bool completed = false;
    EXPECT_FALSE(root_->dismissViewControllerAnimated(false, [&] { completed = true; }));
    // A screen that was never presented gives the same answer, and a null completion is accepted.
    EXPECT_FALSE(std::make_shared<ViewController>()->dismissViewControllerAnimated(false, nullptr));
    queue_->runUntilIdle();
    EXPECT_FALSE(completed);
}

/// A navigation screen that passes its own dismissal on only while it presents another.
class GuardedNavigation : public Platform::NavigationController {
  public:
    // Returns false without running the completion while nothing is presented on top; otherwise
    // the base class does the work.
    bool dismissViewControllerAnimated(bool animated, Completion completion) override {
        if (!presentedViewController()) return false;
        return NavigationController::dismissViewControllerAnimated(animated, std::move(completion));
    }
};

// Calls made on a page inside a stack are handled by the navigation screen around it, so its
// override decides. The test asks the same page twice, first with nothing above the stack and then
// with a picker above it.
TEST_F(ViewControllerTest, AnOverriddenDismissalDecidesForTheScreensInItsStack) {
    auto navigation = std::make_shared<GuardedNavigation>();
    const auto page = screen("page");
    ASSERT_TRUE(navigation->initWithRootViewController(page));
    ASSERT_EQ(root_->presentViewController(navigation, false, nullptr), PresentationError::none);

    // The page's own dismissal reaches the navigation screen, which ignores it.
    EXPECT_FALSE(page->dismissViewControllerAnimated(false, nullptr));
    // The false return alone could hide a dismissal that happened anyway, so the link is checked
    // as well.
    EXPECT_EQ(root_->presentedViewController(), navigation);
    // A picker opened from the page is presented through the stack and can be dismissed.
    const auto picker = screen("picker");
    ASSERT_EQ(page->presentViewController(picker, false, nullptr), PresentationError::none);
    // The page made the call, yet the link leads to the navigation screen, because that is the
    // screen which is itself presented.
    EXPECT_EQ(picker->presentingViewController(), navigation);
    // The same call as before now succeeds: the navigation screen presents the picker, so the
    // guard lets the dismissal through.
    EXPECT_TRUE(page->dismissViewControllerAnimated(false, nullptr));
    EXPECT_FALSE(navigation->presentedViewController());
    // Just the picker went; the stack itself is still up.
    EXPECT_EQ(root_->presentedViewController(), navigation);
    // The presenter of the whole can still take it away.
    EXPECT_TRUE(root_->dismissViewControllerAnimated(false, nullptr));
    EXPECT_TRUE(presenter_->screens().empty());
}

/// A screen that notes the frame of its view at each layout.
class LayoutScreen : public ViewController {
  public:
    std::vector<Rect> layouts;
    // Notes the frame as it stands when the layout call arrives, so a layout made before the new
    // size was set would be seen as a stale rectangle.
    void viewWillLayoutSubviews() override { layouts.push_back(view()->frame()); }
};

// A resize has to reach a covered screen, a sheet over it and the page inside the sheet's stack,
// and must stop reaching them once they are dismissed.
TEST_F(ViewControllerTest, AResizedContainerLaysEveryPresentedScreenOutAgain) {
    // A full-screen screen with a form sheet over it, and a stack inside the sheet.
    auto below = std::make_shared<LayoutScreen>();
    auto inStack = std::make_shared<LayoutScreen>();
    auto sheet = Platform::NavigationController::withRootViewController(inStack);
    sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    ASSERT_EQ(root_->presentViewController(below, false, nullptr), PresentationError::none);
    ASSERT_EQ(below->presentViewController(sheet, false, nullptr), PresentationError::none);
    // Presenting lays the screens out too; clearing both lists leaves exactly the layouts caused
    // by the resize.
    below->layouts.clear();
    inStack->layouts.clear();

    presenter_->setContainerBounds({0, 0, 1024, 768});
    EXPECT_EQ(below->layouts, (std::vector<Rect>{{0, 0, 1024, 768}}));
    // A form sheet is 540 × 620 and centred: (1024 − 540) / 2 = 242 and (768 − 620) / 2 = 74.
    // Inside it the bar takes 44 from the top, which leaves the page 620 − 44 = 576 in height.
    EXPECT_EQ(sheet->view()->frame(), (Rect{242, 74, 540, 620}));
    // The stack's top screen fills the sheet below its bar.
    EXPECT_EQ(inStack->layouts, (std::vector<Rect>{{0, 44, 540, 576}}));
    // Code that reads the screen size must see the new one as well, not the 320 × 480 of the
    // fixture.
    EXPECT_EQ(Platform::Screen::mainScreen().applicationFrame(), (Rect{0, 0, 1024, 768}));

    // Once dismissed, a screen hears no more sizes.
    EXPECT_TRUE(root_->dismissViewControllerAnimated(false, nullptr));
    presenter_->setContainerBounds({0, 0, 320, 480});
    // The local pointers keep the screens alive after the dismissal, so an unchanged count means
    // they were not told, not that they were gone.
    EXPECT_EQ(below->layouts.size(), 1u);
    EXPECT_EQ(inStack->layouts.size(), 1u);
}

// Tests the frame computation on its own, with no presenter or queue involved.
TEST(ViewControllerLayoutTest, FramesOfThePresentationStyles) {
    struct Case {
        ModalPresentationStyle style;
        Rect container;
        Rect frame;
    };
    const Rect phone{0, 0, 320, 568};
    const Rect desktop{0, 0, 1024, 768};
    const Rect small{0, 0, 800, 500};
    // Sheets are centred and cut down to the container. A page sheet on the desktop is 768 wide,
    // so x = (1024 − 768) / 2 = 128. In 800 × 500 a form sheet keeps its width, x = (800 − 540) /
    // 2 = 130, but its height of 620 is cut to 500 and y becomes 0. The phone is smaller than
    // either sheet, so both fill it.
    const std::vector<Case> cases = {
        {ModalPresentationStyle::fullScreen, desktop, desktop},
        {ModalPresentationStyle::overFullScreen, desktop, desktop},
        {ModalPresentationStyle::pageSheet, phone, phone},
        {ModalPresentationStyle::formSheet, phone, phone},
        {ModalPresentationStyle::pageSheet, desktop, {128, 0, 768, 768}},
        {ModalPresentationStyle::formSheet, desktop, {242, 74, 540, 620}},
        {ModalPresentationStyle::formSheet, small, {130, 0, 540, 500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewController::frameForPresentationStyle(c.style, c.container), c.frame)
            << static_cast<long>(c.style) << " in " << c.container.width;
}

class PortraitOnly : public ViewController {
  public:
    // Overriding the mask is all this class does; the orientation answers checked below have to be
    // worked out from it by the base class.
    unsigned long supportedInterfaceOrientations() const override {
        return Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortrait);
    }
};

TEST(ViewControllerRotationTest, AutorotationFollowsTheSupportedMask) {
    const ViewController any;
    const PortraitOnly portrait;
    EXPECT_TRUE(any.shouldAutorotate());
    EXPECT_EQ(any.supportedInterfaceOrientations(), Platform::UIInterfaceOrientationMaskAll);
    // The four valid orientation numbers. The full mask accepts each of them, the portrait mask
    // just number 1.
    for (long orientation = 1; orientation <= 4; ++orientation) {
        EXPECT_TRUE(any.shouldAutorotateToInterfaceOrientation(orientation)) << orientation;
        EXPECT_EQ(portrait.shouldAutorotateToInterfaceOrientation(orientation), orientation == 1)
            << orientation;
    }
    // Even the full mask must refuse numbers on either side of 1 to 4.
    EXPECT_FALSE(any.shouldAutorotateToInterfaceOrientation(0));
    EXPECT_FALSE(any.shouldAutorotateToInterfaceOrientation(5));
    EXPECT_FALSE(any.shouldAutorotateToInterfaceOrientation(-1));
}

}  // namespace
