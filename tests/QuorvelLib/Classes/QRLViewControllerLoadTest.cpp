// The controller's view load against a recording web view: preferences, the start page, the
// error page, page events and the user-agent lock.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/RecordingWebView.h"
#include "support/TestBundle.h"

namespace {

using Platform::Testing::LogCapture;
using testing_support::RecordingWebView;

// Drives a controller's view load with a recording web view in place of an engine, and checks the
// requests, settings, log lines and notifications that come out. A test writes config and pages
// into a bundle, loads a controller through load(), then plays the web view's part by calling the
// delegate methods itself. The user-agent lock and the engine's user agent are process-wide, so
// the controllers of a test compete for them and both are put back afterwards. Ownership is shared
// with controllers_, so a test that needs a controller destroyed must drop that entry as well as
// its own pointer.
class ControllerLoadTest : public ::testing::Test {
  protected:
    void SetUp() override { QRLUserAgentUtil::resetForTesting(); }
    void TearDown() override {
        // Controllers go first: one that holds the lock hands it on as it is destroyed, and the
        // next holder sets the process-wide user agent again. Clearing the agent before this would
        // let such a value reach the next test.
        controllers_.clear();
        Platform::WebEngine::setUserAgent(std::nullopt);
        QRLUserAgentUtil::resetForTesting();
    }

    /// A controller of a bundle with `configBody`, its view loaded into `webView`.
    std::shared_ptr<QRLViewController> load(const std::string& configBody,
                                            std::shared_ptr<RecordingWebView> webView = nullptr) {
        // The config is written first, and the agent base and web view are set before the load,
        // because the load uses them at once: with the lock free, the start page is already
        // requested when this returns.
        bundle_.writeConfig(configBody);
        auto controller = QRLViewController::create<>();
        controller->setBaseUserAgent("TestAgent/1.0");
        // Calls that give no view share the fixture's own, so their requests and settings collect
        // in one recording.
        controller->setWebView(webView ? webView : webView_);
        controller->loadViewIfNeeded();
        // Keeps the controller alive for callers that drop the result, as in load("", next).
        controllers_.push_back(controller);
        return controller;
    }

    // Joins the text as it stands, without percent-encoding, so the page name must not need any.
    std::string fileURL(const std::string& page) const {
        return "file://" + bundle_.wwwPath() + "/" + page;
    }

