// Drives the real WebKitGTK engine (needs a display: run under tools/with-display).
#include "Platform/Gtk/GtkWebView.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/LogCapture.h"

namespace {

using Platform::GlibMainQueue;
using Platform::GtkWebEngine;
using Platform::GtkWebView;
using Platform::NavigationType;
using Platform::PlatformError;
using Platform::URLRequest;
using Platform::URLSchemeResponse;
using Platform::URLSchemeTask;
using Platform::WebView;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string pathOf(const std::string& url) {
    const auto start = url.find('/', url.find("://") + 3);
    return start == std::string::npos ? "/" : url.substr(start);
}

/// Serves "qrltest://host/…" from a table of pages; "/never" is kept unanswered.
class PageServer : public Platform::URLSchemeHandler {
public:
    struct Page {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        URLSchemeResponse::HeaderFields extraHeaders;
    };

    void startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
        const auto path = pathOf(task->request().URL());
        served.push_back(path);
        userAgents.push_back(task->request().valueForHTTPHeaderField("User-Agent").value_or(""));
        if (onRequest) onRequest(path);
        if (path == "/never") {
            unanswered.push_back(task);
            return;
        }
        const auto it = pages.find(path);
        if (it == pages.end()) {
            task->didFinishWithResponse(URLSchemeResponse(404, {{"Content-Type", "text/plain"}}, bytes("no such page")));
            return;
        }
        auto headers = it->second.extraHeaders;
        headers.emplace_back("Content-Type", it->second.contentType);
        task->didFinishWithResponse(URLSchemeResponse(it->second.status, headers, bytes(it->second.body)));
    }

    std::map<std::string, Page> pages;
    std::vector<std::string> served;
    std::vector<std::string> userAgents;
    std::vector<std::shared_ptr<URLSchemeTask>> unanswered;
    std::function<void(const std::string&)> onRequest;
};

