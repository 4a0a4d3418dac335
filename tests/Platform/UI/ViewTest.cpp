// The layout model: coordinates between views and the screen, hit tests, taps.
#include "Platform/UI/View.h"

#include <gtest/gtest.h>

namespace {

using Platform::Point;
using Platform::Rect;
using Platform::View;

// Each case pairs a rectangle with its expected image in another view's coordinates. A step up to
// the parent adds the view's own origin, so the button's corner lands on the screen at x = 100 +
// 10 + 5 = 115 and y = 50 + 20 + 6 = 76.
TEST(ViewTest, RectanglesConvertBetweenViewsAndTheScreen) {
    // A presented screen at (100, 50) holding a panel holding a button.
    auto screen = View::make({100, 50, 300, 400});
    auto panel = View::make({10, 20, 200, 200});
    auto button = View::make({5, 6, 40, 30}, View::Kind::button);
    screen->addSubview(panel);
    panel->addSubview(button);
    auto otherScreen = View::make({0, 0, 50, 50});

    struct Case {
        const char* what;
        const View* from;
        const View* to;
        Rect rect;
        Rect expected;
    };
    // A null target stands for the screen. Views in different trees meet in screen coordinates:
    // otherScreen sits at (0, 0), so the "across trees" case expects the same 115, 76 as "button
    // to screen".
    const std::vector<Case> cases = {
        {"button to screen", button.get(), nullptr, {0, 0, 40, 30}, {115, 76, 40, 30}},
        {"button to its root", button.get(), screen.get(), {1, 2, 3, 4}, {16, 28, 3, 4}},
        {"root to screen", screen.get(), nullptr, {0, 0, 1, 1}, {100, 50, 1, 1}},
        {"panel to button", panel.get(), button.get(), {5, 6, 1, 1}, {0, 0, 1, 1}},
        {"across trees", button.get(), otherScreen.get(), {0, 0, 1, 1}, {115, 76, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from->convertRectToView(c.rect, c.to), c.expected) << c.what;
        // And back.
        if (c.to) {
            // With a real target the way back is the same call with the roles swapped; with the
            // screen as target there is no view to call, so the source view converts from null
            // instead.
            EXPECT_EQ(c.to->convertRectToView(c.expected, c.from), c.rect) << c.what;
        } else {
            EXPECT_EQ(c.from->convertRectFromView(c.expected, nullptr), c.rect) << c.what;
        }
    }
}

TEST(ViewTest, HitTestFindsTheFrontmostVisibleViewAndTapsNeedAVisibleEnabledControl) {
    // The two buttons overlap from (25, 25) to (50, 50). The point (30, 30) lies in both and goes
    // to the one added last; (10, 10) lies only in back, and (90, 10) in neither, which leaves the
    // root itself.
    auto root = View::make({0, 0, 100, 100});
    auto back = View::make({0, 0, 50, 50}, View::Kind::button);
    auto front = View::make({25, 25, 50, 50}, View::Kind::button);
    root->addSubview(back);
    root->addSubview(front);
    EXPECT_EQ(root->hitTest({30, 30}), front);
    EXPECT_EQ(root->hitTest({10, 10}), back);
    EXPECT_EQ(root->hitTest({90, 10}), root);
    EXPECT_FALSE(root->hitTest({100, 100})) << "the far edge is outside";
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({30, 30}), back);

    int taps = 0;
    back->setAction([&] { ++taps; });
    EXPECT_TRUE(back->tap());
    back->setEnabled(false);
    EXPECT_FALSE(back->tap());
    back->setEnabled(true);
    // The button is visible and enabled again at this point, so only its hidden parent can stop
    // the tap. The count of 1 below shows that the refused taps did not run the action either.
    root->setHidden(true);
    EXPECT_FALSE(back->tap()) << "a control under a hidden view cannot be tapped";
    EXPECT_EQ(taps, 1);
}

TEST(ViewTest, ChangesReachTheRootsHandlerAndTreesStayTrees) {
    auto root = View::make({0, 0, 100, 100});
    auto child = View::make({0, 0, 10, 10}, View::Kind::label);
    auto grandchild = View::make({0, 0, 1, 1});
    root->addSubview(child);
    child->addSubview(grandchild);
    int changes = 0;
    // The handler sits on the root alone, yet it has to hear a change two levels down. Setting
    // hidden to the value it already has must not count, hence 2 changes from three calls.
    root->setChangeHandler([&] { ++changes; });
    grandchild->setText("changed");
    child->setHidden(true);
    child->setHidden(true);  // no change
    EXPECT_EQ(changes, 2);

    // A view cannot be put inside itself; moving a view takes it from its old place.
    grandchild->addSubview(root);
    EXPECT_FALSE(root->superview());
    auto other = View::make({0, 0, 5, 5});
    other->addSubview(grandchild);
    EXPECT_TRUE(child->subviews().empty());
    EXPECT_EQ(grandchild->superview(), other);

    // A text field's edit is taken without a redraw and heard by the handler.
    auto field = View::make({0, 0, 10, 10}, View::Kind::textField);
    root->addSubview(field);
    std::string heard;
    field->setTextChangedHandler([&](const std::string& text) { heard = text; });
    // Read after the field was added, so that only the edit itself is measured.
    const int before = changes;
    field->userChangedText("typed");
    EXPECT_EQ(field->text(), "typed");
    EXPECT_EQ(heard, "typed");
    EXPECT_EQ(changes, before);
}

}  // namespace