    // Members are built top down and destroyed bottom up: the queue, the sandbox and the bundle
    // exist before a controller is made and outlast the last one.
    Platform::Testing::ScopedManualMainQueue queue_;
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<RecordingWebView> webView_ = std::make_shared<RecordingWebView>();
    std::vector<std::shared_ptr<QRLViewController>> controllers_;
};

// --- Preferences ------------------------------------------------------------------------------
struct PreferenceCase {
    const char* name;
    const char* preferences;
    QRLValue applied;  // only the settings the case checks
    // This and the rate are compared in every case, including those whose applied is empty.
    bool bounces;
    double decelerationRate;
};

// Cuts at each ';' and then at the first '=' of the pair. A pair needs its '=': without one, eq +
// 1 wraps to 0 and the whole pair becomes both name and value. Nothing is escaped for XML, so
// quotes, '&' and '<' must stay out of the input.
std::string preferenceElements(const std::string& pairs) {
    // "Name=value;Name=value" as <preference> elements.
    std::string xml;
    std::size_t start = 0;
    // Empty text gives no elements, and a trailing ';' adds none, as start then equals the size.
    // For "GapBetweenPages=10;PageLength=12.5" the first round has end 18 and eq 15, and the
    // second starts at 19.
    while (start < pairs.size()) {
        const auto end = pairs.find(';', start);
        const std::string pair =
            pairs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto eq = pair.find('=');
        xml += "<preference name=\"" + pair.substr(0, eq) + "\" value=\"" + pair.substr(eq + 1) +
               "\"/>";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return xml;
}

constexpr double kNormal = Platform::ScrollView::kDecelerationRateNormal;
constexpr double kFast = Platform::ScrollView::kDecelerationRateFast;

// Config text has to arrive typed: "12.5" as a number, Column as 1, TopToBottom as 2. In the
// overscroll case the two preferences contradict each other: DisallowOverscroll=false keeps the
// bounce on, and UIWebViewBounce=false no longer counts.
TEST_F(ControllerLoadTest, PreferencesReachTheWebViewAsTheirTableSays) {
    const std::vector<PreferenceCase> cases = {
        {"no preferences",
         "",
         {{"scalesPageToFit", false},
          {"keyboardDisplayRequiresUserAction", true},
          {"suppressesIncrementalRendering", false},
          {"gapBetweenPages", 0.0},
          {"pageLength", 0.0},
          {"paginationBreakingMode", 0},
          {"paginationMode", 0}},
         true,
         kNormal},
        {"every preference set",
         "EnableViewportScale=true;AllowInlineMediaPlayback=true;MediaPlaybackRequiresUserAction="
         "false;"
         "KeyboardDisplayRequiresUserAction=false;SuppressesIncrementalRendering=true;"
         "GapBetweenPages=10;"
         "PageLength=12.5;PaginationBreakingMode=Column;PaginationMode=TopToBottom;"
         "UIWebViewDecelerationSpeed=fast",
         {{"scalesPageToFit", true},
          {"allowsInlineMediaPlayback", true},
          {"mediaPlaybackRequiresUserAction", false},
          {"keyboardDisplayRequiresUserAction", false},
          {"suppressesIncrementalRendering", true},
          {"gapBetweenPages", 10.0},
          {"pageLength", 12.5},
          {"paginationBreakingMode", 1},
          {"paginationMode", 2}},
         true,
         kFast},
        {"the first overscroll preference present decides",
         "DisallowOverscroll=false;UIWebViewBounce=false",
         {},
         true,
         kNormal},
        {"bounce off by UIWebViewBounce", "UIWebViewBounce=false", {}, false, kNormal},
        {"bounce off by DisallowOverscroll", "DisallowOverscroll=true", {}, false, kNormal},
        {"the word fast is compared exactly; unknown modes give 0",
         "UIWebViewDecelerationSpeed=FAST;PaginationMode=sideways;PaginationBreakingMode=row",
         {{"paginationMode", 0}, {"paginationBreakingMode", 0}},
         true,
         kNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recording for each case; a setting left from the case before could satisfy a
        // comparison or break the checks for untouched settings.
        auto webView = std::make_shared<RecordingWebView>();
        load(preferenceElements(c.preferences), webView);
        // A setting that was never applied reads as the default QRLValue(), which differs from the
        // expected values, so an omission fails here too.
        for (const auto& [name, value] : c.applied.items())
            EXPECT_EQ(webView->applied.value(name, QRLValue()), value) << name;
        if (std::string(c.preferences).empty()) {
            // Untouched unless asked: inline playback stays off, media keeps needing a user action.
            EXPECT_FALSE(webView->applied.contains("allowsInlineMediaPlayback"));
            EXPECT_FALSE(webView->applied.contains("mediaPlaybackRequiresUserAction"));
        }
        EXPECT_EQ(webView->scroll.bounces(), c.bounces);
        EXPECT_EQ(webView->scroll.decelerationRate(), c.decelerationRate);
        // The same order as in TearDown: the controller goes while the lock state it may hold
        // still exists, and the next case starts with a free lock.
        controllers_.clear();
        QRLUserAgentUtil::resetForTesting();
    }
}

// Without the preference the default is written into the settings, so a later reader finds the
// type in effect and not a gap. The two spellings of the key show that the lookup ignores case.
TEST_F(ControllerLoadTest, BackupTypeIsStoredBackAsText) {
    EXPECT_EQ(load("")->settingForKey("BackupWebStorage"), QRLValue("cloud"));
    // Destroys the first controller, whose only owner is this vector, before the second config is
    // loaded into the same web view.
    controllers_.clear();
    EXPECT_EQ(load("<preference name='BackupWebStorage' value='local'/>")
                  ->settingForKey("backupwebstorage"),
              QRLValue("local"));
}

// --- Start page ---------------------------------------------------------------------------------
TEST_F(ControllerLoadTest, StartPageIsLoadedUnderTheLockWithItsQueryAndFragment) {
    // The page must be on disk before the load, since a start page that is not found takes the
    // error path.
    bundle_.writePage("index.html", "<p>start</p>");
    // The file is found although the name carries a query and a fragment: they are left out of the
    // lookup and put back on the requested URL.
    auto controller = load("<content src='index.html?mode=demo#top'/>");
    ASSERT_EQ(webView_->requests.size(), 1u);
    EXPECT_EQ(webView_->requests[0].URL(), fileURL("index.html") + "?mode=demo#top");
    EXPECT_EQ(webView_->requests[0].timeoutInterval(), 20.0);
    EXPECT_EQ(webView_->requests[0].cachePolicy(),
              Platform::URLRequest::CachePolicy::useProtocolCachePolicy);
    // A token of 0 means that no lock is held. Nobody else is waiting here, so the lock was
    // granted during the load itself.
    EXPECT_NE(controller->userAgentLockToken(), 0);
    // The process-wide user agent is this controller's while its page loads.
    EXPECT_EQ(Platform::WebEngine::userAgent(), controller->userAgent());
    // A page loaded from a URL needs no one-time pass; that is for inline text.
    EXPECT_FALSE(controller->loadFromString());
}

TEST_F(ControllerLoadTest, StartURLsOutsideTheBundleAreTakenAsTheyAre) {
    // No page is written for this test: a start page with a scheme of its own is requested without
    // a lookup in the bundle.
    auto controller = load("<content src='https://example.org/app/start.html?x=1'/>");
    EXPECT_EQ(webView_->loadedURLs(),
              std::vector<std::string>{"https://example.org/app/start.html?x=1"});

    // The folder can be the remote part as well: a relative page is then appended to it after a
    // slash, again without a file being needed.
    controller->setStartPage("index.html");
    controller->setWwwFolderName("https://example.org/app");
    EXPECT_EQ(controller->appUrl()->absoluteString(), "https://example.org/app/index.html");
}

TEST_F(ControllerLoadTest, MissingStartPageShowsTheInlineTextWhichPassesTheDecisionOnce) {
    // In place before the load, because the message is logged while the view loads.
    LogCapture log;
    auto controller = load("<content src='missing.html'/>");
    // The message names the page by folder and file, not by its full path on disk.
    const std::string message = "ERROR: Start Page at 'www/missing.html' was not found.";
    EXPECT_EQ(log.count(message), 1u);
    EXPECT_TRUE(webView_->requests.empty());
    EXPECT_EQ(webView_->htmlLoads,
              std::vector<std::string>{"<html><body> " + message + " </body></html>"});

    // The inline text loads as about:blank, which only the pass lets through, once.
    const Platform::URLRequest blank("about:blank");
    // Asking for the pass does not spend it; the decision below does, and the same request is
    // refused the second time.
    EXPECT_TRUE(controller->loadFromString());
    EXPECT_TRUE(controller->webViewShouldStartLoadWithRequest(*webView_, blank,
                                                              Platform::NavigationType::other));
    EXPECT_FALSE(controller->loadFromString());
    EXPECT_FALSE(controller->webViewShouldStartLoadWithRequest(*webView_, blank,
                                                               Platform::NavigationType::other));
}

TEST_F(ControllerLoadTest, MissingStartPageLoadsTheErrorFileAndLeavesNoPassBehind) {
    // With this file present and ErrorUrl naming it, the message travels in a query instead of
    // becoming inline text.
    bundle_.writePage("error.html", "<p>error</p>");
    LogCapture log;
    auto controller =
        load("<content src='missing.html'/><preference name='ErrorUrl' value='error.html'/>");
    // Spaces become %20, while the colon, the quotes and the slash of the message stay as they
    // are.
    const std::string target =
        fileURL("error.html") +
        "?error=ERROR:%20Start%20Page%20at%20'www/missing.html'%20was%20not%20found.";
    EXPECT_EQ(webView_->loadedURLs(), std::vector<std::string>{target});
    EXPECT_TRUE(webView_->htmlLoads.empty());
    EXPECT_EQ(log.count(target), 1u);

    // The error file passes as a file; the next navigation is the whitelist's to decide.
    EXPECT_FALSE(controller->loadFromString());
    EXPECT_TRUE(controller->webViewShouldStartLoadWithRequest(
        *webView_, Platform::URLRequest(target), Platform::NavigationType::other));
    // Forgets the lines of the load, so the refusal below is judged by its own line.
    log.clear();
    EXPECT_FALSE(controller->webViewShouldStartLoadWithRequest(
        *webView_, Platform::URLRequest("https://blocked.example/"),
        Platform::NavigationType::linkClicked));
    EXPECT_TRUE(log.contains("https://blocked.example/"));
}

TEST_F(ControllerLoadTest, ErrorPageIsOnlyForLoadsThatFailedOnTheirOwn) {
    bundle_.writePage("index.html", "<p>start</p>");
    bundle_.writePage("error.html", "<p>error</p>");
    const std::string errorPage = fileURL("error.html");
    struct Case {
        const char* name;
        Platform::PlatformError error;
        bool loadsErrorPage;
    };
    // Each row is told apart by another part of the error: the code for a cancelled load, the
    // domain for an abandoned start, the failing URL for the error page. That URL is recognised
    // despite its query; otherwise a broken error page would go on loading itself.
    const std::vector<Case> cases = {
        {"a failed load", Platform::PlatformError("NSURLErrorDomain", -1004, "Could not connect"),
         true},
        {"cancelled by a newer navigation",
         Platform::PlatformError("NSURLErrorDomain", -999, "cancelled"), false},
        {"abandoned while starting",
         Platform::PlatformError("QRLWebViewDelegate", 1,
                                 "QRLWebViewDelegate: Navigation started when state=1"),
         false},
        {"the error page itself",
         Platform::PlatformError("NSURLErrorDomain", -1100, "No such file", errorPage + "?error=x"),
         false},
    };
    auto controller = load("<preference name='ErrorUrl' value='error.html'/>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller and one recording serve all rows, so the start page's request and that of
        // the row before are dropped first.
        webView_->requests.clear();
        LogCapture log;
        controller->webViewDidFailLoadWithError(*webView_, c.error);
        EXPECT_EQ(log.count("Failed to load webpage with error: " + c.error.localizedDescription()),
                  1u);
        // Each failure gives the lock up, shown or not, or waiting controllers would never load.
        // It stays 0 after the first row too, so the error page is requested without taking the
        // lock again.
        EXPECT_EQ(controller->userAgentLockToken(), 0);
        if (c.loadsErrorPage) {
            EXPECT_EQ(
                webView_->loadedURLs(),
                std::vector<std::string>{errorPage + "?error=Failed%20to%20load%20webpage%20with%20"
                                                     "error:%20Could%20not%20connect"});
        } else {
            EXPECT_TRUE(webView_->requests.empty());
        }
    }
}

TEST_F(ControllerLoadTest, ErrorMessageReachesTheErrorPageWhole) {
    // Characters that would end or change a query value are escaped.
    bundle_.writePage("error.html", "<p>error</p>");
    LogCapture log;
    // The parser turns &amp; into '&', so the page is a&b=c+d#e.html, which does not exist. Left
    // bare in the query, the '&' would end the message after "www/a", the '+' could be read as a
    // space and the '#' would start a fragment.
    auto controller =
        load("<content src='a&amp;b=c+d#e.html'/><preference name='ErrorUrl' value='error.html'/>");
    ASSERT_EQ(webView_->requests.size(), 1u);
    EXPECT_EQ(webView_->requests[0].URL(),
              fileURL("error.html") +
                  "?error=ERROR:%20Start%20Page%20at%20'www/a%26b%3Dc%2Bd%23e.html'%20"
                  "was%20not%20found.");
}

// --- Page events --------------------------------------------------------------------------------
TEST_F(ControllerLoadTest, PageEventsResetPluginsReleaseTheLockAndAnnounceTheLoad) {
    bundle_.writePage("index.html", "<p>start</p>");
    auto controller = load("");
    std::vector<std::string> posted;
    // Declared after posted and so destroyed before it, as the handlers write to posted by
    // reference.
    auto observer = std::make_shared<int>();
    auto& center = Platform::NotificationCenter::defaultCenter();
    for (const char* name : {QRLPluginResetNotification, QRLPageDidLoadNotification}) {
        // Naming webView_ as the object limits the handler to notifications about this view.
        center.addObserver(observer, name, webView_, [&posted](const Platform::Notification& n) {
            posted.push_back(n.name());
        });
    }

    // Starts after the load, because the checks compare the complete list of lines and the load's
    // own would break them.
    LogCapture log;
    controller->webViewDidStartLoad(*webView_);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Resetting plugins due to page load."});
    EXPECT_NE(controller->userAgentLockToken(), 0);  // held until the page has loaded

    log.clear();
    // The finish line quotes the web view's current request, so the test has to put one there
    // first.
    webView_->current = Platform::URLRequest(fileURL("index.html"));
    controller->webViewDidFinishLoad(*webView_);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Finished load of: " + fileURL("index.html")});
    EXPECT_EQ(controller->userAgentLockToken(), 0);
    EXPECT_EQ(posted,
              (std::vector<std::string>{QRLPluginResetNotification, QRLPageDidLoadNotification}));

    // A second finish (or a failure) after the release does nothing to the lock.
    controller->webViewDidFinishLoad(*webView_);
    EXPECT_EQ(controller->userAgentLockToken(), 0);
}

TEST_F(ControllerLoadTest, ControllersTakeTurnsWithTheUserAgent) {
    bundle_.writePage("index.html", "<p>start</p>");
    auto firstView = std::make_shared<RecordingWebView>();
    auto secondView = std::make_shared<RecordingWebView>();
    // The first load takes the free lock. The second controller has the same start page, but its
    // request is held back until the lock is passed on.
    auto first = load("", firstView);
    auto second = load("", secondView);
    ASSERT_EQ(firstView->requests.size(), 1u);
    EXPECT_TRUE(secondView->requests.empty());  // waits for the lock
    EXPECT_NE(first->userAgent(), second->userAgent());
    EXPECT_EQ(Platform::WebEngine::userAgent(), first->userAgent());

    LogCapture log;
    // The release hands the lock over within this call: when it returns, the second request has
    // been made and the process-wide agent has changed.
    first->webViewDidFinishLoad(*firstView);
    EXPECT_EQ(secondView->requests.size(), 1u);
    EXPECT_EQ(Platform::WebEngine::userAgent(), second->userAgent());
    // Tokens are numbered anew after the reset in SetUp, so the second grant is number 2.
    EXPECT_TRUE(log.contains("Gave lock 2"));

    // A controller that goes away while it holds the lock hands it on.
    auto thirdView = std::make_shared<RecordingWebView>();
    auto third = load("", thirdView);
    EXPECT_TRUE(thirdView->requests.empty());
    // Index 1 is second, between first and third. The local pointer is the other owner, so the
    // destructor runs at the reset that follows.
    controllers_.erase(controllers_.begin() + 1);
    second.reset();
    EXPECT_EQ(thirdView->requests.size(), 1u);
    EXPECT_EQ(Platform::WebEngine::userAgent(), third->userAgent());
}

// The number in parentheses is what keeps the agents of two controllers with the same base apart.
TEST_F(ControllerLoadTest, UserAgentIsTheBaseAndTheControllerNumber) {
    auto controller = load("");
    EXPECT_EQ(controller->userAgent(),
              "TestAgent/1.0 (" + std::to_string(controller->identityNumber()) + ")");
    // Made once: a later base does not change it.
    controller->setBaseUserAgent("Other/2.0");
    // rfind from position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(controller->userAgent().rfind("TestAgent/1.0 (", 0), 0u);
}

TEST_F(ControllerLoadTest, DestructionTakesTheTrackerOffTheWebViewAndDisposesPlugins) {
    bundle_.writePage("index.html", "<p>start</p>");
    auto controller = load("");
    EXPECT_TRUE(webView_->delegate());
    // A share of the plugin, so that it outlives the controller and can still be asked what it
    // points to.
    const auto plugin = controller->pluginObjects()->at("QRLHandleOpenURL");
    EXPECT_EQ(plugin->viewController(), controller);
    // Both owners have to go, this vector and the local pointer, before the destructor runs.
    controllers_.clear();
    controller.reset();
    EXPECT_FALSE(webView_->delegate());
    EXPECT_FALSE(plugin->viewController());
    EXPECT_FALSE(plugin->webView());
    // The lock went with the controller: the next one gets it at once.
    auto next = std::make_shared<RecordingWebView>();
    load("", next);
    EXPECT_EQ(next->requests.size(), 1u);
}

}  // namespace
