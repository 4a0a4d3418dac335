/*
 * Feeds window and process facts, such as focus, minimising and termination, into
 * ApplicationLifecycle and checks which application events come out and in which state it ends.
 * Each table row is a list of steps replayed on a fresh lifecycle, whose callback turns every
 * event into a short word for comparison. A single fact may give several events or none, so the
 * rows compare whole sequences. A second test pins the notification name of each event.
 */
#include "Platform/UI/ApplicationLifecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Platform::ApplicationEvent;
using Platform::ApplicationLifecycle;
using Platform::ApplicationState;

// Short words keep the table readable and let a failed comparison print the events as text.
std::string nameOf(ApplicationEvent event) {
    switch (event) {
        case ApplicationEvent::willResignActive:
            return "resign";
        case ApplicationEvent::didBecomeActive:
            return "active";
        case ApplicationEvent::didEnterBackground:
            return "background";
        case ApplicationEvent::willEnterForeground:
            return "foreground";
        case ApplicationEvent::willTerminate:
            return "terminate";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new event is not handled.
    return "?";
}

// The rows show that focus and minimising are tracked separately. Minimising an active application
// gives resign and then background; restoring gives foreground, and active follows only if the
// window still has focus.
TEST(ApplicationLifecycle, WindowAndProcessFactsBecomeThePlatformsEvents) {
    using Step = std::function<void(ApplicationLifecycle&)>;
    // Facts before this step give no events but shape the launch. After focusOut the launch stays
    // silent and the later focusIn brings the one "active"; after minimize it goes straight to
    // "background".
    const Step launch = [](auto& l) { l.launched(); };
    const Step focusOut = [](auto& l) { l.focusChanged(false); };
    const Step focusIn = [](auto& l) { l.focusChanged(true); };
    const Step minimize = [](auto& l) { l.minimizedChanged(true); };
    const Step restore = [](auto& l) { l.minimizedChanged(false); };
    // Ending passes through the stages still ahead: from active it gives resign, background and
    // terminate, from the background only terminate. Before the launch it gives terminate alone
    // and the state stays inactive. A second call gives nothing.
    const Step end = [](auto& l) { l.terminate(); };
    // One scenario: the label printed on failure, the steps in order, the complete expected event
    // list and the final state. Repeated facts add nothing, so launch, focusIn, focusOut, focusOut
    // gives just "active" and "resign".
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> events;
        ApplicationState state;
    } cases[] = {
        {"launch", {launch}, {"active"}, ApplicationState::active},
        {"focus lost and back",
         {launch, focusOut, focusIn},
         {"active", "resign", "active"},
         ApplicationState::active},
        {"repeated focus facts",
         {launch, focusIn, focusOut, focusOut},
         {"active", "resign"},
         ApplicationState::inactive},
        {"minimise and restore",
         {launch, minimize, restore},
         {"active", "resign", "background", "foreground", "active"},
         ApplicationState::active},
        {"restore without focus stays inactive",
         {launch, minimize, focusOut, restore},
         {"active", "resign", "background", "foreground"},
         ApplicationState::inactive},
        {"focus while minimised waits for the restore",
         {launch, minimize, focusIn},
         {"active", "resign", "background"},
         ApplicationState::background},
        {"terminate when active",
         {launch, end, end},
         {"active", "resign", "background", "terminate"},
         ApplicationState::background},
        {"terminate in the background",
         {launch, minimize, end},
         {"active", "resign", "background", "terminate"},
         ApplicationState::background},
        {"facts after the end change nothing",
         {launch, end, restore, focusIn},
         {"active", "resign", "background", "terminate"},
         ApplicationState::background},
        {"facts before the launch are only remembered",
         {focusOut, launch, focusIn},
         {"active"},
         ApplicationState::active},
        {"launched minimised", {minimize, launch}, {"background"}, ApplicationState::background},
        {"terminate before the launch", {end}, {"terminate"}, ApplicationState::inactive},
    };
    for (const auto& c : cases) {
        // Declared before the lifecycle, whose callback holds a reference to it, so it is
        // destroyed after it.
        std::vector<std::string> events;
        ApplicationLifecycle lifecycle([&](ApplicationEvent e) { events.push_back(nameOf(e)); });
        for (const auto& step : c.steps) step(lifecycle);
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(lifecycle.state(), c.state) << c.what;
    }
}

TEST(ApplicationLifecycle, NotificationNamesAreThePlatforms) {
    // The function returns C strings, so STREQ is needed to compare the characters and not the
    // pointers.
    EXPECT_STREQ(Platform::notificationNameForApplicationEvent(ApplicationEvent::willResignActive),
                 "UIApplicationWillResignActiveNotification");
    EXPECT_STREQ(Platform::notificationNameForApplicationEvent(ApplicationEvent::didBecomeActive),
                 "UIApplicationDidBecomeActiveNotification");
    EXPECT_STREQ(
        Platform::notificationNameForApplicationEvent(ApplicationEvent::didEnterBackground),
        "UIApplicationDidEnterBackgroundNotification");
    EXPECT_STREQ(
        Platform::notificationNameForApplicationEvent(ApplicationEvent::willEnterForeground),
        "UIApplicationWillEnterForegroundNotification");
    EXPECT_STREQ(Platform::notificationNameForApplicationEvent(ApplicationEvent::willTerminate),
                 "UIApplicationWillTerminateNotification");
}

}  // namespace
