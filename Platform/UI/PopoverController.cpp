/*
 * Tracks whether a popover is visible and where it points, leaving the drawing to the installed
 * display. Presenting records the anchor and hands this object over; both ways of dismissing go
 * through one method, but only the user's reaches the delegate.
 */
#include "Platform/UI/PopoverController.h"

#include "Platform/Dispatch/MainThread.h"
#include "Platform/UI/ViewController.h"

namespace Platform {

// Only a single direction is matched: a mask such as 6 (down and left), like 0, falls to below.
PopoverPosition popoverPositionForArrowDirections(unsigned long arrowDirections) {
    switch (arrowDirections) {
        case UIPopoverArrowDirectionDown:
            return PopoverPosition::above;
        case UIPopoverArrowDirectionLeft:
            return PopoverPosition::right;
        case UIPopoverArrowDirectionRight:
            return PopoverPosition::left;
        default:
            return PopoverPosition::below;
    }
}

ServiceSlot<PopoverDisplay>& PopoverDisplay::slot() {
    static ServiceSlot<PopoverDisplay> slot;
    return slot;
}

PopoverController::PopoverController(std::shared_ptr<ViewController> contentViewController)
    : content_(std::move(contentViewController)) {}

bool PopoverController::presentPopoverFromRect(Rect rect, std::shared_ptr<WebView> view,
                                               unsigned long arrowDirections, bool /*animated*/) {
    assertMainThread("PopoverController::presentPopoverFromRect");
    const auto display = PopoverDisplay::shared();
    if (!display || !content_) return false;
    rect_ = rect;
    view_ = view;
    arrowDirections_ = arrowDirections;
    // The anchor is stored first so the display can read it during this call. The popover must be
    // owned by a shared pointer.
    visible_ = display->showPopover(shared_from_this());
    return visible_;
}

void PopoverController::dismissPopoverAnimated(bool /*animated*/) {
    assertMainThread("PopoverController::dismissPopoverAnimated");
    if (!visible_) return;
    // Cleared before hiding, so a display that calls userDidDismiss from hidePopover finds nothing
    // left to do.
    visible_ = false;
    if (const auto display = PopoverDisplay::shared()) display->hidePopover(*this);
}

void PopoverController::userDidDismiss() {
    if (!visible_) return;
    dismissPopoverAnimated(false);
    if (const auto delegate = delegate_.lock()) delegate->popoverControllerDidDismissPopover(*this);
}

}  // namespace Platform
