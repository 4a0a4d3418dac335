/*
 * Drives a page-load tracker by hand, without a real web engine: the fixture plays the web view's
 * events into the tracker, and a recording controller shows which of them come out on the other
 * side. A navigation is decided, then started, then finished or failed, and the tracker is
 * expected to merge the events of a page and its frames into one start and one finish. The tests
 * check its state, its count of open loads, the forwarded events and the logged lines. The last
 * test compares requests without a tracker.
 */
#include "QuorvelLib/Classes/QRLWebViewDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/LogCapture.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/WebView.h"

namespace {

using Platform::NavigationType;
using Platform::PlatformError;
using Platform::URLRequest;

/// A web view that shows `current` and answers "location.href" with `href`.
class PageWebView : public Platform::WebView {
  public:
    // Each script is noted before it is answered, so a test can tell from `scripts` whether the
    // tracker asked the page anything at all. A script other than the two known ones gets an empty
    // string.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
        scripts.push_back(script);
        if (script == "location.href") return href;
        if (script == "document.readyState") return readyState;
        return {};
    }
    std::optional<URLRequest> request() const override { return current; }

    std::optional<URLRequest> current;
    std::string href;
    std::string readyState = "complete";
    std::vector<std::string> scripts;
};

/// The controller's side: records what reaches it; allows navigations unless told otherwise.
class RecordingController : public Platform::WebViewDelegate {
  public:
    bool webViewShouldStartLoadWithRequest(Platform::WebView&, const URLRequest& request,
                                           NavigationType) override {
        events.push_back("decide " + request.URL());
        return allow;
    }
    void webViewDidStartLoad(Platform::WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(Platform::WebView&) override { events.push_back("finish"); }
    // Domain and code form one event text, such as "fail NSURLErrorDomain -1004". The description
    // is kept apart so that event lists can be compared without it.
    void webViewDidFailLoadWithError(Platform::WebView&, const PlatformError& error) override {
        events.push_back("fail " + error.domain() + " " + std::to_string(error.code()));
        descriptions.push_back(error.localizedDescription());
    }
    void webViewWillStartMainFrameLoad(Platform::WebView&, const URLRequest& request,
                                       NavigationType) override {
        mainFrame.push_back("main " + request.URL());
    }
    void webViewDidRedirectMainFrameLoad(Platform::WebView&, const URLRequest& request) override {
        mainFrame.push_back("redirect " + request.URL());
    }

    bool allow = true;
    std::vector<std::string> mainFrame;  // the main frame's own reports
    std::vector<std::string> events;
    std::vector<std::string> descriptions;
};

// Overrides the user agent and the view creation and leaves the rest to the base class. It creates
// no view, since the tests hand the tracker their own PageWebView.
class StandardEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override { return "engine"; }
    std::shared_ptr<Platform::WebView> createWebView() override { return nullptr; }
};

// The main-document URL equals the request's own URL, which is how the tracker recognises a
// navigation of the page itself.
URLRequest topLevel(const std::string& url) {
    URLRequest request(url);
    request.setMainDocumentURL(url);
    return request;
}

// Here the main-document URL is the surrounding page, so the request counts as a frame's as long
// as the two URLs differ.
URLRequest inFrameOf(const std::string& url, const std::string& page) {
    URLRequest request(url);
    request.setMainDocumentURL(page);
    return request;
}

PlatformError failure(long code) {
    return PlatformError(Platform::kURLErrorDomain, code, "failed");
}

class QRLWebViewDelegateTest : public ::testing::Test {
  protected:
    // TearDown removes the engine again so that no test inherits another's. The test framework
    // constructs the fixture's members before it calls SetUp, so the tracker already exists when
    // the engine is installed.
    void SetUp() override { Platform::WebEngine::install(std::make_shared<StandardEngine>()); }
    void TearDown() override { Platform::WebEngine::install(nullptr); }

    bool decide(const URLRequest& request) {
        return tracker->webViewShouldStartLoadWithRequest(webView, request, NavigationType::other);
    }
    void start() { tracker->webViewDidStartLoad(webView); }
    void finish() { tracker->webViewDidFinishLoad(webView); }
    void fail(long code) { tracker->webViewDidFailLoadWithError(webView, failure(code)); }
    using Events = std::vector<std::string>;

    PageWebView webView;
    // Must be declared before `tracker`, whose initialiser reads it. Resetting this pointer
    // destroys the controller, which the refusal test relies on.
    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
    std::shared_ptr<QRLWebViewDelegate> tracker = std::make_shared<QRLWebViewDelegate>(controller);
    Platform::Testing::LogCapture log;
};

