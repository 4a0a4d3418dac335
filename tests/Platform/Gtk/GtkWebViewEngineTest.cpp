// Drives the real WebKitGTK engine (needs a display: run under tools/with-display).
#include "Platform/Gtk/GtkWebView.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Testing/LogCapture.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"

namespace {

using namespace engine_testing;
using GtkWebViewEngineTest = GtkEngineTest;

// Drives a live web view end to end: a test puts pages into server_, loads them through webView_,
// and judges the outcome by script results from eval, by the events and errors delegate_ recorded,
// or by the captured log. Loads and callbacks finish later, so tests wait on a condition with
// spinUntil, and often linger with spinFor so that a surplus event would still be caught. Several
// tests compare the whole event list, which makes order and duplicates part of the expectation.
// Tests that shorten the engine's evaluation timeout set it to 30 again before evaluations that
// must succeed.
TEST_F(GtkWebViewEngineTest, EvaluationGivesTheTextOfStringsNumbersAndBooleansOnly) {
    loadPage("<p>page</p>");
    const struct {
        const char* script;
        // A std::string rather than a C string, because one expected text holds a NUL: "a\0b" is
        // built with length 3 and would otherwise be cut to "a".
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
    // Empty text is ambiguous by design of this table: undefined, null, objects, arrays,
    // functions, a throw and a syntax error all give it. The script is streamed so that a failure
    // names its case.
    for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.text) << c.script;
}

// The task is queued from the server's request hook, which fires while eval is still waiting for
// the synchronous /ping. If queued tasks could run inside that wait, "task" would come first in
// the list.
TEST_F(GtkWebViewEngineTest, MainQueueTaskQueuedDuringAnEvaluationRunsAfterIt) {
    server_->pages["/ping"] = {200, "text/plain", "pong", {}};
    loadPage("<p>page</p>");
    std::vector<std::string> order;
    server_->onRequest = [&](const std::string& path) {
        if (path == "/ping") Platform::dispatchMain([&] { order.push_back("task"); });
    };
    // A synchronous request to our own scheme: served while the evaluation waits.
    const auto text = eval(
        "var x = new XMLHttpRequest(); x.open('GET', '/ping', false); x.send(); x.responseText");
    order.push_back("evaluation gave " + text);
    // The evaluation's own entry is already there, so this waits just for the task's.
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"evaluation gave pong", "task"}));
}

TEST_F(GtkWebViewEngineTest, NavigationDecisionDuringAnEvaluationIsAnsweredAfterIt) {
    server_->pages["/frame.html"].body = "<p>frame</p>";
    server_->pages["/ping"] = {200, "text/plain", "pong", {}};
    loadPage("<p>page</p>");
    std::string evaluatedInsideDecision;
    // The hook evaluates a script itself. Were the decision asked inside the outer evaluation,
    // this would be an evaluation nested in another; the 42 it stores shows that it gets a real
    // answer.
    delegate_->onDecision = [&](WebView& webView, const URLRequest&) {
        evaluatedInsideDecision = webView.stringByEvaluatingJavaScriptFromString("6 * 7");
    };
    // The frame's decision is asked while the script still waits for its synchronous request.
    const auto text = eval(
        "var f = document.createElement('iframe'); f.src = 'qrltest://host/frame.html';"
        "document.body.appendChild(f);"
        "var x = new XMLHttpRequest(); x.open('GET', '/ping', false); x.send(); x.responseText");
    EXPECT_EQ(text, "pong");
    // The frame is requested from the server only after its decision has been answered, so seeing
    // it served also shows that the decision was reached.
    ASSERT_TRUE(spinUntil([&] {
        return std::count(server_->served.begin(), server_->served.end(), "/frame.html") == 1;
    }));
    // One event in total: a subframe is decided, but adds no "main", "start" or "finish".
    ASSERT_EQ(delegate_->events.size(), 1u);
    EXPECT_EQ(delegate_->events[0], "decide qrltest://host/frame.html");
    EXPECT_EQ(evaluatedInsideDecision, "42");
    EXPECT_TRUE(spinUntil([&] {
        return eval("document.querySelector('iframe').contentDocument.body.textContent") == "frame";
    }));
}

