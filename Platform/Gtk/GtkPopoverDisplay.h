#pragma once
// Popovers on GTK 4: a GtkPopover parented to the web view's widget (or to a fallback widget
// when the popover names no web view), pointing at the popover's rectangle, on the side its
// arrow directions ask for (GTK flips it when there is no room). Its content is the content
// screen's view tree, drawn as presented screens are and drawn again on the turn after it
// changes. A click outside or Escape closes it (autohide): that is the user's dismissal.
//
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UI/PopoverController.h"

namespace Platform {

class GtkPopoverDisplay : public PopoverDisplay,
                          public std::enable_shared_from_this<GtkPopoverDisplay> {
  public:
    /// The size the content screen is laid out at.
    static constexpr double kContentWidth = 320;
    static constexpr double kContentHeight = 480;

    /// `fallbackAnchor` gives the GtkWidget* to point from when a popover has no web view.
    explicit GtkPopoverDisplay(std::function<void*()> fallbackAnchor = {})
        : fallbackAnchor_(std::move(fallbackAnchor)) {}
    ~GtkPopoverDisplay() override;

    bool showPopover(const std::shared_ptr<PopoverController>& popover) override;
    void hidePopover(const PopoverController& popover) override;

    /// The GtkPopover* showing `popover`, or null (tests).
    void* widgetOfPopover(const PopoverController& popover) const;

    struct Shown {
        std::weak_ptr<PopoverController> popover;
        const PopoverController* key = nullptr;
        void* widget = nullptr;  // GtkPopover*, owned by its parent
        bool hiding = false;
        bool redrawQueued = false;
    };

  private:
    Shown* find(const PopoverController& popover);
    void place(Shown& shown, const PopoverController& popover);
    void redraw(const PopoverController* key);
    void userClosed(const PopoverController* key);

    std::function<void*()> fallbackAnchor_;
    std::vector<Shown> shown_;
};

}  // namespace Platform
