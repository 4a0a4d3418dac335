#pragma once
// What screens tell assistive technology: the traits of a view, and the notifications the
// platform posts — the screen changed (focus moves into the new screen), the layout changed,
// and an announcement to speak. The presenter that draws the screens installs the poster; with
// none installed no assistive technology listens and a post reaches nobody.
//
// Main thread only.
#include <memory>
#include <string>

#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class View;

/// Trait bits of View::accessibilityTraits.
inline constexpr unsigned long UIAccessibilityTraitNone = 0;
inline constexpr unsigned long UIAccessibilityTraitButton = 1UL << 0;
inline constexpr unsigned long UIAccessibilityTraitImage = 1UL << 2;
inline constexpr unsigned long UIAccessibilityTraitStaticText = 1UL << 6;
inline constexpr unsigned long UIAccessibilityTraitNotEnabled = 1UL << 8;
inline constexpr unsigned long UIAccessibilityTraitUpdatesFrequently = 1UL << 9;
inline constexpr unsigned long UIAccessibilityTraitStartsMediaSession = 1UL << 11;

enum class AccessibilityNotification { screenChanged, layoutChanged, announcement };

class AccessibilityPoster {
  public:
    virtual ~AccessibilityPoster() = default;
    static ServiceSlot<AccessibilityPoster>& slot();

    /// `screen` is the root view of the screen concerned (screen and layout changes), or null;
    /// `announcement` the text to speak (announcements).
    virtual void post(AccessibilityNotification notification, const std::shared_ptr<View>& screen,
                      const std::string& announcement) = 0;
};

/// Posts through the installed poster; nothing when none is installed.
void postAccessibilityNotification(AccessibilityNotification notification,
                                   const std::shared_ptr<View>& screen = nullptr,
                                   const std::string& announcement = "");

}  // namespace Platform