TEST_F(GtkWebViewEngineTest, HTMLStringLoadsWithOneStartAndOneFinish) {
    // With no base URL given, the string is reported and recorded as a navigation to about:blank.
    webView_->loadHTMLString("<html><body>hello</body></html>", std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    // Lingers after the load ended, since a second start or finish would arrive only now.
    spinFor(0.2);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"decide about:blank", "main about:blank",
                                                           "start", "finish"}));
    ASSERT_TRUE(webView_->request());
    EXPECT_EQ(webView_->request()->URL(), "about:blank");
    EXPECT_EQ(eval("document.body.textContent"), "hello");
}

TEST_F(GtkWebViewEngineTest, FramesAreDecidedButOnlyTheMainFrameStartsAndFinishes) {
    server_->pages["/a.html"].body = "<p>a</p>";
    server_->pages["/b.html"].body = "<iframe src='/a.html'></iframe>";
    server_->pages["/index.html"].body =
        "<iframe src='/a.html'></iframe><iframe src='/b.html'></iframe>";
    webView_->loadRequest(URLRequest("qrltest://host/index.html"));
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.3);
    EXPECT_EQ(delegate_->count("start"), 1u);
    EXPECT_EQ(delegate_->count("finish"), 1u);
    EXPECT_EQ(delegate_->count("main qrltest://host/index.html"), 1u);
    // Two decisions for one address: index.html embeds a.html directly, and b.html embeds it once
    // more.
    EXPECT_EQ(delegate_->count("decide qrltest://host/a.html"), 2u);
    EXPECT_EQ(delegate_->count("decide qrltest://host/b.html"), 1u);
    // Only the first three events have a fixed place; the frames' decisions are merely counted
    // because their order is not part of the expectation.
    EXPECT_EQ(delegate_->events[0], "decide qrltest://host/index.html");
    EXPECT_EQ(delegate_->events[1], "main qrltest://host/index.html");
    EXPECT_EQ(delegate_->events[2], "start");
}

TEST_F(GtkWebViewEngineTest, RefusedNavigationNeverStarts) {
    loadPage("<a id='l' href='vex:ready'>go</a>");
    // Only the vex scheme is refused, so any other navigation would still go through and show up
    // in the events.
    delegate_->refuse = [](const URLRequest& r) { return r.scheme() == "vex"; };
    eval("document.getElementById('l').click()");
    ASSERT_TRUE(spinUntil([&] { return !delegate_->events.empty(); }));
    spinFor(0.3);
    // An exact list of one: a refused navigation reports no "main", no start and no finish. It
    // also relies on loadPage leaving the event record empty.
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"decide vex:ready"}));
    EXPECT_EQ(delegate_->navigationTypes.back(), NavigationType::linkClicked);
    // The current request still names the page shown, not the refused link.
    EXPECT_EQ(webView_->request()->URL(), "qrltest://host/index.html");
}

TEST_F(GtkWebViewEngineTest, LinkForANewWindowNavigatesThisWebView) {
    server_->pages["/second.html"].body = "<p>second</p>";
    loadPage("<a id='l' href='/second.html' target='_blank'>open</a>");
    // Two attempts at a new window: the link has an address and is taken over by this view, while
    // window.open with an empty address must leave no trace in the events.
    eval("document.getElementById('l').click(); window.open('', 'empty')");
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.2);
    EXPECT_EQ(delegate_->events,
              (std::vector<std::string>{"decide qrltest://host/second.html",
                                        "main qrltest://host/second.html", "start", "finish"}));
    EXPECT_EQ(webView_->request()->URL(), "qrltest://host/second.html");
}

// Two loads in a row, one that fails by itself and one that is stopped, to show that their error
// codes can be told apart.
TEST_F(GtkWebViewEngineTest, FailedAndStoppedLoadsReportTheirErrors) {
    webView_->loadRequest(URLRequest("file:///nonexistent/quorvel/page.html"));
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    spinFor(0.2);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->count("finish"), 0u);
    EXPECT_NE(delegate_->errors[0].code(), Platform::kURLErrorCancelled);
    EXPECT_EQ(delegate_->errors[0].failingURL().value_or(""),
              "file:///nonexistent/quorvel/page.html");
    EXPECT_FALSE(delegate_->errors[0].localizedDescription().empty());

    // Both records are emptied so that the second load is judged alone; the old error would
    // otherwise break the count of one.
    delegate_->events.clear();
    delegate_->errors.clear();
    webView_->loadRequest(URLRequest("qrltest://host/never"));
    // Stops only once the server holds the request unanswered, so that there is a load in progress
    // to cancel.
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
    // Waits for a finish rather than for any end, because the first load's cancellation is
    // reported as well.
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].code(), Platform::kURLErrorCancelled);
    // The first load counts as started even though its main resource never came, so two starts
    // stand against one finish and one error.
    EXPECT_EQ(delegate_->count("start"), 2u);
}

