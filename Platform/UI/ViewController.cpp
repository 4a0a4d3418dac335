/*
 * Keeps presented controllers in a chain linked both ways: presented_ owns the next controller up,
 * presenting_ points weakly back down. Presenting appends at the top of the chain; dismissing cuts
 * it at one link and drops everything above. A presenter is stored on a root and found by walking
 * presenting_, so a dismissal has to look it up before it cuts the links. Presentation calls on a
 * screen in a navigation stack are forwarded, which makes the whole stack one link of the chain,
 * and postponed drawing is recorded on the stack as well.
 */
#include "Platform/UI/ViewController.h"

#include <algorithm>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Presenter.h"
#include "Platform/UI/Screen.h"

namespace Platform {
namespace {

/// On a later turn of the main queue, so that a completion never runs inside the call that
/// asked for it.
void later(MainQueue::Task task) {
    // With no main queue installed the task runs before this returns, so callers put their state
    // in order first and call this last.
    if (MainQueue::isInstalled())
        MainQueue::shared().async(std::move(task));
    else
        task();
}

bool coversPresenter(ModalPresentationStyle style) {
    return style != ModalPresentationStyle::overFullScreen;
}

Rect centred(Rect container, double width, double height) {
    // Shrinking to the container first keeps the offsets from going negative: 540 × 620 in 1024 ×
    // 768 lands at (242, 74), while in 800 × 600 the height becomes 600 and the y offset 0.
    width = std::min(width, container.width);
    height = std::min(height, container.height);
    return {container.x + (container.width - width) / 2,
            container.y + (container.height - height) / 2, width, height};
}

}  // namespace

const char* presentationErrorText(PresentationError error) {
    switch (error) {
        case PresentationError::none:
            return "presented";
        case PresentationError::noScreen:
            return "there is no screen to present";
        case PresentationError::alreadyPresented:
            return "the screen is already shown";
        case PresentationError::notOnScreen:
            return "the presenting screen is not shown";
        case PresentationError::displayGone:
            return "the window to present in is gone";
    }
    return "unknown presentation error";
}

// The callback's raw pointer stays valid because the item is a member of this controller, which
// cannot be copied.
ViewController::ViewController() : navigationItem_([this] { navigationItemChanged(); }) {}

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        // An override of loadView must set the view before calling view(), which would otherwise
        // enter loadView again. If it sets none, the default view steps in, so viewDidLoad can
        // rely on having one.
        loadView();
        if (!view_) view_ = View::make(Screen::mainScreen().applicationFrame());
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    view_ = View::make(Screen::mainScreen().applicationFrame());
}

ViewController& ViewController::drawingTarget() {
    if (const auto navigation = navigationController()) return *navigation;
    return *this;
}

const ViewController& ViewController::drawingTarget() const {
    if (const auto navigation = navigationController()) return *navigation;
    return *this;
}

bool ViewController::drawingPostponed() const {
    return drawingTarget().postponedDrawing_ != 0;
}

void ViewController::postponeDrawing(double seconds) {
    assertMainThread("ViewController::postponeDrawing");
    ViewController& target = drawingTarget();
    static std::uint64_t next = 0;
    // Counting starts at 1, which leaves 0 free to mean that nothing is postponed.
    const std::uint64_t postponement = ++next;
    target.postponedDrawing_ = postponement;
    // Without a main queue there is no timer, and the postponement lasts until resumeDrawing is
    // called.
    if (!MainQueue::isInstalled()) return;
    // Only the postponement that set it ends at its time; a later one keeps its own.
    const std::weak_ptr<ViewController> weak = target.shared_from_this();
    MainQueue::shared().after(seconds, [weak, postponement] {
        const auto held = weak.lock();
        // Example: postponement 1 runs for 1 second and postponement 2 starts before it ends. The
        // first timer then finds 2 in force and leaves it alone.
        if (held && held->postponedDrawing_ == postponement) held->resumeDrawing();
    });
}

void ViewController::resumeDrawing() {
    ViewController& target = drawingTarget();
    if (target.postponedDrawing_ == 0) return;
    target.postponedDrawing_ = 0;
    // Checking first avoids loading a view merely to redraw it.
    if (target.isViewLoaded()) target.view()->setNeedsDisplay();
}

void ViewController::navigationItemChanged() {
    if (auto navigation = navigationController()) navigation->updateNavigationBar();
}

