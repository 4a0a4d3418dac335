#include "Plugins/in-app-browser/QRLInAppBrowser.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/MemoryCookieStore.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/RecordingApplication.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "support/PluginHarness.h"
#include "support/RecordingWebView.h"
#include "support/TestPluginHost.h"

namespace {

using Platform::Testing::LogCapture;
using testing_support::PluginHarness;
using testing_support::RecordedResult;
using testing_support::RecordingWebView;
using Status = QRLResultStatus;

// The two agents differ so that a recorded load shows whether it ran under the engine's agent or
// the main view's.
constexpr char kEngineAgent[] = "Mozilla/5.0 (engine)";
constexpr char kMainAgent[] = "Mozilla/5.0 (quorvel test) 7";

/// A web view that also remembers the process-wide user agent each load started with.
class BrowserWebView : public RecordingWebView {
  public:
    // The agent has to be read during the load. The plugin puts the main view's agent back
    // afterwards, so a later look at the process-wide value would no longer show what this load
    // used.
    void loadRequest(const Platform::URLRequest& request) override {
        RecordingWebView::loadRequest(request);
        agents.push_back(Platform::WebEngine::userAgent().value_or("(engine's)"));
    }
    // Only counts the calls, so a test can tell that a refused navigation also stopped the page.
    void stopLoading() override { ++stops; }
    std::vector<std::string> agents;
    int stops = 0;
};

/// Makes the browser screens' web views and keeps them for the test.
class BrowserEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override { return kEngineAgent; }
    std::shared_ptr<Platform::WebView> createWebView() override {
        auto view = std::make_shared<BrowserWebView>();
        // The engine keeps a shared reference, so a test can still inspect a view after its screen
        // has closed.
        created.push_back(view);
        return view;
    }
    std::vector<std::shared_ptr<BrowserWebView>> created;
};

// Joins the plugin to recording services and gives the tests short helpers for commands and page
// events. Since the members are built in declaration order, each service object stands before the
// slot that is given it, and the plugin stands before its harness.
class InAppBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QRLUserAgentUtil::resetForTesting();
        mainWebView->current = Platform::URLRequest("file:///app/www/pages/index.html");
        host->webViewValue = mainWebView;
        plugin->setWebView(mainWebView);
        plugin->setViewController(host);
        harness.delegate().userAgentText = kMainAgent;
    }
    void TearDown() override {
        // The screen gives its lock token back before the lock is reset for the next test.
        if (plugin->inAppBrowserViewController()) plugin->onReset();
        // Closing may leave work on the queue, which has to run while the plugin and the host
        // still exist.
        queue->runUntilIdle();
        QRLUserAgentUtil::resetForTesting();
        // A finished load leaves the main view's agent set for the whole process, so the override
        // is removed here.
        Platform::WebEngine::setUserAgent(std::nullopt);
    }

    // The vector is this function's own copy, so moving its elements out does not touch the
    // caller's values.
    static QRLValue args(std::vector<QRLValue> values) {
        QRLValue array = QRLValue::array();
        for (auto& value : values) array.push_back(std::move(value));
        return array;
    }
    // Returns after the queue is drained, so the presentation posted by the command has already
    // happened. Tests that need the state before that, or several commands in one turn, call
    // harness.start directly.
    void open(const std::string& callbackId, const std::string& url, const std::string& target,
              const std::string& options = "") {
        harness.start("open", callbackId, args({url, target, options}));
        queue->runUntilIdle();
    }
    // Keeps the order in which the answers arrived and returns copies, so a list taken earlier
    // does not grow with later commands.
    std::vector<RecordedResult> resultsFor(const std::string& callbackId) const {
        std::vector<RecordedResult> found;
        for (const auto& r : harness.delegate().results())
            if (r.callbackId == callbackId) found.push_back(r);
        return found;
    }
    // Null before the first browser screen and again after a close, which the tests use to tell
    // whether one is open.
    std::shared_ptr<QRLInAppBrowserViewController> screen() const {
        return plugin->inAppBrowserViewController();
    }
    // The most recently created web view. At least one must exist, since back() on an empty vector
    // is undefined; call it only after an open that makes a screen.
    BrowserWebView& page() const { return *engine->created.back(); }
    /// The main frame of the screen's page starts loading `url`, as the engine reports it.
    void startPage(const std::string& url) {
        auto delegate = page().delegate();
        // A fatal assertion leaves only this helper, not the test that called it; the checks that
        // follow the call still run.
        ASSERT_TRUE(delegate);
        ASSERT_TRUE(delegate->webViewShouldStartLoadWithRequest(page(), Platform::URLRequest(url),
                                                                Platform::NavigationType::other));
        // The permission question comes first, then the main-frame notice carrying the URL, then
        // the plain start. The later events of the page rely on this sequence having been played.
        delegate->webViewWillStartMainFrameLoad(page(), Platform::URLRequest(url),
                                                Platform::NavigationType::other);
        delegate->webViewDidStartLoad(page());
    }
    /// The answer of the screen's page for a "vex-iab" URL: whether the load may go on.
    bool pageNavigates(const std::string& url) {
        // True lets the load go on; false means the plugin took the URL for itself.
        return page().delegate()->webViewShouldStartLoadWithRequest(
            page(), Platform::URLRequest(url), Platform::NavigationType::other);
    }
    std::size_t presented() const { return host->presenter->screens().size(); }

    // Declared first and therefore destroyed last, so the queue outlives the plugin and the
    // services whose work it may hold.
    Platform::Testing::ScopedManualMainQueue queue;
    std::shared_ptr<testing_support::TestPluginHost> host =
        std::make_shared<testing_support::TestPluginHost>();
    std::shared_ptr<BrowserEngine> engine = std::make_shared<BrowserEngine>();
    Platform::ScopedService<Platform::WebEngine> engineSlot{Platform::WebEngine::slot(), engine};
    std::shared_ptr<Platform::Testing::RecordingApplication> application =
        std::make_shared<Platform::Testing::RecordingApplication>();
    Platform::ScopedService<Platform::Application> applicationSlot{Platform::Application::slot(),
                                                                   application};
    std::shared_ptr<Platform::MemoryCookieStore> cookies =
        std::make_shared<Platform::MemoryCookieStore>();
    Platform::ScopedService<Platform::CookieStore> cookieSlot{Platform::CookieStore::slot(),
                                                              cookies};
    std::shared_ptr<RecordingWebView> mainWebView = std::make_shared<RecordingWebView>();
    std::shared_ptr<QRLInAppBrowser> plugin = std::make_shared<QRLInAppBrowser>();
    PluginHarness harness{plugin, "InAppBrowser"};
};