TEST_F(GtkWebViewEngineTest, LoadWhoseMainResourceDoesNotArriveTimesOut) {
    webView_->loadRequest(
        URLRequest("qrltest://host/never", URLRequest::CachePolicy::useProtocolCachePolicy, 0.5));
    // The request's own limit is 0.5 seconds; the 10 given here only bounds the wait, leaving
    // ample room for the timeout to be reported.
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }, 10));
    spinFor(0.3);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].domain(), Platform::kURLErrorDomain);
    EXPECT_EQ(delegate_->errors[0].code(), Platform::kURLErrorTimedOut);
    EXPECT_EQ(delegate_->count("finish"), 0u);
    EXPECT_EQ(delegate_->count("start"), 1u);
}

// eval cannot wait for a promise, so the page stores each outcome in a global that the test polls.
// Until it is set, window.missing is undefined and evaluates to the empty text, just like the
// initial window.result.
TEST_F(GtkWebViewEngineTest, CustomSchemeAnswersReachFetchWithStatusAndHeaders) {
    server_->pages["/data"] = {201, "application/json", "{\"n\":1}", {{"X-Quorvel", "yes"}}};
    loadPage("<p>page</p>");
    eval(
        "window.result = ''; fetch('/data').then(r => r.text().then(t => {"
        "  window.result = r.status + ' ' + r.headers.get('X-Quorvel') + ' ' + "
        "r.headers.get('Content-Type') + ' ' + t; }));"
        "fetch('/missing').then(r => { window.missing = r.status; })");
    ASSERT_TRUE(spinUntil(
        [&] { return !eval("window.result").empty() && !eval("window.missing").empty(); }));
    EXPECT_EQ(eval("window.result"), "201 yes application/json {\"n\":1}");
    EXPECT_EQ(eval("window.missing"), "404");
}

TEST_F(GtkWebViewEngineTest, ScriptDialogsAreAnsweredAndLogged) {
    loadPage("<p>page</p>");
    Platform::Testing::LogCapture log;
    // Both dialogs are answered as cancelled while the script runs: confirm gives false, and
    // prompt gives null rather than its default 'x'.
    EXPECT_EQ(eval("alert('hello'); String(confirm('sure?')) + ',' + String(prompt('name?', 'x'))"),
              "false,null");
    EXPECT_EQ(log.count("[alert] hello"), 1u);
    EXPECT_EQ(log.count("[confirm, answered Cancel] sure?"), 1u);
    EXPECT_EQ(log.count("[prompt, answered Cancel] name?"), 1u);
}

TEST_F(GtkWebViewEngineTest, HungEvaluationGivesTheEmptyTextAfterTheSafetyTimeout) {
    loadPage("<p>page</p>");
    // The script below spins for 1500 ms, so a limit of 0.3 seconds runs out long before it can
    // answer.
    engine_->setEvaluationTimeout(0.3);
    Platform::Testing::LogCapture log;
    EXPECT_EQ(eval("var t = Date.now(); while (Date.now() - t < 1500) {} 'late'"), "");
    EXPECT_TRUE(log.contains("no answer to a script evaluation"));
    // Raised before the next evaluation, which has to wait until the page has finished the rest of
    // the first script.
    engine_->setEvaluationTimeout(30);
    EXPECT_EQ(eval("'next'"), "next");  // the late answer of the first one is dropped
}

