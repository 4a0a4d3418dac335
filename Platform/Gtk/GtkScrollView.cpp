/*
 * Passes scroll settings and moves to the web view through the callbacks in page_, skipping an
 * empty one, and passes the page's scrolls back to the delegate.
 */
#include "Platform/Gtk/GtkScrollView.h"

#include "Platform/Dispatch/MainThread.h"

namespace Platform {

void GtkScrollView::setScrollEnabled(bool enabled) {
    Platform::assertMainThread("GtkScrollView::setScrollEnabled");
    // The switch starts as on, so turning it on at first does not reach the page.
    if (enabled == scrollEnabled_) return;
    scrollEnabled_ = enabled;
    if (page_.applyScrollEnabled) page_.applyScrollEnabled(enabled);
}

void GtkScrollView::setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) {
    Platform::assertMainThread("GtkScrollView::setDelegate");
    ScrollView::setDelegate(delegate);
    if (page_.reportScrolls) page_.reportScrolls(delegate != nullptr);
}

void GtkScrollView::setContentOffset(double x, double y) {
    Platform::assertMainThread("GtkScrollView::setContentOffset");
    if (page_.scrollTo) page_.scrollTo(x, y);
}

void GtkScrollView::pageDidScroll() {
    if (const auto delegate = this->delegate()) delegate->scrollViewDidScroll(*this);
}

}  // namespace Platform