TEST_F(InAppBrowserTest, TargetsDecideWhereTheUrlOpens) {
    // The host is written here in a different case from the row that uses it, so the match has to
    // ignore case. That row also shows that the setting outweighs the target: "_blank" still goes
    // to the system.
    harness.delegate().setSettings({{"inappbrowsersystemhost", "Apps.Example.com"}});
    // For "_self" this answer picks the view: good.example stays in the main web view, while
    // evil.example goes to the browser screen.
    harness.delegate().whitelisted = [](const Platform::URL& url) {
        return url.absoluteString().find("good.example") != std::string::npos;
    };
    // The gopher scheme is left out, so the last step of the test finds no handler for it.
    application->handledSchemes = {"https", "mailto"};
    std::vector<std::shared_ptr<const Platform::URL>> handedToApp;
    auto& center = Platform::NotificationCenter::defaultCenter();
    auto subscriber = std::make_shared<int>();
    // Observing starts before the table runs, so the count at the end also covers its rows.
    center.addObserver(subscriber, QRLPluginHandleOpenURLNotification, nullptr,
                       [&](const Platform::Notification& n) {
                           handedToApp.push_back(n.objectAs<Platform::URL>());
                       });

    // A row names at most one destination. The relative URLs are not on the whitelist, so even
    // "_self" sends them to the browser screen, resolved against the main page's address.
    struct Case {
        const char* url;
        const char* target;
        const char* mainLoads;     // what the main web view loads, or ""
        const char* systemOpens;   // what the desktop is handed, or ""
        const char* browserLoads;  // what the browser screen loads, or ""
    } cases[] = {
        {"other.html?x=1", "_self", "", "", "file:///app/www/pages/other.html?x=1"},
        {"https://good.example/a", "_self", "https://good.example/a", "", ""},
        {"https://evil.example/", "_self", "", "", "https://evil.example/"},
        {"HTTPS://evil.example/", "_self", "", "", "HTTPS://evil.example/"},
        {"https://apps.example.COM/app/1", "_blank", "", "https://apps.example.COM/app/1", ""},
        {"https://good.example/b", "_system", "", "https://good.example/b", ""},
        {"../up.html", "_blank", "", "", "file:///app/www/up.html"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.target);
        // Both recorders accumulate, so they are emptied before each row for the comparisons to
        // see this row's effects alone.
        mainWebView->requests.clear();
        application->opened.clear();
        // A new id per row keeps the answers apart; with a shared id, front() would return the
        // first row's answer each time.
        const auto id = "InAppBrowser" + std::to_string(++n);
        open(id, c.url, c.target);
        const auto answers = resultsFor(id);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.front().status, int(Status::OK));
        EXPECT_FALSE(answers.front().message);
        // The callback stays open after the first answer because the page's later events go to the
        // same id.
        EXPECT_TRUE(answers.front().keepCallback);
        // Comparing the whole list also catches a load that should not have happened: an empty
        // expectation means the main view loaded nothing.
        EXPECT_EQ(mainWebView->loadedURLs(), *c.mainLoads ? std::vector<std::string>{c.mainLoads}
                                                          : std::vector<std::string>{});
        EXPECT_EQ(application->opened, *c.systemOpens ? std::vector<std::string>{c.systemOpens}
                                                      : std::vector<std::string>{});
        if (*c.browserLoads) {
            ASSERT_TRUE(screen());
            // The rows do not close the browser between them, so its list can hold earlier URLs;
            // the last entry belongs to this row.
            EXPECT_EQ(page().loadedURLs().back(), c.browserLoads);
        }
    }

    // No handler on the desktop: the application's own URL handling hears of it.
    open("InAppBrowser90", "gopher://hole.example/", "_system");
    // The last row of the table cleared this list and opened nothing on the system, so an empty
    // list here speaks for the gopher URL.
    EXPECT_TRUE(application->opened.empty());
    // Exactly one notification also proves that none of the table's rows fell through to this
    // path, whether handed to the system or loaded in a view.
    ASSERT_EQ(handedToApp.size(), 1u);
    EXPECT_EQ(handedToApp[0]->absoluteString(), "gopher://hole.example/");
}