TEST_F(QRLWebViewDelegateTest, PageWithFramesGivesOneStartAndOneFinishAfterTheLastFrame) {
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
    // Before the first load the count is -1, not 0; zero is what remains after a page has
    // finished.
    EXPECT_EQ(tracker->loadCount(), -1);
    EXPECT_TRUE(decide(topLevel("file:///www/index.html")));
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_WAITING_FOR_LOAD_START);
    start();
    EXPECT_TRUE(decide(inFrameOf("file:///www/a.html", "file:///www/index.html")));
    start();
    // The three starts bring the count to 3 and the next two finishes bring it back to 1. A load
    // is still open then, so the controller has seen one start and no finish.
    start();
    finish();
    finish();
    EXPECT_EQ(controller->events,
              (Events{"decide file:///www/index.html", "start", "decide file:///www/a.html"}));
    EXPECT_EQ(tracker->loadCount(), 1);
    finish();
    EXPECT_EQ(controller->events.back(), "finish");
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
    EXPECT_EQ(tracker->loadCount(), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(QRLWebViewDelegateTest, RedirectOfThePageBeingLoadedIsPartOfTheSamePage) {
    decide(topLevel("http://example.com/"));
    start();
    // A top-level decision between the start and the finish is taken as a redirect: the controller
    // is asked about the new URL, but the state stays and no second start is awaited.
    EXPECT_TRUE(decide(topLevel("http://example.com/landing")));
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_WAITING_FOR_LOAD_FINISH);
    finish();
    EXPECT_EQ(controller->events, (Events{"decide http://example.com/", "start",
                                          "decide http://example.com/landing", "finish"}));
    EXPECT_TRUE(log.lines().empty());

    // A redirect while frames are open is logged.
    decide(topLevel("http://example.com/"));
    start();
    start();
    // Two open loads give the 2 in the logged text; the redirect above came at a count of 1 and
    // logged nothing.
    decide(topLevel("http://example.com/other"));
    EXPECT_EQ(log.count("QRLWebViewDelegate: Detected redirect when loadCount=2"), 1u);
}

TEST_F(QRLWebViewDelegateTest, FragmentChangeIsAllowedWithoutTrackingAndReloadIsANewPage) {
    // The page shown and the request are equal once fragments are removed, so the tracker has to
    // ask the page for location.href. The answer lacks "#section" and differs from the requested
    // URL, which means a move within the page, and the tracker stays idle.
    webView.current = topLevel("file:///www/index.html");
    webView.href = "file:///www/index.html";
    EXPECT_TRUE(decide(topLevel("file:///www/index.html#section")));
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
    EXPECT_EQ(webView.scripts, (std::vector<std::string>{"location.href"}));

    // This time location.href equals the requested URL exactly, so the same comparison gives a
    // reload and the tracker waits for a start.
    EXPECT_TRUE(decide(topLevel("file:///www/index.html")));
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_WAITING_FOR_LOAD_START);
    start();
    EXPECT_EQ(controller->events.back(), "start");
}

TEST_F(QRLWebViewDelegateTest, SubRequestsLoadOnlyWhatCanBeLoaded) {
    const std::string page = "file:///www/index.html";
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"nothing-loads-this://x", false},
        {"mailto:someone@example.com", true},
        {"tel:+123", true},
        {"https://example.com/frame", true},
        {"data:text/html,x", true},
    };
    // Each URL differs from the page's, so the request is a frame's and the state stays idle
    // whatever the answer. The controller allows all of them, so the refusal of the first one
    // comes from the tracker itself.
    for (const auto& c : cases) EXPECT_EQ(decide(inFrameOf(c.url, page)), c.allowed) << c.url;
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
}

TEST_F(QRLWebViewDelegateTest, RefusalOfTheControllerRefusesWithoutStateChange) {
    // After a refusal the tracker must not begin to wait for a start, because the refused load
    // will not deliver one.
    controller->allow = false;
    EXPECT_FALSE(decide(topLevel("vex:ready")));
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);

    std::weak_ptr<RecordingController> gone = controller;
    // The tracker must not keep its controller alive, as `gone` shows. With no controller to ask,
    // even a local page is refused.
    controller.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(decide(topLevel("file:///www/index.html")));
}

TEST_F(QRLWebViewDelegateTest, NavigationWhilePageStillStartingFailsTheAbandonedLoad) {
    decide(topLevel("file:///www/a.html"));
    // The second page is decided before the first has started, while the state is 1, waiting for
    // the load start. The controller is asked about b.html first and hears of the abandoned load
    // afterwards, through an error of the tracker's own domain.
    decide(topLevel("file:///www/b.html"));
    EXPECT_EQ(log.count("QRLWebViewDelegate: Navigation started when state=1"), 1u);
    EXPECT_EQ(controller->events, (Events{"decide file:///www/a.html", "decide file:///www/b.html",
                                          "fail QRLWebViewDelegate 1"}));
    EXPECT_EQ(controller->descriptions.back(),
              "QRLWebViewDelegate: Navigation started when state=1");
    // The tracker is still waiting for a start, now that of b.html, so the next start and finish
    // complete this page as usual.
    start();
    finish();
    EXPECT_EQ(controller->events.back(), "finish");
}

TEST_F(QRLWebViewDelegateTest, CancelledLoadWaitsForTheNextStart) {
    decide(topLevel("file:///www/a.html"));
    start();
    // A cancelled load is reported to the controller at once but does not return the tracker to
    // idle. An idle tracker would drop the following start; from the cancelled state that start
    // opens a page load again without a new decision.
    fail(Platform::kURLErrorCancelled);
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_CANCELLED);
    EXPECT_EQ(controller->events.back(), "fail NSURLErrorDomain -999");
    start();
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_WAITING_FOR_LOAD_FINISH);
    EXPECT_EQ(controller->events.back(), "start");
    finish();
    EXPECT_EQ(controller->events.back(), "finish");
}