Rect ViewController::frameForPresentationStyle(ModalPresentationStyle style, Rect container) {
    // Sheets are what a tablet shows; on a phone-sized container they fill it as well.
    constexpr double kWideContainer = 768;
    // A container exactly 768 wide still counts as narrow and is filled; at 1024 a page sheet gets
    // 128 points free on each side.
    if (container.width <= kWideContainer) return container;
    switch (style) {
        case ModalPresentationStyle::pageSheet:
            return centred(container, 768, container.height);
        case ModalPresentationStyle::formSheet:
            return centred(container, 540, 620);
        default:
            return container;
    }
}

void ViewController::layOutInContainer(Rect container) {
    view()->setFrame(frameForPresentationStyle(style_, container));
    viewWillLayoutSubviews();
}

bool ViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    // Values outside the known orientations are turned down before a mask is computed from them.
    if (orientation < UIInterfaceOrientationPortrait ||
        orientation > UIInterfaceOrientationLandscapeLeft)
        return false;
    return (supportedInterfaceOrientations() & interfaceOrientationMask(orientation)) != 0;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    if (auto navigation = navigationController()) return navigation->presentingViewController();
    return presenting_.lock();
}

std::shared_ptr<Presenter> ViewController::presenter() const {
    if (auto navigation = navigationController()) return navigation->presenter();
    if (auto presenter = presenter_.lock()) return presenter;
    for (auto controller = presenting_.lock(); controller;
         controller = controller->presenting_.lock())
        if (auto presenter = controller->presenter_.lock()) return presenter;
    return nullptr;
}

PresentationError ViewController::presentViewController(
    const std::shared_ptr<ViewController>& child, bool animated, Completion completion) {
    assertMainThread("ViewController::presentViewController");
    if (auto navigation = navigationController())
        return navigation->presentViewController(child, animated, std::move(completion));
    if (!child) return PresentationError::noScreen;
    if (child.get() == this || child->presenting_.lock() || child->navigationController() ||
        child->presenter_.lock())
        return PresentationError::alreadyPresented;

    // weak_from_this gives an empty pointer where shared_from_this would throw for a controller no
    // shared_ptr owns.
    auto top = weak_from_this().lock();
    if (!top) return PresentationError::notOnScreen;  // not owned by anyone: never shown
    while (top->presented_) top = top->presented_;
    const auto presenter = top->presenter();
    if (!presenter) return PresentationError::notOnScreen;

    // This loads the child's view if needed, so viewDidLoad runs before the child is linked into
    // the chain.
    child->layOutInContainer(presenter->containerBounds());
    top->presented_ = child;
    // Both links are in place before viewWillAppear, so the child can already find its presenter
    // there. If showing fails, both are undone and the child can be presented again.
    child->presenting_ = top;
    child->viewWillAppear(animated);
    if (!presenter->showScreen(child, coversPresenter(child->style_))) {
        top->presented_.reset();
        child->presenting_.reset();
        return PresentationError::displayGone;
    }
    presenter->updateInterfaceOrientation();
    later([child, animated, completion = std::move(completion)] {
        child->viewDidAppear(animated);
        if (completion) completion();
    });
    return PresentationError::none;
}

bool ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
    assertMainThread("ViewController::dismissViewControllerAnimated");
    if (auto navigation = navigationController())
        return navigation->dismissViewControllerAnimated(animated, std::move(completion));
    if (presented_) {
        dismissChain(presented_, animated, std::move(completion));
        return true;
    }
    // Nothing presented here: the presenting controller takes this one away (it may decide
    // otherwise, which is why the request goes through its own dismissal).
    const auto presenting = presenting_.lock();
    if (!presenting) return false;
    // The presenting controller has this one as its presented_, so its default dismissal takes the
    // branch above.
    return presenting->dismissViewControllerAnimated(animated, std::move(completion));
}

void ViewController::dismissChain(const std::shared_ptr<ViewController>& first, bool animated,
                                  Completion completion) {
    // The vector holds strong references, since cutting the links below may drop the last other
    // owner; the queued task then keeps the controllers alive until viewDidDisappear has run. If A
    // presents B and B presents C, dismissing from A collects B, C and hides C before B.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto controller = first; controller; controller = controller->presented_)
        chain.push_back(controller);
    const auto presenter = first->presenter();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& controller = *it;
        controller->viewWillDisappear(animated);
        if (presenter) presenter->hideScreen(*controller);
    }
    // The parameter may refer to this very presented_ member and is then null after the reset, so
    // the code below uses only the chain.
    if (const auto below = first->presenting_.lock()) below->presented_.reset();
    for (const auto& controller : chain) {
        controller->presenting_.reset();
        controller->presented_.reset();
    }
    if (presenter) presenter->updateInterfaceOrientation();
    later([chain = std::move(chain), animated, completion = std::move(completion)] {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->viewDidDisappear(animated);
        if (completion) completion();
    });
}

}  // namespace Platform