TEST_F(InAppBrowserTest, BadUrlsAreRefusedAndOpenNothing) {
    struct Case {
        const char* what;
        QRLValue arguments;
        const char* message;
    } cases[] = {
        {"no URL", QRLValue::array(), "incorrect number of arguments"},
        {"a URL that is no text", QRLValue::array({42, "_blank"}), "incorrect number of arguments"},
        {"no URL at all", QRLValue::array({"has space", "_blank"}), "invalid URL"},
        {"empty", QRLValue::array({"", "_blank"}), "invalid URL"},
    };
    int n = 0;
    // The queue is not drained here, so a refusal has to be answered within the command itself.
    // With no answer at all, a default result is returned rather than reading front() of an empty
    // list.
    const auto firstAnswer = [&](const QRLValue& arguments) {
        const auto id = "InAppBrowser" + std::to_string(++n);
        harness.start("open", id, arguments);
        const auto answers = resultsFor(id);
        return answers.empty() ? RecordedResult{} : answers.front();
    };
    for (const auto& c : cases) {
        const auto r = firstAnswer(c.arguments);
        EXPECT_EQ(r.status, int(Status::ERROR)) << c.what;
        EXPECT_EQ(r.message, QRLValue(c.message)) << c.what;
        // Even a refusal leaves the callback open.
        EXPECT_TRUE(r.keepCallback) << c.what;
    }
    // A relative URL with no page behind it.
    mainWebView->current.reset();
    // A relative URL needs a base. With the main view's request gone, "page.html" cannot be
    // resolved and gets the same message as malformed text.
    EXPECT_EQ(firstAnswer(args({"page.html", "_blank"})).message, QRLValue("invalid URL"));
    EXPECT_FALSE(screen());
    // Checked once after all the refusals: no web view was made for any of them, not merely none
    // shown.
    EXPECT_TRUE(engine->created.empty());
}

