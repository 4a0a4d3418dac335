#pragma once
// The application's state changes, as the platform announces them, and their notification
// names (the names observers subscribe to).
namespace Platform {

enum class ApplicationEvent {
    willResignActive,
    didBecomeActive,
    didEnterBackground,
    willEnterForeground,
    willTerminate,
};

/// "UIApplicationWillResignActiveNotification", … for each event.
const char* notificationNameForApplicationEvent(ApplicationEvent event);

/// The platform's application states.
enum class ApplicationState { active = 0, inactive = 1, background = 2 };

}  // namespace Platform
