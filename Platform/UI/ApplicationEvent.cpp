/*
 * Maps each application event to the notification name that observers subscribe to.
 */
#include "Platform/UI/ApplicationEvent.h"

namespace Platform {

const char* notificationNameForApplicationEvent(ApplicationEvent event) {
    // There is no default case, so compilers that check enum switches can warn when a new event
    // lacks a name. The return after the switch covers values outside the enumerators.
    switch (event) {
        case ApplicationEvent::willResignActive:
            return "UIApplicationWillResignActiveNotification";
        case ApplicationEvent::didBecomeActive:
            return "UIApplicationDidBecomeActiveNotification";
        case ApplicationEvent::didEnterBackground:
            return "UIApplicationDidEnterBackgroundNotification";
        case ApplicationEvent::willEnterForeground:
            return "UIApplicationWillEnterForegroundNotification";
        case ApplicationEvent::willTerminate:
            return "UIApplicationWillTerminateNotification";
    }
    return "";
}

}  // namespace Platform
