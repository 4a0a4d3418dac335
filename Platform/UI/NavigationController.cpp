/*
 * Keeps an ordered stack of screens and hosts the top one's view, with a bar above it, inside the
 * controller's own view. Pushing and popping change the stack and then call layOut, which attaches
 * and sizes the views and rebuilds the bar. While the stack is shown, both send the callbacks in
 * one order: the old screen will disappear, the new one will appear, layout, the old one did
 * disappear, the new one did appear. A stack that is not shown changes silently, and its top
 * screen hears the callbacks later through the forwarding overrides at the end.
 */
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace Platform {
namespace {

constexpr double kBarButtonWidth = 80;
const Color kBarColor{0.97, 0.97, 0.97, 1};

}  // namespace

std::shared_ptr<NavigationController> NavigationController::withRootViewController(
    std::shared_ptr<ViewController> root) {
    // The shared pointer must exist before the root is pushed, since pushing takes a reference to
    // this controller from it. A refused root leaves the returned stack empty.
    auto navigation = std::make_shared<NavigationController>();
    navigation->initWithRootViewController(std::move(root));
    return navigation;
}

bool NavigationController::initWithRootViewController(std::shared_ptr<ViewController> root) {
    if (!stack_.empty()) return false;
    return pushViewController(std::move(root), false);
}

// A screen has one place at a time, so null, this controller itself, a stacked screen and a
// presented one are refused. Presentation links are weak: one whose target is gone no longer
// counts.
bool NavigationController::accepts(const std::shared_ptr<ViewController>& controller) const {
    return controller && controller.get() != this && !controller->navigationController() &&
           !controller->presenting_.lock() && !controller->presenter_.lock();
}

bool NavigationController::isShown() const {
    return presentingViewController() != nullptr || presenter_.lock() != nullptr;
}

bool NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
    if (!accepts(controller)) return false;
    const auto self = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
    if (!self) return false;  // a stack is always owned by a shared pointer
    // Read before the push, while the old screen is still on top.
    const auto previous = topViewController();
    const bool shown = isShown();
    if (shown && previous) previous->viewWillDisappear(animated);
    // Linked before the appearance callbacks, so the screen can already reach its stack from them.
    controller->navigationController_ = self;
    stack_.push_back(controller);
    if (shown) controller->viewWillAppear(animated);
    layOut();
    if (shown) {
        if (previous) previous->viewDidDisappear(animated);
        controller->viewDidAppear(animated);
    }
    return true;
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // The first screen stays, which is why the new top used below is never null.
    if (stack_.size() < 2) return nullptr;
    const bool shown = isShown();
    // This reference keeps the screen alive once the stack lets go of it, through its last
    // callback and the return.
    auto popped = stack_.back();
    if (shown) popped->viewWillDisappear(animated);
    stack_.pop_back();
    popped->navigationController_.reset();
    // Removed here because layOut only detaches screens still on the stack.
    if (popped->isViewLoaded()) popped->view()->removeFromSuperview();
    if (shown) topViewController()->viewWillAppear(animated);
    layOut();
    if (shown) {
        popped->viewDidDisappear(animated);
        topViewController()->viewDidAppear(animated);
    }
    return popped;
}

// Pops one screen at a time, so a shown stack A, B, C makes B appear and disappear on the way to
// A. C and B come off in that order and are returned as B, C; with only A there the result is
// empty.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    while (auto controller = popViewControllerAnimated(animated)) popped.push_back(controller);
    std::reverse(popped.begin(), popped.end());
    return popped;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    layOut();
}

Rect NavigationController::navigationBarFrame() const {
    if (barHidden_ || !isViewLoaded()) return {};
    return {0, 0, view_->frame().width, kNavigationBarHeight};
}

// A 320 by 480 view gives a bar 44 high and content at y 44, 436 high. The minimum keeps the
// content height from going negative: a view 30 high leaves it 0.
Rect NavigationController::contentFrame() const {
    if (!isViewLoaded()) return {};
    const Rect bounds = view_->bounds();
    const double top = barHidden_ ? 0 : std::min(kNavigationBarHeight, bounds.height);
    return {0, top, bounds.width, bounds.height - top};
}

// Screens pushed before the view loaded get their first layout here, as layOut does nothing until
// then.
void NavigationController::viewDidLoad() {
    layOut();
}

void NavigationController::viewWillLayoutSubviews() {
    layOut();
}

// Rebuilt from scratch on each call. In a bar 320 wide the title takes x 80 to 240 and the button
// 240 to 320, with the left 80 left free so the title stays centred.
void NavigationController::updateNavigationBar() {
    if (!bar_) return;
    bar_->removeAllSubviews();
    const Rect frame = bar_->bounds();
    const auto top = topViewController();
    auto title = View::make(
        {kBarButtonWidth, 0, std::max(0.0, frame.width - 2 * kBarButtonWidth), frame.height},
        View::Kind::label);
    title->setName("navigationTitle");
    title->setTextAlignment(View::TextAlignment::center);
    if (top) title->setText(top->title());
    bar_->addSubview(title);
    const auto item = top ? top->navigationItem().rightBarButtonItem() : nullptr;
    if (!item) return;
    auto button =
        View::make({std::max(0.0, frame.width - kBarButtonWidth), 0, kBarButtonWidth, frame.height},
                   View::Kind::button);
    button->setName("navigationRightButton");
    button->setText(item->title());
    button->setEnabled(item->isEnabled());
    // Weak: the item belongs to the screen, the button to the bar.
    button->setAction([weakItem = std::weak_ptr<BarButtonItem>(item)] {
        // The item is asked again at press time, since the button only copied its state. Holding
        // it here keeps it alive while its action runs.
        const auto pressed = weakItem.lock();
        if (pressed && pressed->isEnabled() && pressed->action()) pressed->action()();
    });
    bar_->addSubview(button);
}

// Can be repeated freely: the bar and the top view are added only when not yet in place, and
// otherwise just resized.
void NavigationController::layOut() {
    if (!isViewLoaded()) return;  // laid out when the view loads
    const auto root = view_;
    for (const auto& controller : stack_)
        if (controller != topViewController() && controller->isViewLoaded())
            controller->view()->removeFromSuperview();
    if (barHidden_) {
        if (bar_) bar_->removeFromSuperview();
        bar_.reset();
    } else {
        if (!bar_) {
            bar_ = View::make({}, View::Kind::plain);
            bar_->setName("navigationBar");
            bar_->setBackgroundColor(kBarColor);
            root->addSubview(bar_);
        }
        // The frame comes first because the bar's contents are sized from its bounds.
        bar_->setFrame(navigationBarFrame());
        updateNavigationBar();
    }
    if (const auto top = topViewController()) {
        const auto content = top->view();
        content->setFrame(contentFrame());
        if (content->superview() != root) root->addSubview(content);
        // Called after the frame is set, so the screen arranges its content for the new size.
        top->viewWillLayoutSubviews();
    }
}

// The stack's own appearance is passed to the top screen alone; covered screens hear nothing.
void NavigationController::viewWillAppear(bool animated) {
    if (const auto top = topViewController()) top->viewWillAppear(animated);
}
void NavigationController::viewDidAppear(bool animated) {
    if (const auto top = topViewController()) top->viewDidAppear(animated);
}
void NavigationController::viewWillDisappear(bool animated) {
    if (const auto top = topViewController()) top->viewWillDisappear(animated);
}
void NavigationController::viewDidDisappear(bool animated) {
    if (const auto top = topViewController()) top->viewDidDisappear(animated);
}

}  // namespace Platform