TEST_F(InAppBrowserTest, EventsGoToTheLatestOpenAndExitEndsIt) {
    open("InAppBrowser1", "https://a.example/", "_blank",
         "location=no,toolbar=yes,closebuttoncaption=Fertig");
    EXPECT_EQ(presented(), 1u);
    EXPECT_EQ(screen()->closeButton()->text(), "Fertig");
    EXPECT_TRUE(screen()->addressLabel()->isHidden());
    // Zero is the value saved while the screen is up; after the exit it is back at -1, which marks
    // that nothing is saved.
    EXPECT_EQ(plugin->previousStatusBarStyle(), 0);

    startPage("https://a.example/");
    // A redirect counts as a new start, so a second "loadstart" is expected, and the events after
    // it carry the redirected URL rather than the one first asked for.
    page().delegate()->webViewDidRedirectMainFrameLoad(page(),
                                                       Platform::URLRequest("https://b.example/"));
    page().delegate()->webViewDidFinishLoad(page());
    // A later failure of the page (the tracker passes on one per page).
    screen()->webViewDidFailLoadWithError(
        page(), Platform::PlatformError("WebKitNetworkError", 39, "Could not connect"));

    const auto events = resultsFor("InAppBrowser1");
    // The five are the OK answer of the open at index 0, two starts, one stop and one error. The
    // size must hold before the entries are indexed.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].message, (QRLValue{{"type", "loadstart"}, {"url", "https://a.example/"}}));
    EXPECT_EQ(events[2].message, (QRLValue{{"type", "loadstart"}, {"url", "https://b.example/"}}));
    EXPECT_EQ(events[3].message, (QRLValue{{"type", "loadstop"}, {"url", "https://b.example/"}}));
    EXPECT_EQ(events[4].status, int(Status::ERROR));
    EXPECT_EQ(events[4].message, (QRLValue{{"type", "loaderror"},
                                           {"url", "https://b.example/"},
                                           {"code", 39},
                                           {"message", "Could not connect"}}));
    for (const auto& e : events) EXPECT_TRUE(e.keepCallback);
    EXPECT_EQ(screen()->addressLabel()->text(), "Load Error");

    // A second "open" reuses the screen; the first callback ends, events move on.
    const auto firstScreen = screen();
    open("InAppBrowser2", "https://c.example/", "_blank");
    EXPECT_EQ(screen(), firstScreen);
    const auto ended = resultsFor("InAppBrowser1");
    // The five events from before plus one closing answer. NO_RESULT without keepCallback releases
    // the first id without giving its listener another event.
    ASSERT_EQ(ended.size(), 6u);
    EXPECT_EQ(ended.back().status, int(Status::NO_RESULT));
    EXPECT_FALSE(ended.back().keepCallback);

    LogCapture log;
    harness.start("close", "InAppBrowser3");
    queue->runUntilIdle();
    // The first close has already removed the screen, so this one finds nothing to close and only
    // logs.
    harness.start("close", "InAppBrowser4");
    EXPECT_EQ(log.count("IAB.close() called but it was already closed."), 1u);
    EXPECT_TRUE(resultsFor("InAppBrowser3").empty());  // close answers nothing itself
    const auto second = resultsFor("InAppBrowser2");
    // The second id received its OK answer and then the exit event. The exit does not keep the
    // callback, so it is the last answer for that open.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second.back().message, (QRLValue{{"type", "exit"}}));
    EXPECT_FALSE(second.back().keepCallback);
    EXPECT_FALSE(screen());
    EXPECT_EQ(presented(), 0u);
    EXPECT_EQ(plugin->previousStatusBarStyle(), -1);

    // Nothing reaches the page once it has exited, even a load the old page still reports.
    const auto before = harness.delegate().results().size();
    // The closed screen may have let go of its web view. In that case the engine's own reference
    // supplies one, since the delegate call needs a view to pass.
    firstScreen->webViewDidFinishLoad(firstScreen->webView() ? *firstScreen->webView() : page());
    EXPECT_EQ(harness.delegate().results().size(), before);
}

TEST_F(InAppBrowserTest, ShowAndCloseInAnyOrder) {
    LogCapture log;
    // No browser has been opened yet, so there is nothing to show and the command only logs.
    harness.start("show", "InAppBrowser1");
    EXPECT_EQ(log.count("Tried to show IAB after it was closed."), 1u);

    open("InAppBrowser2", "https://a.example/", "_blank", "hidden=yes");
    EXPECT_EQ(presented(), 0u);
    // A hidden screen loads its page at once; only the presentation waits for "show".
    EXPECT_EQ(page().loadedURLs(), std::vector<std::string>{"https://a.example/"});
    harness.start("show", "InAppBrowser3");
    // Sent before the queue runs, so the second "show" has to be recognised from the first request
    // and not from a finished presentation.
    harness.start("show", "InAppBrowser4");
    EXPECT_EQ(log.count("Tried to show IAB while already shown"), 1u);
    queue->runUntilIdle();
    EXPECT_EQ(presented(), 1u);

    // onReset closes, once.
    plugin->onReset();
    queue->runUntilIdle();
    EXPECT_EQ(presented(), 0u);
    EXPECT_EQ(resultsFor("InAppBrowser2").back().message, (QRLValue{{"type", "exit"}}));

    // Show, close and a new hidden open in one turn: the closed screen never appears.
    open("InAppBrowser5", "https://b.example/", "_blank", "hidden=yes");
    harness.start("show", "InAppBrowser6");
    harness.start("close", "InAppBrowser7");
    // Sent through the harness because the open helper would drain the queue. The show, the close
    // and this open must all be waiting together for the case to arise.
    harness.start("open", "InAppBrowser8", args({"https://c.example/", "_blank", "hidden=yes"}));
    queue->runUntilIdle();
    // The show belonged to the screen that was closed, so it must present neither that one nor the
    // hidden screen that replaced it.
    EXPECT_EQ(presented(), 0u);
    ASSERT_TRUE(screen());
    // The screen found now is the one from the last open, so the earlier close must not have
    // marked it.
    EXPECT_FALSE(screen()->isClosed());
}

