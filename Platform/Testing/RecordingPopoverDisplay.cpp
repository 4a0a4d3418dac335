/*
 * Logs each show and remembers the latest popover, which stays shown until it is hidden itself.
 */
#include "Platform/Testing/RecordingPopoverDisplay.h"

namespace Platform::Testing {

bool RecordingPopoverDisplay::showPopover(const std::shared_ptr<PopoverController>& popover) {
    shows_.push_back({popover->anchorRect(), popover->permittedArrowDirections()});
    shown_ = popover;
    return true;
}

void RecordingPopoverDisplay::hidePopover(const PopoverController& popover) {
    ++hides_;
    // Hiding a popover that another has replaced counts, but leaves the newer one shown.
    if (shown_.get() == &popover) shown_.reset();
}

bool RecordingPopoverDisplay::dismissByUser() {
    const auto popover = shown_;
    if (!popover) return false;
    popover->userDidDismiss();
    return true;
}

}  // namespace Platform::Testing
