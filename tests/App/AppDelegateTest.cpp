/*
 * Checks AppDelegate without a display or an event loop by calling its methods directly and
 * reading what reached the recording doubles. The fixture installs a recording engine before a
 * test makes the delegate, because the constructor already configures cookies and caches through
 * the shared engine. Launching then asks the application double for a window and the engine double
 * for a web view, and both doubles keep the object they made for comparison. Events meant for
 * plugins are followed through the shared notification center, where listen turns each posted
 * object into text. TearDown clears the process-wide engine, user agent and cache so that one test
 * does not affect the next.
 */
#include "App/AppDelegate.h"

#include <gtest/gtest.h>

#include "App/MainCommandDelegate.h"
#include "App/MainCommandQueue.h"
#include "App/MainViewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/Window.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "support/RecordingWebView.h"
#include "support/TestBundle.h"

namespace {

using testing_support::RecordingWebView;

// Stands in for the web engine: it answers with a fixed user agent and records the cookie policy,
// the cache purges and the last web view made.
class RecordingEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override { return "Engine/1.0"; }
    std::shared_ptr<Platform::WebView> createWebView() override {
        // Kept with its concrete type, so tests can read the recorded requests and background
        // without a cast. A second call would replace it.
        made = std::make_shared<RecordingWebView>();
        return made;
    }
    void setCookieAcceptPolicy(CookieAcceptPolicy p) override { policy = p; }
    void removeAllCachedResponses() override { ++purges; }

    // Empty until a policy is set, which tells "never set" apart from any real policy.
    std::optional<CookieAcceptPolicy> policy;
    int purges = 0;
    std::shared_ptr<RecordingWebView> made;
};

// Keeps what the delegate hands to the window. Width and height start at 0, so a width above 0
// after launch shows that a default size was set.
class RecordingWindow : public Platform::Window {
  public:
    void setContentWebView(const std::shared_ptr<Platform::WebView>& webView) override {
        content = webView;
    }
    void setTitle(const std::string& t) override { title = t; }
    int width() const override { return w; }
    int height() const override { return h; }
    void setDefaultSize(int width, int height) override { w = width, h = height; }
    void makeKeyAndVisible() override { visible = true; }
    bool isVisible() const override { return visible; }

    std::shared_ptr<Platform::WebView> content;
    std::string title;
    int w = 0, h = 0;
    bool visible = false;
};

// An application that is active at all times and whose run returns 0 at once without calling the
// delegate. Tests therefore call the delegate's launch and event methods themselves.
class WindowApplication : public Platform::Application {
  public:
    int run(std::shared_ptr<Platform::ApplicationDelegate>) override { return 0; }
    void terminate() override {}
    Platform::ApplicationState applicationState() const override {
        return Platform::ApplicationState::active;
    }
    std::shared_ptr<Platform::Window> makeWindow() override {
        // Stays null until the delegate asks for a window, so a test can tell whether launching
        // made one.
        window = std::make_shared<RecordingWindow>();
        return window;
    }
    bool openURL(const std::string&) override { return false; }
    bool canOpenURL(const std::string&) override { return false; }
    std::shared_ptr<RecordingWindow> window;
};

// Builds a small bundle and installs the recording engine for each test.
class AppDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QRLUserAgentUtil::resetForTesting();
        // Must come before any AppDelegate is made, since its constructor already sets the cookie
        // policy on the installed engine.
        Platform::WebEngine::install(engine_);
        bundle_.writePage("index.html", "<p>start</p>");
        bundle_.writeConfig("");
        bundle_.writeInfoPlist(
            {{"CFBundleIdentifier", "org.quorvel.test"}, {"CFBundleDisplayName", "Test App"}});
        observer_ = std::make_shared<int>();
    }
    void TearDown() override {
        // The engine, the user agent and the URL cache are shared by the whole process and would
        // otherwise carry over into later tests.
        Platform::WebEngine::install(nullptr);
        Platform::WebEngine::setUserAgent(std::nullopt);
        Platform::URLCache::setSharedURLCache(nullptr);
        QRLUserAgentUtil::resetForTesting();
    }

    /// The objects posted under `name` from now on, by their text.
    std::vector<std::string>& listen(const char* name) {
        // The reference returned stays valid while further names are added, because a std::map
        // does not move its elements on insertion. The handler below writes through the same
        // reference.
        auto& seen = posted_[name];
        Platform::NotificationCenter::defaultCenter().addObserver(
            observer_, name, nullptr, [&seen](const Platform::Notification& n) {
                // The posted object's type is not known beforehand, so the types are tried in turn
                // and the first match gives the text. An object of another type, or none, is
                // recorded as "(other)", so the count of posts stays right.
                if (auto url = n.objectAs<Platform::URL>())
                    seen.push_back(url->absoluteString());
                else if (auto text = n.objectAs<std::string>())
                    seen.push_back(*text);
                else if (auto error = n.objectAs<Platform::PlatformError>())
                    seen.push_back(error->description());
                else if (auto value = n.objectAs<QRLValue>())
                    seen.push_back(value->dump());
                else
                    seen.push_back("(other)");
            });
        return seen;
    }

    // No test in this fixture advances the queue, so what they check has to happen within the
    // direct calls.
    Platform::Testing::ScopedManualMainQueue queue_;
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<RecordingEngine> engine_ = std::make_shared<RecordingEngine>();
    std::shared_ptr<int> observer_;
    // Keyed by notification name; each entry is one list in order of posting.
    std::map<std::string, std::vector<std::string>> posted_;
};