TEST_F(InAppBrowserTest, InjectionsUseTheTemplatesAndTheirOwnIdsOnly) {
    open("InAppBrowser1", "https://a.example/", "_blank");
    // The page script looks the frame up by its id and creates it only when it is missing, so
    // repeated injections share one hidden frame.
    const std::string bridge =
        "(function(d){_qrlIframeBridge=d.getElementById('_qrlIframeBridge');if(!_qrlIframeBridge) "
        "{var e = _qrlIframeBridge = d.createElement('iframe');e.id='_qrlIframeBridge'; "
        "e.style.display='none';d.body.appendChild(e);}})(document)";
    // With a usable id, script code is wrapped so that its value travels back as a JSON array in
    // the frame's address, while the other kinds report from onload. With "INVALID" there is
    // nobody to answer: code runs as given, and files and styles are added without an onload.
    struct Case {
        const char* action;
        const char* callbackId;
        const char* source;
        const char* script;
    } cases[] = {
        {"injectScriptCode", "InAppBrowser2", "document.title",
         "_qrlIframeBridge.src='vex-iab://InAppBrowser2/'+encodeURIComponent(JSON.stringify([eval("
         "\"document.title\")]));"},
        {"injectScriptCode", "INVALID", "a = \"%@ %d\"", "a = \"%@ %d\""},
        {"injectScriptFile", "InAppBrowser3", "https://x.example/s.js",
         "(function(d) { var c = d.createElement('script'); c.src = \"https://x.example/s.js\"; "
         "c.onload = function() { _qrlIframeBridge.src='vex-iab://InAppBrowser3'; }; "
         "d.body.appendChild(c); })(document)"},
        {"injectScriptFile", "INVALID", "s.js",
         "(function(d) { var c = d.createElement('script'); c.src = \"s.js\"; "
         "d.body.appendChild(c); })(document)"},
        {"injectStyleCode", "InAppBrowser4", "p { color: red }",
         "(function(d) { var c = d.createElement('style'); c.innerHTML = \"p { color: red }\"; "
         "c.onload = function() { _qrlIframeBridge.src='vex-iab://InAppBrowser4'; }; "
         "d.body.appendChild(c); })(document)"},
        {"injectStyleCode", "INVALID", "p{}",
         "(function(d) { var c = d.createElement('style'); c.innerHTML = \"p{}\"; "
         "d.body.appendChild(c); })(document)"},
        {"injectStyleFile", "InAppBrowser5", "a.css",
         "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
         "c.href = \"a.css\"; c.onload = function() { "
         "_qrlIframeBridge.src='vex-iab://InAppBrowser5'; "
         "}; d.body.appendChild(c); })(document)"},
        {"injectStyleFile", "INVALID", "a.css",
         "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
         "c.href = \"a.css\"; d.body.appendChild(c); })(document)"},
        // A crafted id never reaches the page, and a "%" in the source stays text.
        {"injectScriptFile", "x';alert(1);'%@", "%@%%@",
         "(function(d) { var c = d.createElement('script'); c.src = \"%@%%@\"; "
         "d.body.appendChild(c); })(document)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.callbackId);
        // The page keeps all scripts it was given, so the list is emptied to make the indexes
        // below refer to this injection.
        page().scripts.clear();
        harness.start(c.action, c.callbackId, args({c.source}));
        // The bridge frame, its frame-per-answer setter, then the injection.
        ASSERT_EQ(page().scripts.size(), 3u);
        EXPECT_EQ(page().scripts[0], bridge);
        EXPECT_NE(page().scripts[1].find("_qrlIframeBridge"), std::string::npos);
        EXPECT_EQ(page().scripts[2], c.script);
    }
    // Only ids that can be answered through the frame are kept. The rows using "INVALID" leave no
    // trace here.
    EXPECT_EQ(plugin->pendingInjections(),
              (std::set<std::string>{"InAppBrowser2", "InAppBrowser3", "InAppBrowser4",
                                     "InAppBrowser5"}));
    // The crafted id's callback is ended at once rather than kept.
    EXPECT_EQ(resultsFor("x';alert(1);'%@").size(), 1u);

    // Waiting injections end with NO_RESULT when the screen closes.
    harness.start("close", "InAppBrowser9");
    for (const char* id : {"InAppBrowser2", "InAppBrowser3", "InAppBrowser4", "InAppBrowser5"}) {
        const auto answers = resultsFor(id);
        // One answer in total means the injection itself sent nothing; the close produced the only
        // result.
        ASSERT_EQ(answers.size(), 1u) << id;
        EXPECT_EQ(answers[0].status, int(Status::NO_RESULT)) << id;
        EXPECT_FALSE(answers[0].keepCallback) << id;
    }
    // Without a screen nothing is evaluated, and the callback ends at once.
    harness.start("injectScriptCode", "InAppBrowser10", args({"1"}));
    ASSERT_EQ(resultsFor("InAppBrowser10").size(), 1u);
    EXPECT_EQ(resultsFor("InAppBrowser10")[0].status, int(Status::NO_RESULT));
}

TEST_F(InAppBrowserTest, ScriptResultUrlsAnswerPendingInjectionsOnce) {
    open("InAppBrowser1", "https://a.example/", "_blank");
    // The host of the URL is the callback id and the path is the percent-encoded JSON result. An
    // empty path gives an empty array. An object such as {"a":1} is valid JSON but not an array,
    // so it ends in JSON_ERROR, as do broken JSON and bytes that are not UTF-8.
    struct Case {
        const char* url;
        bool intercepted;
        int status;
        std::optional<QRLValue> message;
    } cases[] = {
        {"vex-iab://InAppBrowser2/%5B%22T%C3%AFtel%22%5D", true, int(Status::OK),
         QRLValue::array({"Tïtel"})},
        {"vex-iab://InAppBrowser3/%5Bnull%5D", true, int(Status::OK), QRLValue::array({nullptr})},
        {"vex-iab://InAppBrowser4/", true, int(Status::OK), QRLValue::array()},
        {"vex-iab://InAppBrowser5", true, int(Status::OK), QRLValue::array()},
        {"vex-iab://InAppBrowser6/%7B%22a%22%3A1%7D", true, int(Status::JSON_ERROR), std::nullopt},
        {"vex-iab://InAppBrowser7/%5Bnot%20json", true, int(Status::JSON_ERROR), std::nullopt},
        {"vex-iab://InAppBrowser8/%FF%FE", true, int(Status::JSON_ERROR), std::nullopt},
        {"vex-iab://InAppBrowser12345678901/%5B1%5D", false, 0, std::nullopt},  // eleven digits
        {"vex-iab://InAppBrowser99/%5B1%5D", false, 0, std::nullopt},           // nothing pending
    };
    // Id 99 is left out on purpose, so its row tests an id nobody waits for. The eleven-digit id
    // is sent but must not become answerable.
    for (const char* id :
         {"InAppBrowser2", "InAppBrowser3", "InAppBrowser4", "InAppBrowser5", "InAppBrowser6",
          "InAppBrowser7", "InAppBrowser8", "InAppBrowser12345678901"})
        harness.start("injectScriptCode", id, args({"x"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string id = *Platform::URL::URLWithString(c.url)->host();
        // Counted per row because an id that was not kept may already have had its closing answer
        // when the injection was sent; only the change matters.
        const auto before = resultsFor(id).size();
        // A URL that answers an injection must not be loaded as a page; one that answers nothing
        // is treated like any other navigation.
        EXPECT_EQ(pageNavigates(c.url), !c.intercepted);
        const auto answers = resultsFor(id);
        if (!c.intercepted) {
            EXPECT_EQ(answers.size(), before);
            continue;
        }
        ASSERT_EQ(answers.size(), before + 1);
        EXPECT_EQ(answers.back().status, c.status);
        EXPECT_EQ(answers.back().message, c.message);
        EXPECT_FALSE(answers.back().keepCallback);
        // A second answer for the same id is not taken.
        EXPECT_TRUE(pageNavigates(c.url));
        // The first answer removed the id from the pending ones, so the repeated URL adds nothing.
        EXPECT_EQ(resultsFor(id).size(), before + 1);
    }
}

TEST_F(InAppBrowserTest, AppStoreLinksInThePageGoToTheSystem) {
    application->handledSchemes = {"itms-apps"};
    open("InAppBrowser1", "https://a.example/", "_blank");
    // The page must not follow the link itself. The load is refused and stopped, and the URL goes
    // to the application.
    EXPECT_FALSE(pageNavigates("itms-apps://itunes.example/app/1"));
    EXPECT_EQ(page().stops, 1);
    EXPECT_EQ(application->opened, std::vector<std::string>{"itms-apps://itunes.example/app/1"});
}

TEST_F(InAppBrowserTest, CookiesAskedToGoAreGoneBeforeThePageLoads) {
    // One cookie without a lifetime, one with a lifetime on the same host and one for a whole
    // domain, so clearing session cookies can be told from clearing everything.
    const auto setCookies = [&] {
        cookies->setCookie("https://a.example/", "session=1");
        cookies->setCookie("https://a.example/", "kept=1; Max-Age=3600");
        cookies->setCookie("https://b.example/", "wide=1; Domain=b.example; Max-Age=3600");
    };
    struct Case {
        const char* options;
        std::vector<std::string> left;  // cookie names
    } cases[] = {
        {"", {"session", "kept", "wide"}},
        {"clearsessioncache=yes", {"kept", "wide"}},
        {"clearcache=yes", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        setCookies();
        std::vector<std::string> leftAtLoad;
        open("InAppBrowser1", "https://a.example/", "_blank", c.options);
        for (const auto& cookie : cookies->cookies()) leftAtLoad.push_back(cookie.name);
        // The comparison fixes the order as well as the names: the store lists cookies in the
        // order they were set.
        EXPECT_EQ(leftAtLoad, c.left);
        harness.start("close", "InAppBrowser2");
        queue->runUntilIdle();
        // Without this, cookies left by one row would still be there for the next, whose expected
        // list starts from a fresh set.
        cookies->deleteCookies([](const auto&) { return true; }, nullptr);
    }

    // What the filter sees: the domain as the platform writes it, and the session flag.
    setCookies();
    std::vector<std::pair<std::string, bool>> seen;
    // No correct count can be 99, so the check below also fails if the completion callback is
    // never called.
    std::size_t deleted = 99;
    cookies->deleteCookies(
        [&](const Platform::CookieStore::CookieInfo& cookie) {
            seen.emplace_back(cookie.domain, cookie.isSessionOnly);
            return cookie.domain == ".b.example";
        },
        [&](std::size_t count) { deleted = count; });
    // A cookie set without a Domain attribute reports the bare host, while one with the attribute
    // gets a leading dot. A filter that compares domains has to allow for both forms.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"a.example", true}, {"a.example", false}, {".b.example", false}}));
    EXPECT_EQ(deleted, 1u);
    // Three cookies were set and the filter accepted one, so two remain.
    EXPECT_EQ(cookies->cookies().size(), 2u);
}

TEST_F(InAppBrowserTest, TheScreenLoadsUnderTheLockAndLeavesTheMainAgentInPlace) {
    long held = 0;
    // The lock is free here, so the token arrives before the call returns. While it is held, a
    // browser screen can only queue its load.
    QRLUserAgentUtil::acquireLock([&](long token) { held = token; });  // the main page loads
    open("InAppBrowser1", "https://a.example/", "_blank");
    harness.start("open", "InAppBrowser2", args({"https://b.example/", "_blank"}));
    queue->runUntilIdle();
    EXPECT_TRUE(page().loadedURLs().empty());  // waiting for the lock

    // Releasing hands the lock to the waiting screen within this call: the load is checked next
    // without draining the queue.
    QRLUserAgentUtil::releaseLock(held);
    // Only the latest URL loads, once, with the browser's agent; the main view's is back after.
    EXPECT_EQ(page().loadedURLs(), std::vector<std::string>{"https://b.example/"});
    EXPECT_EQ(page().agents, std::vector<std::string>{kEngineAgent});
    EXPECT_EQ(Platform::WebEngine::userAgent(), kMainAgent);
    // The screen keeps the lock after its load has started, and zero would mean that it holds
    // none.
    EXPECT_NE(screen()->userAgentLockToken(), 0);

    // A page without a body puts the main agent back too (it already is).
    page().responder = [](const std::string& script) {
        return script == "document.body==null" ? "true" : "";
    };
    // The responder reports a missing body for this finish.
    page().delegate()->webViewDidFinishLoad(page());
    EXPECT_EQ(Platform::WebEngine::userAgent(), kMainAgent);

    // Closing gives the lock back: the next one asking gets it at once.
    harness.start("close", "InAppBrowser3");
    long next = 0;
    // The queue is not drained after the close, so the lock must have been released by the command
    // itself. If it were still held, the request would wait and the token would stay 0.
    QRLUserAgentUtil::acquireLock([&](long token) { next = token; });
    EXPECT_NE(next, 0);
    QRLUserAgentUtil::releaseLock(next);
}

TEST_F(InAppBrowserTest, ATokenForAClosedOrGoneScreenIsGivenBack) {
    // Asked only while nobody should hold the lock (a waiting request would stay queued).
    const auto lockIsFree = [] {
        // A granted token is never 0, so a value still at 0 after the request means someone else
        // holds the lock.
        long token = 0;
        QRLUserAgentUtil::acquireLock([&](long granted) { token = granted; });
        const bool free = token != 0;
        // The probe must return what it took, or it would itself block the next request.
        if (free) QRLUserAgentUtil::releaseLock(token);
        return free;
    };
    long held = 0;
    QRLUserAgentUtil::acquireLock([&](long token) { held = token; });
    open("InAppBrowser1", "https://a.example/", "_blank", "hidden=yes");
    harness.start("close", "InAppBrowser2");  // closed while it waits for the lock
    queue->runUntilIdle();
    // The closed screen's request is still queued, so this release offers it the token. It must
    // load nothing and pass the token back, or the lock would stay taken.
    QRLUserAgentUtil::releaseLock(held);
    EXPECT_TRUE(engine->created.front()->loadedURLs().empty());
    EXPECT_TRUE(lockIsFree());

    // A screen that goes without closing gives its token back too.
    auto screen = QRLInAppBrowserViewController::initWithUserAgent("UA", "prev", {});
    screen->navigateTo("https://b.example/");
    // The screen took the token on its own, without the plugin, so only the screen can give it
    // back.
    EXPECT_NE(screen->userAgentLockToken(), 0);
    // The test drops its reference without a close, leaving the release of the token to the
    // screen's destruction.
    screen.reset();
    EXPECT_TRUE(lockIsFree());
}

TEST_F(InAppBrowserTest, OptionsReachTheScreenAndItsWebView) {
    open("InAppBrowser1", "https://a.example/", "_blank",
         "toolbarposition=top,location=no,presentationstyle=FormSheet,transitionstyle="
         "FlipHorizontal,"
         "disallowoverscroll=yes,allowinlinemediaplayback=yes,enableviewportscale=yes");
    ASSERT_TRUE(screen());
    EXPECT_EQ(screen()->modalTransitionStyle(),
              QRLInAppBrowserViewController::ModalTransitionStyle::flipHorizontal);
    ASSERT_EQ(presented(), 1u);
    const auto& shown = host->presenter->screens().front().screen;
    // The presentation style is read from the object that was presented, whereas the transition
    // style above comes from the browser screen.
    EXPECT_EQ(shown->modalPresentationStyle(), Platform::ModalPresentationStyle::formSheet);
    // Forbidding overscroll turns bouncing off, so the option's "yes" appears as false.
    EXPECT_FALSE(page().scroll.bounces());
    EXPECT_EQ(page().applied["allowsInlineMediaPlayback"], true);
    EXPECT_EQ(page().applied["scalesPageToFit"], true);
    // The option string does not name this one, so the default has to reach the web view as well.
    EXPECT_EQ(page().applied["keyboardDisplayRequiresUserAction"], true);
    // Shown with the toolbar at the top: the page starts below it.
    EXPECT_EQ(screen()->layout().webView.frame.y, 44);
    EXPECT_EQ(screen()->layout().toolbar.frame.y, 0);
    // Rotation questions go to the main screen's answers.
    host->orientation->mask =
        Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortrait);
    host->orientation->autorotate = false;
    // The host's answers were changed after the screen was presented, so a match shows that they
    // are asked for each time and not copied at presentation.
    EXPECT_EQ(shown->supportedInterfaceOrientations(), host->orientation->mask);
    EXPECT_FALSE(shown->shouldAutorotate());
}

TEST_F(InAppBrowserTest, AScreenMadeBeforeTheWindowHadASizeIsLaidOutWhenShown) {
    // An empty geometry gives the hidden screen no size to lay its parts out in when it is made.
    Platform::Screen::mainScreen().setGeometry({}, {});
    open("InAppBrowser1", "https://a.example/", "_blank", "hidden=yes,location=no");
    ASSERT_TRUE(screen());
    Platform::Screen::mainScreen().setGeometry({0, 0, 320, 480}, {0, 0, 320, 480});
    harness.start("show", "InAppBrowser2");
    queue->runUntilIdle();
    ASSERT_EQ(presented(), 1u);
    // The address line is off, so the page gets the height left by the toolbar: 480 - 44 = 436.
    EXPECT_EQ(screen()->layout().webView.frame, (Platform::Rect{0, 0, 320, 436}));
    EXPECT_EQ(screen()->layout().toolbar.frame, (Platform::Rect{0, 436, 320, 44}));
    EXPECT_TRUE(screen()->layout().addressLabel.hidden);
    // The toolbar view must carry the computed frame too; a correct layout alone would not move
    // what is on the screen.
    EXPECT_EQ(screen()->toolbar()->frame(), screen()->layout().toolbar.frame);
}

}  // namespace
