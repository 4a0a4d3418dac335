#pragma once
// A screen: it owns its view (loaded on first use), answers the rotation questions, and
// presents and dismisses other screens.
//
// Presenting: a screen presented while another is up is stacked on top of the topmost one and
// its presenting controller is that one. Dismissing from a controller that presents takes away
// what it presents and everything above it, top first; dismissing from a presented controller
// that presents nothing passes the request to its presenting controller. A screen inside a
// navigation stack presents and dismisses through its navigation controller. Completions run
// on a later turn of the main queue, in the order the requests were made, so a caller may
// present or dismiss again from one. A presentation that cannot happen is refused at once with
// an error and its completion is never called; one that was accepted always completes, even
// when it is dismissed before. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Foundation/Geometry.h"
#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/View.h"

namespace Platform {

class NavigationController;
class Presenter;

/// How a presented screen covers its presenter; the numbers are the platform's.
enum class ModalPresentationStyle : long {
    fullScreen = 0,
    pageSheet = 1,
    formSheet = 2,
    currentContext = 3,
    custom = 4,
    overFullScreen = 5,  // full screen, the presenter stays visible beneath
};

enum class PresentationError {
    none,
    noScreen,          // nothing to present
    alreadyPresented,  // the screen is presented, in a navigation stack, or the presenter itself
    notOnScreen,       // the presenting controller is not shown by any presenter
    displayGone,       // the presenter could not show it (its window is gone)
};

/// A short English description of the error, for log lines and error answers.
const char* presentationErrorText(PresentationError error);

class ViewController : public std::enable_shared_from_this<ViewController> {
  public:
    using Completion = std::function<void()>;

    ViewController();
    virtual ~ViewController() = default;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    /// The view, loaded with loadView then viewDidLoad on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }

    const std::string& title() const { return navigationItem_.title(); }
    void setTitle(std::string title) { navigationItem_.setTitle(std::move(title)); }
    NavigationItem& navigationItem() { return navigationItem_; }
    /// The navigation stack this screen is in, or null.
    std::shared_ptr<NavigationController> navigationController() const {
        return navigationController_.lock();
    }

    ModalPresentationStyle modalPresentationStyle() const { return style_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { style_ = style; }
    /// The frame a screen of `style` gets inside `container`: the whole container, except the
    /// sheets on a wide container (a page sheet 768 wide at full height, a form sheet of
    /// 540 × 620, both centred and never larger than the container).
    static Rect frameForPresentationStyle(ModalPresentationStyle style, Rect container);

    /// Rotation questions; by default every orientation is allowed.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned long supportedInterfaceOrientations() const {
        return UIInterfaceOrientationMaskAll;
    }
    virtual bool shouldAutorotateToInterfaceOrientation(long orientation) const;

    [[nodiscard]] PresentationError presentViewController(
        const std::shared_ptr<ViewController>& child, bool animated, Completion completion);
    /// False (and no completion) when there is nothing to dismiss.
    virtual bool dismissViewControllerAnimated(bool animated, Completion completion);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const;

    /// Makes this the root controller of `presenter` (the presenter calls it).
    void attachToPresenter(const std::shared_ptr<Presenter>& presenter) { presenter_ = presenter; }
    /// The presenter that shows this controller, found through its presenting chain, or null.
    std::shared_ptr<Presenter> presenter() const;

    /// The view's life on the display.
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    /// After the view's frame was set by a presentation, a navigation stack or a new size of
    /// the presenter's container.
    virtual void viewWillLayoutSubviews() {}

    /// The area this presented screen is shown in is now `container` (the window was resized):
    /// the view takes the frame its presentation style gives there and lays itself out again.
    void layOutInContainer(Rect container);

    /// Holds back the drawing of the screen this one is shown in (its navigation stack's, when
    /// it is in one) until resumeDrawing, or until `seconds` have passed: a screen whose content
    /// comes in a moment then shows it in its first frame, instead of drawing itself empty first
    /// and its content a frame later. What changes meanwhile is drawn together afterwards.
    void postponeDrawing(double seconds);
    void resumeDrawing();
    /// True while the drawing of this controller's screen is held back.
    bool drawingPostponed() const;

  protected:
    /// Makes the view; the default is a plain view with the application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
    /// The title or the right bar button changed.
    virtual void navigationItemChanged();

  private:
    friend class NavigationController;

    /// Takes `first` and everything presented above it away, top first.
    static void dismissChain(const std::shared_ptr<ViewController>& first, bool animated,
                             Completion completion);
    /// The controller whose drawing a postponement holds: the navigation stack this one is in,
    /// else this one.
    ViewController& drawingTarget();
    const ViewController& drawingTarget() const;

    std::shared_ptr<View> view_;  // owned
    NavigationItem navigationItem_;
    ModalPresentationStyle style_ = ModalPresentationStyle::fullScreen;
    std::shared_ptr<ViewController> presented_;                 // owned while presented
    std::weak_ptr<ViewController> presenting_;                  // weak
    std::weak_ptr<NavigationController> navigationController_;  // weak
    std::weak_ptr<Presenter> presenter_;  // weak; set on a presenter's root only
    std::uint64_t postponedDrawing_ = 0;  // the postponement in force, 0 when none
};

}  // namespace Platform