TEST_F(GtkWebViewEngineTest, PageCallsGiveEachCallsTextAsMessagesAndAsAScriptAlike) {
    loadPage("<p>page</p>");
    eval(
        "window.t = {tag: 'T', log: [],"
        "  f: function (a, b) { this.log.push(a); return this.tag + ':' + a + ',' + b; },"
        "  boom: function () { this.log.push('boom'); throw new Error('boom'); },"
        "  num: function () { return 7; }, echo: function (s) { return s; }}; ''");
    // Calls go by the page's channel once its process has asked for one, bigger ones as messages.
    ASSERT_TRUE(spinUntil([&] { return webView_->hasPageChannel(); }));
    // Each entry of lists is the argument list of one call, and values holds one text per call.
    // For [5,[3]], the 5 is no list and gives "", while [3] gives "T:3,undefined" and logs 3. A
    // throw does not stop the calls after it, so t.boom logs twice. A number result such as 7
    // gives "". Malformed input, "{}" or "t..f", gives an empty array and calls nothing.
    const struct {
        const char* path;
        const char* lists;
        const char* values;  // JSON
        const char* log;     // what t.log holds afterwards
    } cases[] = {
        {"t.f", R"([[1,2],["x",null]])", R"(["T:1,2","T:x,null"])", "1,x"},
        {"t.boom", "[[],[]]", R"(["",""])", "boom,boom"},
        {"t.num", "[[]]", R"([""])", ""},
        {"t.missing", "[[1]]", R"([""])", ""},
        {"nothing.f", "[[1]]", R"([""])", ""},
        {"t.f", R"([5,[3]])", R"(["","T:3,undefined"])", "3"},
        {"t.f", "{}", "[]", ""},
        {"t..f", "[[1]]", "[]", ""},
        {"t.echo", R"([["\u00e9\u2028\ud83d\ude00 \"q\""]])",
         "[\"\u00e9\u2028\U0001F600 \\\"q\\\"\"]", ""},
    };
    for (const bool asMessages : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(asMessages ? "message " : "script ") + c.path + " " + c.lists);
            // Every case must start with an empty log, or the entries of earlier cases would show
            // up in its comparison.
            eval("t.log = []; ''");
            // The qualified WebView:: call skips virtual dispatch and runs the base class's
            // version, so both routes are held to the same table.
            const auto values =
                asMessages
                    ? webView_->callFunctionKeepingLateAnswer(c.path, c.lists, nullptr)
                    : webView_->WebView::callFunctionKeepingLateAnswer(c.path, c.lists, nullptr);
            ASSERT_TRUE(values);
            // Compared as parsed JSON, so the two routes may differ in spacing or escaping but not
            // in content.
            EXPECT_EQ(nlohmann::json::parse(*values), nlohmann::json::parse(c.values));
            EXPECT_EQ(eval("t.log.join()"), c.log);
        }
    }
    EXPECT_TRUE(webView_->carriesFunctionCalls()) << "the extension took every call";
    EXPECT_TRUE(webView_->hasPageChannel());

    // The second list passes the number 1, which echo returns as it is; not being a string, it
    // comes back as "".
    const std::string big(100000, 'b');  // beyond one piece of the channel: a message
    EXPECT_EQ(webView_->callFunctionKeepingLateAnswer("t.echo", "[[\"" + big + "\"],[1]]", nullptr),
              "[\"" + big + "\",\"\"]");
    // Joining 200001 empty elements puts a 'c' between neighbours, which makes 200000 of them.
    eval("t.big = function () { return new Array(200001).join('c'); }; ''");  // an answer in pieces
    EXPECT_EQ(webView_->callFunctionKeepingLateAnswer("t.big", "[[]]", nullptr),
              "[\"" + std::string(200000, 'c') + "\"]");
}

TEST_F(GtkWebViewEngineTest, APageCallThatGaveUpWaitingHandsItsValueOnLate) {
    loadPage("<p>page</p>");
    eval(
        "window.slow = function () { var t = Date.now(); while (Date.now() - t < 1200) {}"
        " return 'late'; }; ''");
    engine_->setEvaluationTimeout(0.3);
    std::optional<std::string> late;
    // The function is busy for 1200 ms against a limit of 0.3 seconds, so the call returns no
    // value and the callback gets the answer later. The callback writes to a local by reference,
    // so the test must not end normally before it has run.
    EXPECT_FALSE(webView_->callFunctionKeepingLateAnswer(
        "slow", "[[]]", [&](const std::string& text) { late = text; }));
    engine_->setEvaluationTimeout(30);
    ASSERT_TRUE(spinUntil([&] { return late.has_value(); }, 10));
    // The late text has the same form as a prompt answer: a JSON array with one entry per call.
    EXPECT_EQ(*late, R"(["late"])");
}

