#pragma once
// A test double of the popover display: it draws nothing and records every show (a move is a
// show of a popover already up) and hide, and lets a test dismiss the shown popover as the
// user would (a click outside or Escape). Main thread only.
#include <memory>
#include <vector>

#include "Platform/UI/PopoverController.h"

namespace Platform::Testing {

class RecordingPopoverDisplay : public PopoverDisplay {
  public:
    struct Shown {
        Rect rect;
        unsigned long arrowDirections;
    };

    bool showPopover(const std::shared_ptr<PopoverController>& popover) override;
    void hidePopover(const PopoverController& popover) override;

    const std::vector<Shown>& shows() const { return shows_; }
    std::size_t hides() const { return hides_; }
    /// The popover on the display, or null.
    std::shared_ptr<PopoverController> shownPopover() const { return shown_; }
    /// The user dismisses the shown popover; false when none is shown.
    bool dismissByUser();

  private:
    std::vector<Shown> shows_;
    std::size_t hides_ = 0;
    std::shared_ptr<PopoverController> shown_;
};

}  // namespace Platform::Testing