/// Writes every delegate event as a line; allows every navigation unless told otherwise.
class RecordingDelegate : public Platform::WebViewDelegate {
public:
    bool webViewShouldStartLoadWithRequest(WebView& webView, const URLRequest& request,
                                           NavigationType type) override {
        events.push_back("decide " + request.URL() + (inEvaluation ? " (inside evaluation)" : ""));
        navigationTypes.push_back(type);
        if (onDecision) onDecision(webView, request);
        return !refuse || !refuse(request);
    }
    void webViewWillStartMainFrameLoad(WebView&, const URLRequest& request, NavigationType) override {
        events.push_back("main " + request.URL());
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(WebView&, const PlatformError& error) override {
        events.push_back("fail " + std::to_string(error.code()));
        errors.push_back(error);
    }

    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    bool ended() const { return count("finish") + errors.size() > 0; }

    bool inEvaluation = false;
    std::vector<std::string> events;
    std::vector<NavigationType> navigationTypes;
    std::vector<PlatformError> errors;
    std::function<void(WebView&, const URLRequest&)> onDecision;
    std::function<bool(const URLRequest&)> refuse;
};

/// WebKit serves a scheme through one registration per process; it forwards to the test's server.
class ForwardingHandler : public Platform::URLSchemeHandler {
public:
    void startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override { target->startURLSchemeTask(task); }
    std::shared_ptr<Platform::URLSchemeHandler> target;
};

ForwardingHandler& forwardQrltest(GtkWebEngine& engine) {
    static const auto forwarder = std::make_shared<ForwardingHandler>();
    static const bool registered = engine.registerURLSchemeHandler("qrltest", forwarder);
    EXPECT_TRUE(registered);
    return *forwarder;
}

class GtkWebViewEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GtkWebEngine::initializeToolkit()) << "the engine tests need a display";
        queue_ = std::make_shared<GlibMainQueue>();
        Platform::MainQueue::install(queue_);
        GtkWebEngine::Options options;
        options.answersScriptDialogs = true;
        engine_ = std::make_shared<GtkWebEngine>(options);
        Platform::WebEngine::install(engine_);
        server_ = std::make_shared<PageServer>();
        forwardQrltest(*engine_).target = server_;
        webView_ = std::static_pointer_cast<GtkWebView>(engine_->createWebView());
        ASSERT_TRUE(webView_);
        delegate_ = std::make_shared<RecordingDelegate>();
        webView_->setDelegate(delegate_);
    }

    void TearDown() override {
        webView_.reset();
        Platform::WebEngine::setUserAgent(std::nullopt);
        Platform::WebEngine::install(nullptr);
        Platform::MainQueue::install(nullptr);
    }

    bool spinUntil(const std::function<bool()>& done, double seconds = 15) { return queue_->runUntil(done, seconds); }
    void spinFor(double seconds) { queue_->runUntil([] { return false; }, seconds); }

    /// Loads `html` as qrltest://host/index.html and waits for its finish.
    void loadPage(const std::string& html) {
        server_->pages["/index.html"].body = html;
        webView_->loadRequest(URLRequest("qrltest://host/index.html"));
        ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
        ASSERT_EQ(delegate_->count("finish"), 1u);
        delegate_->events.clear();
    }

    std::string eval(const std::string& script) {
        delegate_->inEvaluation = true;
        auto text = webView_->stringByEvaluatingJavaScriptFromString(script);
        delegate_->inEvaluation = false;
        return text;
    }

    std::shared_ptr<GlibMainQueue> queue_;
    std::shared_ptr<GtkWebEngine> engine_;
    std::shared_ptr<PageServer> server_;
    std::shared_ptr<GtkWebView> webView_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(GtkWebViewEngineTest, EvaluationGivesTheTextOfStringsNumbersAndBooleansOnly) {
    loadPage("<p>page</p>");
    const struct {
        const char* script;
        std::string text;
    } cases[] = {
        {"'some text'", "some text"},
        {"216", "216"},
        {"0.5", "0.5"},
        {"1/0", "Infinity"},
        {"true", "true"},
        {"false", "false"},
        {"undefined", ""},
        {"null", ""},
        {"({a: 1})", ""},
        {"[1, 2]", ""},
        {"(function () {})", ""},
        {"throw new Error('boom')", ""},
        {"syntax error here", ""},
        {"'\\u00fc\\u20ac\\ud83d\\ude00'", "\u00fc\u20ac\U0001F600"},
        {"'a\\u0000b'", std::string("a\0b", 3)},
        {"document.querySelector('p').textContent", "page"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.text) << c.script;
}

TEST_F(GtkWebViewEngineTest, MainQueueTaskQueuedDuringAnEvaluationRunsAfterIt) {
    server_->pages["/ping"] = {200, "text/plain", "pong", {}};
    loadPage("<p>page</p>");
    std::vector<std::string> order;
    server_->onRequest = [&](const std::string& path) {
        if (path == "/ping") Platform::dispatchMain([&] { order.push_back("task"); });
    };
    // A synchronous request to our own scheme: served while the evaluation waits.
    const auto text = eval("var x = new XMLHttpRequest(); x.open('GET', '/ping', false); x.send(); x.responseText");
    order.push_back("evaluation gave " + text);
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"evaluation gave pong", "task"}));
}

TEST_F(GtkWebViewEngineTest, NavigationDecisionDuringAnEvaluationIsAnsweredAfterIt) {
    server_->pages["/frame.html"].body = "<p>frame</p>";
    server_->pages["/ping"] = {200, "text/plain", "pong", {}};
    loadPage("<p>page</p>");
    std::string evaluatedInsideDecision;
    delegate_->onDecision = [&](WebView& webView, const URLRequest&) {
        evaluatedInsideDecision = webView.stringByEvaluatingJavaScriptFromString("6 * 7");
    };
    // The frame's decision is asked while the script still waits for its synchronous request.
    const auto text = eval(
        "var f = document.createElement('iframe'); f.src = 'qrltest://host/frame.html';"
        "document.body.appendChild(f);"
        "var x = new XMLHttpRequest(); x.open('GET', '/ping', false); x.send(); x.responseText");
    EXPECT_EQ(text, "pong");
    ASSERT_TRUE(spinUntil([&] {
        return std::count(server_->served.begin(), server_->served.end(), "/frame.html") == 1;
    }));
    ASSERT_EQ(delegate_->events.size(), 1u);
    EXPECT_EQ(delegate_->events[0], "decide qrltest://host/frame.html");
    EXPECT_EQ(evaluatedInsideDecision, "42");
    EXPECT_TRUE(spinUntil([&] {
        return eval("document.querySelector('iframe').contentDocument.body.textContent") == "frame";
    }));
}

TEST_F(GtkWebViewEngineTest, HTMLStringLoadsWithOneStartAndOneFinish) {
    webView_->loadHTMLString("<html><body>hello</body></html>", std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.2);
    EXPECT_EQ(delegate_->events,
              (std::vector<std::string>{"decide about:blank", "main about:blank", "start", "finish"}));
    ASSERT_TRUE(webView_->request());
    EXPECT_EQ(webView_->request()->URL(), "about:blank");
    EXPECT_EQ(eval("document.body.textContent"), "hello");
}

