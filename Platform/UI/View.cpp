/*
 * Keeps a tree of views and answers where things lie in it. Setters store a value, some only when
 * it differs, and call setNeedsDisplay, which climbs to the root and runs the change handler
 * there. A view owns its subviews while they point back weakly, so adding and removing must keep
 * both directions in step. Conversions, taps and name or hit searches all walk these links.
 */
#include "Platform/UI/View.h"

#include <algorithm>

namespace Platform {

std::shared_ptr<View> View::make(Rect frame, Kind kind) {
    return std::make_shared<View>(frame, kind);
}

void View::setFrame(Rect frame) {
    if (frame == frame_) return;
    frame_ = frame;
    setNeedsDisplay();
}

void View::setName(std::string name) {
    name_ = std::move(name);
    setNeedsDisplay();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    setNeedsDisplay();
}

void View::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void View::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void View::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void View::setBackgroundImage(std::optional<Image> image) {
    backgroundImage_ = std::move(image);
    setNeedsDisplay();
}

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    setNeedsDisplay();
}

void View::setTextAlignment(TextAlignment alignment) {
    if (alignment == textAlignment_) return;
    textAlignment_ = alignment;
    setNeedsDisplay();
}

// A hidden superview blocks the tap, but a disabled one does not: only this view's own enabled
// flag is read.
bool View::tap() {
    if (!enabled_ || !action_) return false;
    for (const View* view = this; view; view = view->superview_.lock().get())
        if (view->hidden_) return false;
    // The action may drop the last owner of this view (a screen that closes itself).
    const auto action = action_;
    // Nothing after this call may read a member, since the view may no longer exist.
    action();
    return true;
}

void View::userChangedText(std::string text) {
    text_ = std::move(text);
    if (textChanged_) textChanged_(text_);
}

// A view counts as its own descendant, so addSubview also refuses to add a view to itself.
bool View::isDescendantOf(const View* view) const {
    for (const View* at = this; at; at = at->superview_.lock().get())
        if (at == view) return true;
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view || isDescendantOf(view.get())) return;
    const auto keep = view;  // removing from the old superview may drop its last owner
    // Adding a view that is already a subview here takes it out first, so it moves to the front
    // instead of appearing twice.
    view->removeFromSuperview();
    view->superview_ = weak_from_this();
    subviews_.push_back(view);
    setNeedsDisplay();
}

void View::removeFromSuperview() {
    const auto parent = superview_.lock();
    superview_.reset();
    if (!parent) return;
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& view) { return view.get() == this; }),
                   siblings.end());
    // The link upwards is already cut, so this view's own setNeedsDisplay would no longer reach
    // the old tree; the old parent has to report the change.
    parent->setNeedsDisplay();
}

void View::removeAllSubviews() {
    // A removed view may have other owners; with its link cleared it becomes a root of its own.
    for (auto& view : subviews_) view->superview_.reset();
    subviews_.clear();
    setNeedsDisplay();
}

std::shared_ptr<View> View::viewNamed(const std::string& name) {
    if (name_ == name) return shared_from_this();
    for (const auto& view : subviews_)
        if (auto found = view->viewNamed(name)) return found;
    return nullptr;
}

// Adds up the frame origins to the root: a view at (5, 5) in a root at (10, 20) gives (15, 25).
Point View::originInScreen() const {
    Point origin{};
    for (const View* view = this; view; view = view->superview_.lock().get()) {
        origin.x += view->frame_.x;
        origin.y += view->frame_.y;
    }
    return origin;
}

Point View::convertPointToView(Point point, const View* other) const {
    const Point mine = originInScreen();
    const Point theirs = other ? other->originInScreen() : Point{};
    return {point.x + mine.x - theirs.x, point.y + mine.y - theirs.y};
}

Point View::convertPointFromView(Point point, const View* other) const {
    const Point mine = originInScreen();
    const Point theirs = other ? other->originInScreen() : Point{};
    return {point.x + theirs.x - mine.x, point.y + theirs.y - mine.y};
}

Rect View::convertRectToView(Rect rect, const View* other) const {
    const Point origin = convertPointToView(rect.origin(), other);
    return {origin.x, origin.y, rect.width, rect.height};
}

Rect View::convertRectFromView(Rect rect, const View* other) const {
    const Point origin = convertPointFromView(rect.origin(), other);
    return {origin.x, origin.y, rect.width, rect.height};
}

std::shared_ptr<View> View::hitTest(Point point) {
    // Bounds are tested before subviews, so a part of a subview that sticks out of this view
    // cannot be hit.
    if (hidden_ || !userInteractionEnabled_ || !bounds().contains(point)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& view = *it;
        // The point moves into the subview's coordinates: (30, 40) over a subview at (10, 15)
        // becomes (20, 25).
        const Point inside{point.x - view->frame_.x, point.y - view->frame_.y};
        if (auto hit = view->hitTest(inside)) return hit;
    }
    return shared_from_this();
}

// Only the root's handler runs; one set on a nested view is not called.
void View::setNeedsDisplay() {
    View* root = this;
    while (auto parent = root->superview_.lock()) root = parent.get();
    if (root->changeHandler_) root->changeHandler_();
}

}  // namespace Platform
