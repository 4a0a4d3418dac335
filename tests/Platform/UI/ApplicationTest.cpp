/*
 * Checks the order in which one application event is delivered: to the delegate, then to the
 * notification centre, then to the observers as they subscribed. All three write into one shared
 * log, so a single comparison shows both order and completeness. The delegate must be set through
 * run before anything is posted, or its entries would be missing.
 */
#include "Platform/UI/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"

namespace {

using Platform::ApplicationEvent;

/// Posts whatever the test asks; the rest of the application is not needed.
class PostingApplication : public Platform::Application {
  public:
    // Stores the delegate and returns at once, without an event loop, so the test can go on to
    // post events itself.
    int run(std::shared_ptr<Platform::ApplicationDelegate> delegate) override {
        setDelegate(std::move(delegate));
        return 0;
    }
    void terminate() override {}
    Platform::ApplicationState applicationState() const override {
        return Platform::ApplicationState::active;
    }
    std::shared_ptr<Platform::Window> makeWindow() override { return nullptr; }
    bool openURL(const std::string&) override { return false; }
    bool canOpenURL(const std::string&) override { return false; }
    using Application::post;
};

// Overrides just the two callbacks that the test triggers.
class RecordingAppDelegate : public Platform::ApplicationDelegate {
  public:
    explicit RecordingAppDelegate(std::vector<std::string>& log) : log_(log) {}
    void applicationWillResignActive(Platform::Application&) override {
        log_.push_back("delegate resign");
    }
    void applicationWillTerminate(Platform::Application&) override {
        log_.push_back("delegate terminate");
    }

  private:
    // A reference to the test's vector, which must outlive the delegate.
    std::vector<std::string>& log_;
};

TEST(Application,
     DelegateHearsFirstThenTheNotificationCentreThenObserversInTheOrderTheySubscribed) {
    std::vector<std::string> log;
    PostingApplication application;
    application.run(std::make_shared<RecordingAppDelegate>(log));
    // Declared ahead of the lambda that captures it by reference: the id is assigned only after
    // addObserver returns and is read when the event arrives.
    std::size_t second = 0;
    application.addObserver([&](ApplicationEvent) { log.push_back("first"); });
    second = application.addObserver([&](ApplicationEvent) {
        log.push_back("second");
        application.removeObserver(second);  // an observer may leave while it is told
    });
    application.addObserver([&](ApplicationEvent) { log.push_back("third"); });
    // The notification centre hears it between the delegate and the observers.
    auto subscriber = std::make_shared<int>();
    Platform::NotificationCenter::defaultCenter().addObserver(
        subscriber, "", nullptr, [&](const Platform::Notification& n) { log.push_back(n.name()); });
    application.post(ApplicationEvent::willResignActive);
    application.post(ApplicationEvent::willTerminate);
    // In the first round "third" still follows although "second" has just removed itself; in the
    // next round "second" is gone.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "delegate resign", "UIApplicationWillResignActiveNotification", "first",
                       "second", "third", "delegate terminate",
                       "UIApplicationWillTerminateNotification", "first", "third"}));
}

}  // namespace