TEST_F(GtkWebViewEngineTest, FramesAreDecidedButOnlyTheMainFrameStartsAndFinishes) {
    server_->pages["/a.html"].body = "<p>a</p>";
    server_->pages["/b.html"].body = "<iframe src='/a.html'></iframe>";
    server_->pages["/index.html"].body = "<iframe src='/a.html'></iframe><iframe src='/b.html'></iframe>";
    webView_->loadRequest(URLRequest("qrltest://host/index.html"));
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.3);
    EXPECT_EQ(delegate_->count("start"), 1u);
    EXPECT_EQ(delegate_->count("finish"), 1u);
    EXPECT_EQ(delegate_->count("main qrltest://host/index.html"), 1u);
    EXPECT_EQ(delegate_->count("decide qrltest://host/a.html"), 2u);
    EXPECT_EQ(delegate_->count("decide qrltest://host/b.html"), 1u);
    EXPECT_EQ(delegate_->events[0], "decide qrltest://host/index.html");
    EXPECT_EQ(delegate_->events[1], "main qrltest://host/index.html");
    EXPECT_EQ(delegate_->events[2], "start");
}

TEST_F(GtkWebViewEngineTest, RefusedNavigationNeverStarts) {
    loadPage("<a id='l' href='vex:ready'>go</a>");
    delegate_->refuse = [](const URLRequest& r) { return r.scheme() == "vex"; };
    eval("document.getElementById('l').click()");
    ASSERT_TRUE(spinUntil([&] { return !delegate_->events.empty(); }));
    spinFor(0.3);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"decide vex:ready"}));
    EXPECT_EQ(delegate_->navigationTypes.back(), NavigationType::linkClicked);
    EXPECT_EQ(webView_->request()->URL(), "qrltest://host/index.html");
}

TEST_F(GtkWebViewEngineTest, FailedAndStoppedLoadsReportTheirErrors) {
    webView_->loadRequest(URLRequest("file:///nonexistent/quorvel/page.html"));
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.2);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->count("finish"), 0u);
    EXPECT_NE(delegate_->errors[0].code(), Platform::kURLErrorCancelled);
    EXPECT_EQ(delegate_->errors[0].failingURL().value_or(""), "file:///nonexistent/quorvel/page.html");
    EXPECT_FALSE(delegate_->errors[0].localizedDescription().empty());

    delegate_->events.clear();
    delegate_->errors.clear();
    webView_->loadRequest(URLRequest("qrltest://host/never"));
    ASSERT_TRUE(spinUntil([&] { return !server_->unanswered.empty(); }));
    webView_->stopLoading();
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.2);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].code(), Platform::kURLErrorCancelled);
    EXPECT_EQ(delegate_->errors[0].domain(), Platform::kURLErrorDomain);
    EXPECT_EQ(delegate_->count("finish"), 0u);
}

TEST_F(GtkWebViewEngineTest, NewerNavigationCancelsTheLoadInProgress) {
    server_->pages["/second.html"].body = "<p>second</p>";
    webView_->loadRequest(URLRequest("qrltest://host/never"));
    ASSERT_TRUE(spinUntil([&] { return !server_->unanswered.empty(); }));
    webView_->loadRequest(URLRequest("qrltest://host/second.html"));
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].code(), Platform::kURLErrorCancelled);
    EXPECT_EQ(delegate_->count("start"), 2u);
}

TEST_F(GtkWebViewEngineTest, LoadWhoseMainResourceDoesNotArriveTimesOut) {
    webView_->loadRequest(URLRequest("qrltest://host/never", URLRequest::CachePolicy::useProtocolCachePolicy, 0.5));
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }, 10));
    spinFor(0.3);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].domain(), Platform::kURLErrorDomain);
    EXPECT_EQ(delegate_->errors[0].code(), Platform::kURLErrorTimedOut);
    EXPECT_EQ(delegate_->count("finish"), 0u);
    EXPECT_EQ(delegate_->count("start"), 1u);
}

