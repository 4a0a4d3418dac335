/*
 * Checks how a plugin receives application events and how it reaches its web view and command
 * delegate. Notifications posted to the shared centre arrive in overridden handlers, which append
 * to a list, so both delivery and order can be compared. Evaluated scripts go straight to the web
 * view, while success and error answers go to the delegate. The plugin does not keep its web view
 * alive, so a test must hold the view for as long as the plugin is to use it.
 */
#include "QuorvelLib/Classes/QRLPlugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/ApplicationNotifications.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/WebView.h"
#include "support/RecordingCommandDelegate.h"

namespace {

using Platform::NotificationCenter;

// Answers with a text made from the script, so a test can tell that the script arrived and that
// its value came back.
class EchoWebView : public Platform::WebView {
  public:
    std::vector<std::string> scripts;
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
        scripts.push_back(script);
        return "value of " + script;
    }
};

class LifecyclePlugin : public QRLPlugin {
  public:
    std::string className() const override { return "LifecyclePlugin"; }
    void handleOpenURL(const Platform::Notification& n) override {
        // The typed read gives null when the notification carries another kind of object, hence
        // the placeholder text.
        auto url = n.objectAs<Platform::URL>();
        events.push_back("open:" + (url ? url->absoluteString() : std::string("(no url)")));
    }
    void onAppTerminate() override { events.push_back("terminate"); }
    void onMemoryWarning() override { events.push_back("memory"); }
    void onReset() override { events.push_back("reset"); }
    std::vector<std::string> events;
};

// The caller must keep its own reference to the web view; a temporary passed here is gone once the
// statement ends.
std::shared_ptr<LifecyclePlugin> makePlugin(const std::shared_ptr<Platform::WebView>& webView) {
    auto plugin = std::make_shared<LifecyclePlugin>();
    plugin->initWithWebView(webView);
    return plugin;
}

TEST(QRLPlugin, ResetsReachOnlyThePluginsOfThatWebViewOtherEventsReachAll) {
    auto& center = NotificationCenter::defaultCenter();
    auto viewA = std::make_shared<EchoWebView>();
    auto viewB = std::make_shared<EchoWebView>();
    auto a = makePlugin(viewA);
    auto b = makePlugin(viewB);

    // The web view is the notification's object and selects the receivers: only `a` was set up
    // with viewA, so `b` has no "reset" entry.
    center.post(QRLPluginResetNotification, viewA);
    center.post(QRLPluginHandleOpenURLNotification,
                std::make_shared<Platform::URL>(*Platform::URL::URLWithString("demo://open?id=7")));
    // An object of the wrong type is still delivered, and reading it is left to the handler.
    center.post(QRLPluginHandleOpenURLNotification, std::make_shared<std::string>("not a URL"));
    center.post(std::string(Platform::UIApplicationDidReceiveMemoryWarningNotification));
    center.post(std::string(Platform::UIApplicationWillTerminateNotification));

    EXPECT_EQ(a->events, (std::vector<std::string>{"reset", "open:demo://open?id=7",
                                                   "open:(no url)", "memory", "terminate"}));
    EXPECT_EQ(b->events, (std::vector<std::string>{"open:demo://open?id=7", "open:(no url)",
                                                   "memory", "terminate"}));
}

TEST(QRLPlugin, SubscriptionsEndWhenThePluginIsDestroyed) {
    auto& center = NotificationCenter::defaultCenter();
    auto view = std::make_shared<EchoWebView>();
    // The centre is shared by the whole process and may have other observers, so only the
    // difference is checked.
    const auto before = center.observerCount();
    auto plugin = makePlugin(view);
    // Four, as many as the kinds of notification posted in the test above.
    EXPECT_EQ(center.observerCount(), before + 4);
    plugin.reset();
    EXPECT_EQ(center.observerCount(), before);
    center.post(QRLPluginResetNotification, view);  // nothing left to call
}

TEST(QRLPlugin, ServicesGoThroughTheWebViewAndTheDelegateAndDisposeClearsTheLinks) {
    auto view = std::make_shared<EchoWebView>();
    auto delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    auto plugin = makePlugin(view);
    plugin->setCommandDelegate(delegate);

    EXPECT_EQ(plugin->writeJavascript("1+1"), "value of 1+1");
    const auto ok = QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "done");
    // The return value is empty because the script goes to the recording delegate; only
    // writeJavascript brings a value back from the page.
    EXPECT_EQ(plugin->success(*ok, "Cb1"), "");
    EXPECT_EQ(plugin->error(*ok, "Cb2"), "");
    ASSERT_EQ(delegate->scripts().size(), 2u);
    EXPECT_EQ(delegate->scripts()[0], ok->toSuccessCallbackString("Cb1"));
    EXPECT_EQ(delegate->scripts()[1], ok->toErrorCallbackString("Cb2"));

    plugin->setHasPendingOperation(true);
    EXPECT_TRUE(plugin->hasPendingOperation());
    plugin->dispose();
    EXPECT_FALSE(plugin->webView());
    EXPECT_FALSE(plugin->commandDelegate());
    EXPECT_EQ(plugin->writeJavascript("2"), "");  // no web view: nothing, no crash
    // After dispose the answer is dropped: the delegate, still held by this test, keeps its two
    // scripts.
    plugin->success(*ok, "Cb3");
    EXPECT_EQ(delegate->scripts().size(), 2u);
}

TEST(QRLPlugin, LinksAreWeak) {
    auto plugin = makePlugin(std::make_shared<EchoWebView>());  // nobody else holds the web view
    EXPECT_FALSE(plugin->webView());
    EXPECT_EQ(plugin->writeJavascript("x"), "");
}

}  // namespace
