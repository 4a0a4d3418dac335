/*
 * Holds the process-wide slot for the poster and forwards each notification to whatever it
 * contains.
 */
#include "Platform/UI/Accessibility.h"

namespace Platform {

ServiceSlot<AccessibilityPoster>& AccessibilityPoster::slot() {
    static ServiceSlot<AccessibilityPoster> slot;
    return slot;
}

void postAccessibilityNotification(AccessibilityNotification notification,
                                   const std::shared_ptr<View>& screen,
                                   const std::string& announcement) {
    // The slot is read once, so the null test and the call use the same poster.
    if (auto poster = AccessibilityPoster::slot().get()) {
        poster->post(notification, screen, announcement);
    }
}

}  // namespace Platform
