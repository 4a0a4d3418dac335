#pragma once
// What the screens tell assistive technology, on GTK's accessibility tree: a screen change
// moves the keyboard focus into the new screen (so a screen reader reads it), a layout change
// needs nothing (GTK reports changed widgets itself), and an announcement is spoken with
// gtk_accessible_announce where GTK has it (4.14 on). Older GTK (Debian 12 has 4.8) cannot
// speak a text on its own: the announcement becomes the accessible description of the element
// it concerns, which a screen reader reads when it reaches that element, but it is not spoken.
//
// Main thread only.
#include "Platform/UI/Accessibility.h"

namespace Platform {

class GtkAccessibilityPoster : public AccessibilityPoster {
  public:
    void post(AccessibilityNotification notification, const std::shared_ptr<View>& element,
              const std::string& announcement) override;
};

}  // namespace Platform
