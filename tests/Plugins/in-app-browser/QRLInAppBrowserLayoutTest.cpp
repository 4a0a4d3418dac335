#include "Plugins/in-app-browser/QRLInAppBrowserLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Platform {
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace Platform

namespace {

using Layout = QRLInAppBrowserLayout;
using Platform::Rect;

constexpr Rect kBounds{0, 0, 320, 480};

TEST(QRLInAppBrowserLayout, FramesFollowTheBarsShownAndTheirPosition) {
    struct Case {
        const char* what;
        bool location;
        bool toolbar;
        bool top;
        Rect webView;
        Rect toolbarFrame;
        Rect addressLabel;
    } cases[] = {
        // Defaults: the page above the address line, which sits above the toolbar.
        {"both, bottom", true, true, false, {0, 0, 320, 415}, {0, 436, 320, 44}, {5, 415, 315, 21}},
        {"no address line",
         false,
         true,
         false,
         {0, 0, 320, 436},
         {0, 436, 320, 44},
         {5, 415, 315, 21}},
        {"nothing", false, false, false, {0, 0, 320, 480}, {0, 436, 320, 44}, {5, 415, 315, 21}},
        {"address line only",
         true,
         false,
         false,
         {0, 0, 320, 459},
         {0, 436, 320, 44},
         {5, 459, 315, 21}},
        // At the top the toolbar takes the first 44 points once the screen is about to show.
        {"toolbar at the top",
         false,
         true,
         true,
         {0, 44, 320, 436},
         {0, 0, 320, 44},
         {5, 459, 315, 21}},
        // A hidden top toolbar leaves the whole view to the page.
        {"hidden toolbar at the top",
         false,
         false,
         true,
         {0, 0, 320, 480},
         {0, 0, 320, 44},
         {5, 459, 315, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = Layout::createViews(kBounds, true, c.top);
        layout.showLocationBar(c.location);
        layout.showToolBar(c.toolbar, c.top);
        layout.rePositionViews(c.top, 0);
        EXPECT_EQ(layout.webView.frame, c.webView);
        EXPECT_EQ(layout.toolbar.frame, c.toolbarFrame);
        EXPECT_EQ(layout.addressLabel.frame, c.addressLabel);
        EXPECT_EQ(layout.addressLabel.hidden, !c.location);
        EXPECT_EQ(layout.toolbar.hidden, !c.toolbar);
    }
}

TEST(QRLInAppBrowserLayout, ANewScreenLeavesRoomForWhatItShows) {
    const auto withLocation = Layout::createViews(kBounds, true, false);
    EXPECT_EQ(withLocation.webView.frame, (Rect{0, 0, 320, 415}));
    EXPECT_EQ(withLocation.spinner.frame, (Rect{160, 207.5, 20, 20}));
    EXPECT_EQ(Layout::createViews(kBounds, false, false).webView.frame, (Rect{0, 0, 320, 436}));
    // Asking for what is already shown changes nothing.
    auto layout = withLocation;
    layout.showLocationBar(true);
    layout.showToolBar(true, false);
    EXPECT_EQ(layout, withLocation);
}

TEST(QRLInAppBrowserLayout, AResizeSharesEachChangeAmongTheFlexibleParts) {
    auto layout = Layout::createViews(kBounds, true, false);
    layout.resize({0, 0, 480, 320});
    EXPECT_EQ(layout.bounds, (Rect{0, 0, 480, 320}));
    EXPECT_EQ(layout.webView.frame, (Rect{0, 0, 480, 255}));   // width and height flexible
    EXPECT_EQ(layout.toolbar.frame, (Rect{0, 276, 480, 44}));  // top margin takes the height
    // The address line: width (315) and right margin (0) share the width; the top margin alone
    // takes the height.
    EXPECT_EQ(layout.addressLabel.frame, (Rect{5, 255, 475, 21}));
    // The spinner's margins share each change in proportion: 160 left of 140 right, 207.5 above
    // of 252.5 below.
    EXPECT_DOUBLE_EQ(layout.spinner.frame.x, 160 + 160.0 * 160 / 300);
    EXPECT_DOUBLE_EQ(layout.spinner.frame.y, 207.5 - 160.0 * 207.5 / 460);
    EXPECT_EQ(layout.spinner.frame.width, 20);

    // Back to the first size: every part is where it was.
    layout.resize(kBounds);
    const auto original = Layout::createViews(kBounds, true, false);
    EXPECT_EQ(layout.webView.frame, original.webView.frame);
    EXPECT_EQ(layout.toolbar.frame, original.toolbar.frame);
    EXPECT_EQ(layout.addressLabel.frame, original.addressLabel.frame);
}

}  // namespace