TEST_F(GtkWebViewEngineTest, CallsThatGaveUpWaitingAreStillMadeInTheOrderTheyWereSent) {
    loadPage("<p>page</p>");
    eval(
        "window.order = []; window.note = function (what) {"
        " order.push(what.length > 10 ? 'big' : what); return ''; };"
        " window.slow = function () { var t = Date.now(); while (Date.now() - t < 3000) {}"
        " return ''; }; ''");
    engine_->setEvaluationTimeout(0.3);
    int late = 0;
    const auto counted = [&](const std::string&) { ++late; };
    // Without this wait the small calls might not go by the channel, and the order across the
    // different routes would not be tested.
    ASSERT_TRUE(spinUntil([&] { return webView_->hasPageChannel(); }));
    // The page is busy, so everything gives up waiting and is made once the page is free. The
    // small calls fit the page's channel; the big one does not, and goes as a message; a script
    // goes WebKit's own way.
    const std::string big = "[[\"" + std::string(40000, 'x') + "\"]]";
    // The first call keeps the page busy for 3 seconds. Six waits of 0.3 seconds take about 1.8,
    // so the last call is also sent, and given up on, while the page is still blocked.
    EXPECT_FALSE(webView_->callFunctionKeepingLateAnswer("slow", "[[]]", counted));
    EXPECT_FALSE(webView_->callFunctionKeepingLateAnswer("note", R"([["a"]])", counted));
    EXPECT_FALSE(webView_->evaluateJavaScriptKeepingLateAnswer("note('s')", counted));
    EXPECT_FALSE(webView_->callFunctionKeepingLateAnswer("note", R"([["b"]])", counted));
    EXPECT_FALSE(webView_->callFunctionKeepingLateAnswer("note", big, counted));
    EXPECT_FALSE(webView_->callFunctionKeepingLateAnswer("note", R"([["c"]])", counted));
    engine_->setEvaluationTimeout(30);
    // Six late answers: slow, a, s, b, big and c. Each must be handed on, whichever route it took.
    ASSERT_TRUE(spinUntil([&] { return late == 6; }, 20));
    // slow does not call note, so five entries remain; the 40000-character argument was recorded
    // as 'big'.
    EXPECT_EQ(eval("JSON.stringify(order)"), R"(["a","s","b","big","c"])");
    // Once everything is answered, a call is answered at once again.
    EXPECT_EQ(webView_->callFunctionKeepingLateAnswer("note", R"([["d"]])", nullptr), R"([""])");
    EXPECT_EQ(eval("order[order.length - 1]"), "d");
}

TEST_F(GtkWebViewEngineTest, UserAgentAppliesToLoadsStartedAfterItIsSet) {
    const auto original = engine_->defaultUserAgent();
    EXPECT_NE(original.find("AppleWebKit"), std::string::npos);
    loadPage("<p>page</p>");
    EXPECT_EQ(eval("navigator.userAgent"), original);

    Platform::WebEngine::setUserAgent("Mozilla/5.0 QuorvelTest (140737488355328)");
    // Setting the agent does not touch the page already loaded, which goes on reporting the one it
    // was loaded with.
    EXPECT_EQ(eval("navigator.userAgent"), original);  // nothing loaded since
    // Emptied so that the first recorded agent below belongs to the second load, not to the first.
    server_->served.clear();
    server_->userAgents.clear();
    loadPage("<p>again</p>");
    EXPECT_EQ(eval("navigator.userAgent"), "Mozilla/5.0 QuorvelTest (140737488355328)");
    ASSERT_FALSE(server_->userAgents.empty());
    // The agent is checked on both sides: what the page's script sees, and what the request
    // carried to the server.
    EXPECT_EQ(server_->userAgents[0], "Mozilla/5.0 QuorvelTest (140737488355328)");
}

TEST_F(GtkWebViewEngineTest, MediaDefaultsAreThePlatformsAndUnsupportedSettingsSaySo) {
    EXPECT_FALSE(webView_->allowsInlineMediaPlayback());
    EXPECT_TRUE(webView_->mediaPlaybackRequiresUserAction());
    // The setters return whether the setting is supported here: true for the two media settings,
    // whose getters then change, and false for the keyboard and pagination ones.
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
    // The style is checked on a freshly loaded document, both after turning scrolling off and
    // after turning it on again.
    webView_->reload();
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    EXPECT_EQ(eval("getComputedStyle(document.documentElement).overflow"), "hidden");
    webView_->scrollView()->setScrollEnabled(true);
    // Without this the finish of the previous reload would satisfy the wait below at once, and the
    // style could be read from the old page.
    delegate_->events.clear();
    webView_->reload();
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    EXPECT_EQ(eval("getComputedStyle(document.documentElement).overflow"), "visible");
}

}  // namespace