TEST_F(AppDelegateTest, MakingItSetsUpCookiesTheURLCacheAndTheUserAgentStore) {
    // Construction alone does the setup checked here; the application has not launched.
    AppDelegate delegate;
    EXPECT_EQ(engine_->policy, Platform::WebEngine::CookieAcceptPolicy::always);
    const auto cache = Platform::URLCache::sharedURLCache();
    ASSERT_TRUE(cache);
    // 8388608 is 8 * 1024 * 1024 bytes, and the disk capacity below is four times that, 32 * 1024
    // * 1024.
    EXPECT_EQ(cache->memoryCapacity(), 8388608u);
    EXPECT_EQ(cache->diskCapacity(), 33554432u);
    EXPECT_EQ(cache->diskDirectory(), sandbox_.sandbox().cachesDirectory() + "/nsurlcache");

    // The default user agent is kept in the application's settings store.
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), "Engine/1.0");
    // Read from the settings store directly, so the value is shown to be stored there and not only
    // returned by the call above.
    EXPECT_EQ(Platform::UserDefaults::standardUserDefaults()->stringForKey("Quorvel-User-Agent"),
              "Engine/1.0");

    WindowApplication application;
    // A memory warning must reach the engine as exactly one purge.
    delegate.applicationDidReceiveMemoryWarning(application);
    EXPECT_EQ(engine_->purges, 1);
}

TEST_F(AppDelegateTest, LaunchShowsTheWindowWithTheControllersWebView) {
    AppDelegate delegate;
    WindowApplication application;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching(application));
    // An assertion and not an expectation, because the lines below dereference the window.
    ASSERT_TRUE(application.window);
    const auto controller = delegate.viewController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->isViewLoaded());
    // Window, controller and engine must all hold the same web view object; a second view made
    // along the way would fail here or on the next line.
    EXPECT_EQ(application.window->content, controller->webView());
    EXPECT_EQ(controller->webView(), engine_->made);
    EXPECT_TRUE(application.window->visible);
    // The title is the CFBundleDisplayName that SetUp wrote to Info.plist.
    EXPECT_EQ(application.window->title, "Test App");
    EXPECT_GT(application.window->w, 0);
    // The start page was requested, and the application's own bridge objects serve the page.
    EXPECT_EQ(engine_->made->requests.size(), 1u);
    // The casts succeed only for the application's own subclasses, so plain library objects in
    // their place would fail.
    EXPECT_TRUE(std::dynamic_pointer_cast<MainCommandQueue>(controller->commandQueue()));
    EXPECT_TRUE(std::dynamic_pointer_cast<MainCommandDelegate>(controller->commandDelegate()));
    EXPECT_EQ(delegate.applicationSupportedInterfaceOrientationsForWindow(application,
                                                                          application.window.get()),
              30u);

    // Every loaded page gets a black background behind it.
    controller->webViewDidFinishLoad(*engine_->made);
    // The finished load is reported by hand in the line above, and the recording view keeps the
    // colour it was given.
    EXPECT_EQ(engine_->made->background, (std::vector<double>{0, 0, 0, 1}));
}

TEST_F(AppDelegateTest, URLsTokensAndNotificationsArePostedForThePlugins) {
    AppDelegate delegate;
    WindowApplication application;
    // The listeners are added before any delegate call, as they see only what is posted from then
    // on.
    auto& urls = listen(QRLPluginHandleOpenURLNotification);
    auto& tokens = listen(QRLRemoteNotification);
    auto& errors = listen(QRLRemoteNotificationError);
    auto& local = listen(QRLLocalNotification);

    // Without a URL the delegate answers false and posts nothing; with one it answers true and
    // posts the URL.
    EXPECT_FALSE(delegate.applicationOpenURL(application, std::nullopt));
    EXPECT_TRUE(urls.empty());
    EXPECT_TRUE(delegate.applicationOpenURL(
        application, Platform::URL::URLWithString("quorvel-demo://open?x=1")));
    EXPECT_EQ(urls, std::vector<std::string>{"quorvel-demo://open?x=1"});

    // Nine bytes become eighteen lower-case hex digits without separators. The last byte, 0x0f,
    // shows that a leading zero is kept: it must give "0f" and not "f".
    delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        application, QRLData{0x12, 0xab, 0x34, 0xcd, 0x56, 0xef, 0x78, 0x90, 0x0f});
    EXPECT_EQ(tokens, std::vector<std::string>{"12ab34cd56ef78900f"});

    delegate.applicationDidFailToRegisterForRemoteNotificationsWithError(
        application, Platform::PlatformError("QRLPushDomain", 3, "no push service"));
    EXPECT_EQ(errors.size(), 1u);
    // The notification is posted as a JSON value, so its recorded text is the compact dump.
    delegate.applicationDidReceiveLocalNotification(application, {{"alertBody", "hello"}});
    EXPECT_EQ(local, std::vector<std::string>{R"({"alertBody":"hello"})"});
}

}  // namespace
