#include "Platform/Gtk/GtkScrollView.h"

namespace Platform {

void GtkScrollView::setScrollEnabled(bool enabled) {
    if (enabled == scrollEnabled_) return;
    scrollEnabled_ = enabled;
    if (applyScrollEnabled_) applyScrollEnabled_(enabled);
}

}  // namespace Platform
