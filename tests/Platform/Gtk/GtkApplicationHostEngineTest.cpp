// The application on GTK 4 under a real display: launch, activation and the termination path.
#include "Platform/Gtk/GtkApplicationHost.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/UI/WebEngine.h"

namespace {

using Platform::Application;
using Platform::ApplicationEvent;

/// Launches a window with a web view and ends the application once it is active.
class EndingDelegate : public Platform::ApplicationDelegate {
  public:
    // `end` is how each test chooses its way of ending; it runs inside the activation callback,
    // while the application's loop is turning.
    explicit EndingDelegate(std::function<void(Application&)> end) : end_(std::move(end)) {}

    bool applicationDidFinishLaunching(Application& application) override {
        events.push_back("launched");
        window = application.makeWindow();
        webView = Platform::WebEngine::shared()->createWebView();
        // The window and the view are kept in members, so they outlive this callback and the test
        // can still look at the window after run() has returned.
        window->setContentWebView(webView);
        window->setTitle("Quorvel test");
        window->makeKeyAndVisible();
        return true;
    }
    void applicationWillResignActive(Application&) override { events.push_back("resign"); }
    void applicationDidBecomeActive(Application& application) override {
        events.push_back("active");
        // Only the first activation ends the application. The flag is set before the call, so an
        // activation that arrives while `end_` runs can't start a second ending.
        if (!ended_) {
            ended_ = true;
            end_(application);
        }
    }
    void applicationDidEnterBackground(Application&) override { events.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { events.push_back("foreground"); }
    void applicationWillTerminate(Application&) override { events.push_back("terminate"); }

    std::vector<std::string> events;
    std::shared_ptr<Platform::Window> window;
    std::shared_ptr<Platform::WebView> webView;

  private:
    std::function<void(Application&)> end_;
    bool ended_ = false;
};

class GtkApplicationHostEngineTest : public ::testing::Test {
  protected:
    // Both services are process-wide, so they are cleared here and no test finds the engine or
    // queue of the one before.
    void TearDown() override {
        Platform::WebEngine::install(nullptr);
        Platform::MainQueue::install(nullptr);
    }

    /// Runs the application until it ends; gives the delegate's events then the observer's.
    std::pair<std::vector<std::string>, std::vector<std::string>> runEndingWith(
        std::function<void(Application&)> end) {
        Platform::GtkApplicationHost application;
        auto delegate = std::make_shared<EndingDelegate>(std::move(end));
        std::vector<std::string> observed;
        // Added before run(), so the observer hears the first activation too. Its list is kept
        // apart from the delegate's because the two are told separately and each must be right.
        application.addObserver([&](ApplicationEvent event) {
            observed.push_back(Platform::notificationNameForApplicationEvent(event));
        });
        // Blocks until the application has ended, so the state and the window below are read after
        // the whole termination path.
        EXPECT_EQ(application.run(delegate), 0);
        EXPECT_EQ(application.applicationState(), Platform::ApplicationState::background);
        // Ending the application leaves the window shown and laid out; going to the background is
        // a change of state, not a hidden window.
        EXPECT_TRUE(delegate->window->isVisible());
        EXPECT_GT(delegate->window->width(), 0);
        return {delegate->events, observed};
    }
};

const std::vector<std::string> kLaunchThenEnd = {"launched", "active", "resign", "background",
                                                 "terminate"};
// One entry fewer than the delegate's list: "launched" has no counterpart here, while the other
// four match in order.
const std::vector<std::string> kEndNotifications = {
    "UIApplicationDidBecomeActiveNotification", "UIApplicationWillResignActiveNotification",
    "UIApplicationDidEnterBackgroundNotification", "UIApplicationWillTerminateNotification"};

TEST_F(GtkApplicationHostEngineTest, TerminateResignsEntersTheBackgroundAndTerminatesOnce) {
    const auto [events, observed] = runEndingWith([](Application& application) {
        application.terminate();
        // The second call comes while the first ending is under way or done, and must add nothing;
        // a repeated path would show as a second "resign" or "terminate".
        application.terminate();
    });
    EXPECT_EQ(events, kLaunchThenEnd);
    EXPECT_EQ(observed, kEndNotifications);
}

TEST_F(GtkApplicationHostEngineTest, SigtermEndsTheApplicationThroughTheSamePath) {
    // The default action of SIGTERM kills the process, and the test run with it, so getting past
    // this line already shows that the application handles the signal.
    const auto [events, observed] = runEndingWith([](Application&) { std::raise(SIGTERM); });
    EXPECT_EQ(events, kLaunchThenEnd);
    EXPECT_EQ(observed, kEndNotifications);
}

TEST_F(GtkApplicationHostEngineTest, DesktopHandlersAreAskedForBySchemeName) {
    Platform::GtkApplicationHost application;
    // Asked without run(), so looking up a handler can't depend on a launched application. The
    // second text has no scheme to look up and must give false as well.
    EXPECT_FALSE(application.canOpenURL("quorvel-no-such-scheme:anything"));
    EXPECT_FALSE(application.canOpenURL("not a url"));
    EXPECT_FALSE(application.openURL("quorvel-no-such-scheme:anything"));
}

}  // namespace
