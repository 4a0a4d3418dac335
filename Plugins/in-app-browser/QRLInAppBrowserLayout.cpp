/*
 * Works out frames by plain arithmetic and touches no view. createViews makes the starting record,
 * the show and reposition calls change it in place, and resize carries it over to a new size. The
 * later calls build on what earlier ones left: the two hidden flags decide how many points the
 * page gives up, and bounds is the size the current frames belong to. rePositionViews belongs
 * after showLocationBar, which puts the page's top back at 0 whenever it changes something.
 */
#include "Plugins/in-app-browser/QRLInAppBrowserLayout.h"

#include <initializer_list>

using Platform::Rect;

namespace {

// Works on its own copy, so a caller's bounds stay as they are; origin and width pass through.
Rect reducedHeight(Rect rect, double by) {
    rect.height -= by;
    return rect;
}

/// One axis of an autoresized frame: the margin before, the length and the margin after; the
/// change of the container's length is shared among the flexible pieces.
void resizeAxis(double& origin, double& length, double oldContainer, double newContainer,
                bool flexibleBefore, bool flexibleLength, bool flexibleAfter) {
    const double delta = newContainer - oldContainer;
    if (delta == 0) return;
    const double before = origin, after = oldContainer - origin - length;
    const int flexibleCount = int(flexibleBefore) + int(flexibleLength) + int(flexibleAfter);
    // With no flexible piece the origin and length stay, and the whole change falls to the margin
    // after.
    if (flexibleCount == 0) return;
    double total = 0;
    if (flexibleBefore) total += before;
    if (flexibleLength) total += length;
    if (flexibleAfter) total += after;
    // The spinner in a view widened from 320 to 480 has 160 before it, a fixed 20, and 140 after
    // it. The total is 300, so its origin grows by 160 * 160 / 300, about 85.3, and its length by
    // nothing. The margin after is not stored; it follows from the other two.
    const auto share = [&](bool flexible, double size) {
        if (!flexible) return 0.0;
        return total != 0 ? delta * size / total : delta / flexibleCount;
    };
    const double originShift = share(flexibleBefore, before);
    const double lengthChange = share(flexibleLength, length);
    origin += originShift;
    length += lengthChange;
}

void autoresize(QRLInAppBrowserLayout::Part& part, Rect oldBounds, Rect newBounds) {
    using L = QRLInAppBrowserLayout;
    const unsigned mask = part.autoresizingMask;
    resizeAxis(part.frame.x, part.frame.width, oldBounds.width, newBounds.width,
               mask & L::FlexibleLeftMargin, mask & L::FlexibleWidth,
               mask & L::FlexibleRightMargin);
    resizeAxis(part.frame.y, part.frame.height, oldBounds.height, newBounds.height,
               mask & L::FlexibleTopMargin, mask & L::FlexibleHeight,
               mask & L::FlexibleBottomMargin);
}

}  // namespace

QRLInAppBrowserLayout QRLInAppBrowserLayout::createViews(Rect bounds, bool location,
                                                         bool toolbarAtTop) {
    QRLInAppBrowserLayout layout;
    layout.bounds = {0, 0, bounds.width, bounds.height};
    const double width = bounds.width, height = bounds.height;

    // In a view 480 points high the page gets 415 with the address line and 436 without it. Its
    // top is 0 even when the toolbar is at the top; rePositionViews moves it down later.
    layout.webView.frame = reducedHeight(layout.bounds, location ? kFooterHeight : kToolbarHeight);
    layout.webView.autoresizingMask = FlexibleWidth | FlexibleHeight;

    const Rect& web = layout.webView.frame;
    layout.spinner.frame = {web.x + web.width / 2, web.y + web.height / 2, kSpinnerSize,
                            kSpinnerSize};
    layout.spinner.autoresizingMask =
        FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin;
    layout.spinner.hidden = true;  // hidden while stopped

    // The bottom positions are worked out in single precision, as the platform's frames are.
    const double toolbarY =
        toolbarAtTop ? 0.0
                     : double(static_cast<float>(height) - static_cast<float>(kToolbarHeight));
    layout.toolbar.frame = {0, toolbarY, width, kToolbarHeight};
    layout.toolbar.autoresizingMask = FlexibleWidth | (toolbarAtTop ? 0u : FlexibleTopMargin);

    // Under a top toolbar the address line takes the last 21 points, from 459 in a view of 480.
    // Otherwise it starts at 415 and ends at 436, where the bottom toolbar begins.
    const double labelY =
        toolbarAtTop ? double(static_cast<float>(height) - static_cast<float>(kLocationBarHeight))
                     : double(static_cast<float>(height) - static_cast<float>(kFooterHeight));
    layout.addressLabel.frame = {kLocationBarInset, labelY, width - kLocationBarInset,
                                 kLocationBarHeight};
    layout.addressLabel.autoresizingMask = FlexibleWidth | FlexibleRightMargin | FlexibleTopMargin;
    return layout;
}

void QRLInAppBrowserLayout::showLocationBar(bool show) {
    // True when the flag already says what is asked; returning here leaves the page's present
    // frame alone.
    if (addressLabel.hidden == !show) return;
    if (show) {
        addressLabel.hidden = false;
        webView.frame = reducedHeight(bounds, toolbar.hidden ? kLocationBarHeight : kFooterHeight);
        addressLabel.frame.y = webView.frame.height;
    } else {
        addressLabel.hidden = true;
        webView.frame = toolbar.hidden ? bounds : reducedHeight(bounds, kToolbarHeight);
    }
}

void QRLInAppBrowserLayout::showToolBar(bool show, bool toolbarAtTop) {
    if (toolbar.hidden == !show) return;
    if (show) {
        toolbar.hidden = false;
        Rect frame = bounds;
        if (!addressLabel.hidden) {
            frame.height -= kFooterHeight;
            addressLabel.frame.y = frame.height;
        } else {
            frame.height -= kToolbarHeight;
        }
        // The height is already 44 or 65 points short, so moving the page down keeps it inside the
        // view: without an address line in 480 points it runs from 44 to 480.
        if (toolbarAtTop) frame.y += toolbar.frame.height;
        webView.frame = frame;
    } else {
        toolbar.hidden = true;
        if (!addressLabel.hidden) {
            webView.frame = reducedHeight(bounds, kLocationBarHeight);
            addressLabel.frame.y = webView.frame.height;
        } else {
            // bounds starts at 0, so a page that had been moved below a top toolbar gets those
            // points back too.
            webView.frame = bounds;
        }
    }
}

void QRLInAppBrowserLayout::rePositionViews(bool toolbarAtTop, double statusBarOffset) {
    // Only a shown toolbar takes the top 44 points; a hidden one leaves them to the page.
    if (!toolbarAtTop || toolbar.hidden) return;
    // Both are set to fixed positions rather than shifted, so repeating the call with the same
    // offset changes nothing more.
    webView.frame.y = kToolbarHeight;
    toolbar.frame.y = statusBarOffset;
}

void QRLInAppBrowserLayout::resize(Rect newBounds) {
    const Rect target{0, 0, newBounds.width, newBounds.height};
    // Hidden parts are scaled as well, so their frames fit the view when they are shown again.
    // bounds is replaced only after the loop because each part is measured against the old size.
    // Going from 320 by 480 to 480 by 320 takes a bottom toolbar from y 436 to 276 and a page 415
    // high to 255.
    for (Part* part : {&webView, &toolbar, &addressLabel, &spinner})
        autoresize(*part, bounds, target);
    bounds = target;
}
