// A navigation stack inside a presented screen: the bar follows the top screen, its right
// button runs the item's action, hiding the bar gives the space to the screen.
#include "Platform/UI/NavigationController.h"

#include <gtest/gtest.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/RecordingPresenter.h"

namespace {

using Platform::BarButtonItem;
using Platform::NavigationController;
using Platform::Rect;
using Platform::ViewController;

// Gives each test a 320 by 480 presenter and a main queue whose time the test moves by hand.
// Members are built before SetUp() runs, so the presenter is made before the queue is installed.
// TearDown() clears both shared slots, so nothing stays installed for the next test.
class NavigationControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { Platform::MainQueue::install(queue_); }
    void TearDown() override {
        Platform::Presenter::install(nullptr);
        Platform::MainQueue::install(nullptr);
    }

    std::shared_ptr<Platform::Testing::ManualMainQueue> queue_ =
        std::make_shared<Platform::Testing::ManualMainQueue>();
    std::shared_ptr<Platform::Testing::RecordingPresenter> presenter_ =
        Platform::Testing::RecordingPresenter::make({0, 0, 320, 480});
};

// The placeholder keeps a bar without a title view apart from one whose title is empty.
std::string barTitle(NavigationController& navigation) {
    const auto title = navigation.view()->viewNamed("navigationTitle");
    return title ? title->text() : "<no title>";
}

TEST_F(NavigationControllerTest, TheBarShowsTheTopScreenAndItsButtonRunsTheAction) {
    auto albums = std::make_shared<ViewController>();
    albums->setTitle("Loading...");
    int cancelled = 0;
    albums->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::cancel, [&] { ++cancelled; }));
    auto navigation = NavigationController::withRootViewController(albums);
    ASSERT_EQ(presenter_->rootViewController()->presentViewController(navigation, false, nullptr),
              Platform::PresentationError::none);

    // The bar takes the top 44 of 480 points, which leaves 480 - 44 = 436 for the screen below it.
    EXPECT_EQ(navigation->navigationBarFrame(), (Rect{0, 0, 320, 44}));
    EXPECT_EQ(albums->view()->frame(), (Rect{0, 44, 320, 436}));
    EXPECT_EQ(albums->view()->superview(), navigation->view());
    EXPECT_EQ(barTitle(*navigation), "Loading...");
    // Changing the title of a screen already shown has to reach the bar without any further call
    // on the navigation.
    albums->setTitle("Select an Album");
    EXPECT_EQ(barTitle(*navigation), "Select an Album");
    const auto button = navigation->view()->viewNamed("navigationRightButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Cancel");
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(cancelled, 1);

    // Push a grid with Done; its title and button replace the album list's.
    auto grid = std::make_shared<ViewController>();
    grid->setTitle("3 Foto's");
    auto done = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::done, nullptr);
    grid->navigationItem().setRightBarButtonItem(done);
    // The push is animated, yet the checks below expect the new title, button and view hierarchy
    // as soon as it returns.
    ASSERT_TRUE(navigation->pushViewController(grid, true));
    EXPECT_EQ(navigation->topViewController(), grid);
    EXPECT_EQ(grid->navigationController(), navigation);
    EXPECT_EQ(barTitle(*navigation), "3 Foto's");
    EXPECT_EQ(navigation->view()->viewNamed("navigationRightButton")->text(), "Done");
    EXPECT_FALSE(albums->view()->superview());
    // The item is changed after its button was built, so the change has to reach the button in the
    // bar. A disabled button also refuses the tap, which tap() reports as false.
    done->setEnabled(false);
    EXPECT_FALSE(navigation->view()->viewNamed("navigationRightButton")->isEnabled());
    EXPECT_FALSE(navigation->view()->viewNamed("navigationRightButton")->tap());

    // Pop returns the removed screen and clears its link to the navigation. The album list gets
    // its title and its place in the view back.
    EXPECT_EQ(navigation->popViewControllerAnimated(false), grid);
    EXPECT_FALSE(grid->navigationController());
    EXPECT_EQ(barTitle(*navigation), "Select an Album");
    EXPECT_EQ(albums->view()->superview(), navigation->view());
    EXPECT_FALSE(navigation->popViewControllerAnimated(false)) << "the first screen stays";
}