TEST_F(QRLWebViewDelegateTest, FailuresByStateAndLoadCount) {
    // Waiting for the start: the controller hears the failure; cancelled ones wait for a start.
    decide(topLevel("file:///www/a.html"));
    fail(-1004);
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
    EXPECT_EQ(controller->events.back(), "fail NSURLErrorDomain -1004");

    // The page's last open load fails: the page failed.
    decide(topLevel("file:///www/a.html"));
    start();
    // One start made the count 1, so this failure ends the page. The count goes back to -1, not to
    // 0 as after a finish.
    fail(-1004);
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
    EXPECT_EQ(tracker->loadCount(), -1);
    EXPECT_EQ(controller->events.back(), "fail NSURLErrorDomain -1004");

    // A frame fails while others are open: nobody is told.
    controller->events.clear();
    decide(topLevel("file:///www/a.html"));
    start();
    start();
    // At a count of 2 the same error stays silent, yet the count is reset to -1 rather than
    // lowered to 1.
    fail(-1004);
    EXPECT_EQ(tracker->loadCount(), -1);
    EXPECT_EQ(controller->events, (Events{"decide file:///www/a.html", "start"}));

    // Idle: events without a tracked navigation reach nobody.
    auto fresh = std::make_shared<QRLWebViewDelegate>(controller);
    controller->events.clear();
    fresh->webViewDidStartLoad(webView);
    fresh->webViewDidFinishLoad(webView);
    fresh->webViewDidFailLoadWithError(webView, failure(-1004));
    EXPECT_TRUE(controller->events.empty());
    EXPECT_EQ(fresh->state(), QRLWebViewDelegate::STATE_IDLE);
}

TEST_F(QRLWebViewDelegateTest, UnexpectedFinishWhileWaitingForTheStartIsLogged) {
    decide(topLevel("file:///www/a.html"));
    // This finish has no start to match. The state must stay as it is, so that the real start can
    // still be tracked.
    finish();
    EXPECT_EQ(log.count("QRLWebViewDelegate: Unexpected didFinish while waiting for load start."),
              1u);
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_WAITING_FOR_LOAD_START);
}

TEST_F(QRLWebViewDelegateTest, EngineThatCannotTellFramesTracksOnlyTheMainFrameStart) {
    // WebKitGTK: decisions carry no main-document URL; the main frame's start is reported.
    EXPECT_TRUE(decide(URLRequest("file:///www/index.html")));
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_IDLE);
    tracker->webViewWillStartMainFrameLoad(webView, topLevel("file:///www/index.html"),
                                           NavigationType::other);
    start();
    EXPECT_TRUE(decide(URLRequest("file:///www/frame.html")));  // a frame's decision
    EXPECT_EQ(tracker->state(), QRLWebViewDelegate::STATE_WAITING_FOR_LOAD_FINISH);
    finish();
    EXPECT_EQ(controller->events, (Events{"decide file:///www/index.html", "start",
                                          "decide file:///www/frame.html", "finish"}));
    // The main frame's start and its redirects reach the controller too, a frame's never.
    tracker->webViewDidRedirectMainFrameLoad(webView, topLevel("file:///www/moved.html"));
    EXPECT_EQ(controller->mainFrame,
              (Events{"main file:///www/index.html", "redirect file:///www/moved.html"}));

    // A reload of the page shown: a new page, without asking the page where it is.
    webView.current = topLevel("file:///www/index.html");
    // This href differs from the requested URL, the combination that the fragment test takes for a
    // move within the page. The main frame's report already says that a page load begins, so the
    // tracker must not ask, and `scripts` stays empty.
    webView.href = "file:///www/index.html#moved";
    tracker->webViewWillStartMainFrameLoad(webView, topLevel("file:///www/index.html"),
                                           NavigationType::reload);
    start();
    EXPECT_EQ(controller->events.back(), "start");
    EXPECT_TRUE(webView.scripts.empty());
}

TEST(QRLWebViewDelegateRequests, SameRequestApartFromFragments) {
    const struct {
        std::optional<URLRequest> a, b;
        bool same;
    } cases[] = {
        {URLRequest("file:///a.html#x"), URLRequest("file:///a.html"), true},
        {URLRequest("file:///a.html#x"), URLRequest("file:///a.html#y"), true},
        {URLRequest("file:///a.html?q"), URLRequest("file:///a.html"), false},
        {std::nullopt, URLRequest("file:///a.html"), false},
        {URLRequest(""), URLRequest(""), false},
    };
    // Fragments are ignored, so "#x" equals "#y" and no fragment at all, while "?q" makes a
    // different request. A missing request on one side gives false, and so do two empty URLs.
    for (const auto& c : cases) EXPECT_EQ(QRLWebViewDelegate::request(c.a, c.b), c.same);
}

}  // namespace