TEST_F(GtkWebViewEngineTest, CustomSchemeAnswersReachFetchWithStatusAndHeaders) {
    server_->pages["/data"] = {201, "application/json", "{\"n\":1}", {{"X-Quorvel", "yes"}}};
    loadPage("<p>page</p>");
    eval("window.result = ''; fetch('/data').then(r => r.text().then(t => {"
         "  window.result = r.status + ' ' + r.headers.get('X-Quorvel') + ' ' + r.headers.get('Content-Type') + ' ' + t; }));"
         "fetch('/missing').then(r => { window.missing = r.status; })");
    ASSERT_TRUE(spinUntil([&] { return !eval("window.result").empty() && !eval("window.missing").empty(); }));
    EXPECT_EQ(eval("window.result"), "201 yes application/json {\"n\":1}");
    EXPECT_EQ(eval("window.missing"), "404");
}

TEST_F(GtkWebViewEngineTest, ScriptDialogsAreAnsweredAndLogged) {
    loadPage("<p>page</p>");
    Platform::Testing::LogCapture log;
    EXPECT_EQ(eval("alert('hello'); String(confirm('sure?')) + ',' + String(prompt('name?', 'x'))"), "false,null");
    EXPECT_EQ(log.count("[alert] hello"), 1u);
    EXPECT_EQ(log.count("[confirm, answered Cancel] sure?"), 1u);
    EXPECT_EQ(log.count("[prompt, answered Cancel] name?"), 1u);
}

TEST_F(GtkWebViewEngineTest, HungEvaluationGivesTheEmptyTextAfterTheSafetyTimeout) {
    loadPage("<p>page</p>");
    engine_->setEvaluationTimeout(0.3);
    Platform::Testing::LogCapture log;
    EXPECT_EQ(eval("var t = Date.now(); while (Date.now() - t < 1500) {} 'late'"), "");
    EXPECT_TRUE(log.contains("no answer to a script evaluation"));
    engine_->setEvaluationTimeout(30);
    EXPECT_EQ(eval("'next'"), "next");  // the late answer of the first one is dropped
}

TEST_F(GtkWebViewEngineTest, UserAgentAppliesToLoadsStartedAfterItIsSet) {
    const auto original = engine_->defaultUserAgent();
    EXPECT_NE(original.find("AppleWebKit"), std::string::npos);
    loadPage("<p>page</p>");
    EXPECT_EQ(eval("navigator.userAgent"), original);

    Platform::WebEngine::setUserAgent("Mozilla/5.0 QuorvelTest (140737488355328)");
    EXPECT_EQ(eval("navigator.userAgent"), original);  // nothing loaded since
    server_->served.clear();
    server_->userAgents.clear();
    loadPage("<p>again</p>");
    EXPECT_EQ(eval("navigator.userAgent"), "Mozilla/5.0 QuorvelTest (140737488355328)");
    ASSERT_FALSE(server_->userAgents.empty());
    EXPECT_EQ(server_->userAgents[0], "Mozilla/5.0 QuorvelTest (140737488355328)");
}

TEST_F(GtkWebViewEngineTest, MediaDefaultsAreThePlatformsAndUnsupportedSettingsSaySo) {
    EXPECT_FALSE(webView_->allowsInlineMediaPlayback());
    EXPECT_TRUE(webView_->mediaPlaybackRequiresUserAction());
    EXPECT_TRUE(webView_->setAllowsInlineMediaPlayback(true));
    EXPECT_TRUE(webView_->setMediaPlaybackRequiresUserAction(false));
    EXPECT_TRUE(webView_->allowsInlineMediaPlayback());
    EXPECT_FALSE(webView_->mediaPlaybackRequiresUserAction());
    EXPECT_FALSE(webView_->setKeyboardDisplayRequiresUserAction(false));
    EXPECT_FALSE(webView_->setPaginationMode(2));
    ASSERT_NE(webView_->scrollView(), nullptr);
    EXPECT_TRUE(webView_->scrollView()->bounces());
}

TEST_F(GtkWebViewEngineTest, TurningScrollingOffHidesThePageOverflow) {
    loadPage("<div style='height: 5000px'>tall</div>");
    webView_->scrollView()->setScrollEnabled(false);
    server_->pages["/index.html"].body = "<div style='height: 5000px'>tall</div>";
    webView_->reload();
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    EXPECT_EQ(eval("getComputedStyle(document.documentElement).overflow"), "hidden");
    webView_->scrollView()->setScrollEnabled(true);
    delegate_->events.clear();
    webView_->reload();
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    EXPECT_EQ(eval("getComputedStyle(document.documentElement).overflow"), "visible");
}

}  // namespace
