#include "Platform/Gtk/GtkScrollView.h"

#include "Platform/Dispatch/MainThread.h"

namespace Platform {

void GtkScrollView::setScrollEnabled(bool enabled) {
    Platform::assertMainThread("GtkScrollView::setScrollEnabled");
    if (enabled == scrollEnabled_) return;
    scrollEnabled_ = enabled;
    if (applyScrollEnabled_) applyScrollEnabled_(enabled);
}

}  // namespace Platform
