#pragma once
// A popover: a small window-like frame that shows a content screen pointing at a rectangle of a
// view (the web view), with the arrow directions the caller permits. The installed popover
// display puts it on the screen (a GtkPopover in the program, a recording double in tests);
// without one the platform has no popovers and presenting shows nothing.
//
// The user dismisses a popover by clicking outside it or pressing Escape: the display then
// calls userDidDismiss, the popover is hidden and its delegate hears it. A popover never takes
// the application's focus state, so the page hears no application event.
//
// Main thread only.
#include <memory>

#include "Platform/Foundation/Geometry.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class PopoverController;
class ViewController;
class WebView;

/// Permitted arrow directions, with the platform's values; they combine as a mask.
enum PopoverArrowDirection : unsigned long {
    UIPopoverArrowDirectionUp = 1,
    UIPopoverArrowDirectionDown = 2,
    UIPopoverArrowDirectionLeft = 4,
    UIPopoverArrowDirectionRight = 8,
    UIPopoverArrowDirectionAny = 15,
};

/// Where a popover sits against its anchor rectangle.
enum class PopoverPosition { below, above, right, left };

/// The side for a mask of permitted arrow directions: an arrow pointing up sits below the
/// anchor, down above, left to the right, right to the left. A mask of several directions
/// (any) prefers below; the display flips to the other side when there is no room.
PopoverPosition popoverPositionForArrowDirections(unsigned long arrowDirections);

class PopoverControllerDelegate {
  public:
    virtual ~PopoverControllerDelegate() = default;
    /// The user dismissed the popover (it is already hidden).
    virtual void popoverControllerDidDismissPopover(PopoverController& popover) = 0;
};

/// What shows popovers on the display.
class PopoverDisplay {
  public:
    virtual ~PopoverDisplay() = default;
    /// Shows (or moves, when already shown) `popover` at its rectangle; false when it cannot.
    virtual bool showPopover(const std::shared_ptr<PopoverController>& popover) = 0;
    virtual void hidePopover(const PopoverController& popover) = 0;

    static ServiceSlot<PopoverDisplay>& slot();
    static std::shared_ptr<PopoverDisplay> shared() { return slot().get(); }
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
  public:
    explicit PopoverController(std::shared_ptr<ViewController> contentViewController);

    /// True when a popover display is installed.
    static bool isAvailable() { return PopoverDisplay::shared() != nullptr; }

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }

    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }

    /// Shows the popover pointing at `rect` of `view` (may be null: the display's main view),
    /// or moves it there when it is shown. False when there is no display or it cannot show it.
    bool presentPopoverFromRect(Rect rect, std::shared_ptr<WebView> view,
                                unsigned long arrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }

    Rect anchorRect() const { return rect_; }
    unsigned long permittedArrowDirections() const { return arrowDirections_; }
    std::shared_ptr<WebView> anchorView() const { return view_.lock(); }

    /// For displays: the user clicked outside or pressed Escape. Hides the popover, then tells
    /// the delegate. Nothing when it is not shown.
    void userDidDismiss();

  private:
    std::shared_ptr<ViewController> content_;  // owned
    std::weak_ptr<PopoverControllerDelegate> delegate_;
    std::weak_ptr<WebView> view_;
    Rect rect_;
    unsigned long arrowDirections_ = UIPopoverArrowDirectionAny;
    bool visible_ = false;
};

}  // namespace Platform