TEST_F(NavigationControllerTest, AHiddenBarGivesTheWholeViewToTheScreen) {
    auto page = std::make_shared<ViewController>();
    auto navigation = NavigationController::withRootViewController(page);
    // Nothing presents the navigation in this test, so its size is set and the layout pass is
    // called by hand.
    navigation->view()->setFrame({0, 0, 320, 480});
    navigation->viewWillLayoutSubviews();
    navigation->setNavigationBarHidden(true, false);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    // A hidden bar is taken out of the view tree, so the lookup by name finds nothing, and the
    // screen grows from 436 to the full 480 points.
    EXPECT_FALSE(navigation->view()->viewNamed("navigationBar"));
    EXPECT_EQ(page->view()->frame(), (Rect{0, 0, 320, 480}));
    navigation->setNavigationBarHidden(false, false);
    EXPECT_TRUE(navigation->view()->viewNamed("navigationBar"));
    EXPECT_EQ(page->view()->frame(), (Rect{0, 44, 320, 436}));
}

TEST_F(NavigationControllerTest, PushRefusesScreensThatLiveElsewhere) {
    auto first = std::make_shared<ViewController>();
    auto navigation = NavigationController::withRootViewController(first);
    auto other = NavigationController::withRootViewController(std::make_shared<ViewController>());
    auto presented = std::make_shared<ViewController>();
    ASSERT_EQ(presenter_->rootViewController()->presentViewController(presented, false, nullptr),
              Platform::PresentationError::none);

    // Refused in turn: no screen, one already in this stack, one in another stack, one that is
    // presented, and the navigation itself. A second root is refused too, and the count of 1 shows
    // that no refused call left anything behind.
    EXPECT_FALSE(navigation->pushViewController(nullptr, false));
    EXPECT_FALSE(navigation->pushViewController(first, false));
    EXPECT_FALSE(navigation->pushViewController(other->topViewController(), false));
    EXPECT_FALSE(navigation->pushViewController(presented, false));
    EXPECT_FALSE(navigation->pushViewController(navigation, false));
    EXPECT_FALSE(navigation->initWithRootViewController(std::make_shared<ViewController>()));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    auto second = std::make_shared<ViewController>();
    auto third = std::make_shared<ViewController>();
    ASSERT_TRUE(navigation->pushViewController(second, false));
    ASSERT_TRUE(navigation->pushViewController(third, false));
    // The removed screens come back in stack order, lowest first, and the root is not among them.
    EXPECT_EQ(navigation->popToRootViewControllerAnimated(false),
              (std::vector<std::shared_ptr<ViewController>>{second, third}));
    EXPECT_EQ(navigation->topViewController(), first);
}

TEST_F(NavigationControllerTest, AScreenInTheStackPostponesTheStacksDrawingUntilItsWaitEnds) {
    auto first = std::make_shared<ViewController>();
    auto navigation = NavigationController::withRootViewController(first);
    auto second = std::make_shared<ViewController>();
    ASSERT_TRUE(navigation->pushViewController(second, false));
    int changes = 0;
    // Counts how often the stack's view asks to be drawn again.
    navigation->view()->setChangeHandler([&] { ++changes; });

    // The stack is the screen that is drawn, so the wait is the stack's.
    second->postponeDrawing(0.1);
    EXPECT_TRUE(navigation->drawingPostponed());
    second->resumeDrawing();
    EXPECT_FALSE(navigation->drawingPostponed());
    EXPECT_EQ(changes, 1) << "resuming tells the presenter to draw";
    second->resumeDrawing();
    EXPECT_EQ(changes, 1) << "nothing to resume";

    // A wait ends at its own time only: a later postponement is not cut short by an earlier one.
    second->postponeDrawing(0.1);
    queue_->advance(0.05);
    first->postponeDrawing(0.2);
    queue_->advance(0.06);
    queue_->runUntilIdle();
    EXPECT_TRUE(navigation->drawingPostponed());
    queue_->advance(0.2);
    queue_->runUntilIdle();
    EXPECT_FALSE(navigation->drawingPostponed());
    // One change from resumeDrawing() and one from the end of the longer wait; the shorter wait
    // running out at 0.10 caused none.
    EXPECT_EQ(changes, 2);
}

}  // namespace
