/*
 * Runs real scripts in JscWebView and canned ones in ScriptedWebView, and compares the text that
 * comes back. The fixture gives each JscWebView test a main queue that moves only when the test
 * drives it, so navigation decisions, timers and asynchronous request callbacks stay pending until
 * runUntilIdle. That is why many tests check the same value twice, once before the queue runs and
 * once after. Script errors do not reach C++ as exceptions; they are read from lastException and
 * from the captured log.
 */
#include "Platform/Testing/JscWebView.h"

#include <gtest/gtest.h>

#include <thread>

#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/ScriptedWebView.h"

namespace {

using Platform::Testing::JscWebView;
using Platform::Testing::LogCapture;
using Platform::Testing::ScopedManualMainQueue;
using Platform::Testing::ScriptedWebView;

class JscWebViewTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the queue and the log capture
    // exist before the view and outlive it.
    ScopedManualMainQueue mainQueue;
    LogCapture log;
    JscWebView view;
};

// Strings, numbers and booleans give their text, while undefined, null, arrays and objects give an
// empty one. A boxed String is an object, so it is empty too, and an empty result alone does not
// tell an error from a missing value.
TEST_F(JscWebViewTest, EvaluationGivesTheTextOfTheValue) {
    struct Case {
        const char* script;
        const char* text;
        bool throws;
    } cases[] = {
        {"'abc'", "abc", false},
        {"''", "", false},
        {"216", "216", false},
        {"1.5", "1.5", false},
        {"true", "true", false},
        {"false", "false", false},
        {"undefined", "", false},
        {"null", "", false},
        {"({a: 1})", "", false},
        {"[1, 2]", "", false},
        {"new String('boxed')", "", false},
        {"throw new Error('boom')", "", true},
        {"this is not a script", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(view.evaluate(c.script), c.text);
        EXPECT_EQ(view.lastException().has_value(), c.throws);
    }
    // One line for each of the two throwing rows: a script that does not parse is reported like
    // one that throws.
    EXPECT_EQ(log.countContaining("JscWebView: uncaught exception:"), 2u);
    EXPECT_TRUE(log.contains("Error: boom"));
    // The JSON variant keeps the objects, arrays and nulls that evaluate turns into empty text.
    EXPECT_EQ(view.evaluateJSON("({a: [1, 'x'], b: null})"), R"({"a":[1,"x"],"b":null})");
}

TEST_F(JscWebViewTest, NavigationIsDecidedAfterTheScriptThatAskedForIt) {
    std::vector<std::string> decided;
    bool allow = false;
    // Captures allow by reference, so flipping the variable later changes the decision without
    // installing a new handler.
    view.onNavigation = [&](const std::string& url) {
        decided.push_back(url);
        return allow;
    };
    view.evaluate(
        "var changes = 0; window.addEventListener('hashchange', function () { changes++; });");

    // The assignment only records a request, so reading the hash in the same script still gives
    // the old, empty fragment.
    EXPECT_EQ(view.evaluate("location.hash = 'one'; String(location.hash)"), "");
    ASSERT_EQ(view.navigations(), std::vector<std::string>{"file:///app/www/index.html#one"});
    EXPECT_TRUE(decided.empty());
    mainQueue->runUntilIdle();
    // Refused navigations stay in the recorded list, which is why it equals what the handler was
    // asked.
    EXPECT_EQ(decided, view.navigations());
    EXPECT_EQ(view.evaluate("location.href"), "file:///app/www/index.html");  // refused

    allow = true;
    view.evaluate("location.hash = '#two'");
    mainQueue->runUntilIdle();
    // The count is 1 and not 2 because the refused change to 'one' fired no hashchange.
    EXPECT_EQ(view.evaluate("location.hash + ' ' + changes"), "#two 1");
    view.evaluate("location.hash = 'two'");  // the fragment it has: no navigation
    EXPECT_EQ(view.navigations().size(), 2u);

    // A frame navigates once it is in the document, and again at every src.
    view.evaluate("var f = document.createElement('iframe'); f.src = 'vex://a'");
    // Still the two hash changes: a src set on a detached frame is not a navigation yet.
    EXPECT_EQ(view.navigations().size(), 2u);
    // Two navigations come from this line: appending the frame starts the src it already had, and
    // assigning the same src again starts another. A hash assignment differs, as an unchanged
    // fragment is ignored.
    view.evaluate("document.body.appendChild(f); f.src = 'vex://a'");
    mainQueue->runUntilIdle();
    // Skips the first two entries, which are the hash changes from above.
    EXPECT_EQ(std::vector<std::string>(view.navigations().begin() + 2, view.navigations().end()),
              (std::vector<std::string>{"vex://a", "vex://a"}));
    EXPECT_EQ(view.evaluate("location.hash"), "#two");  // a frame leaves the page where it is
}

TEST_F(JscWebViewTest, TimersRunOnTheMainQueue) {
    view.evaluate(R"(
        var ran = [];
        setTimeout(function (x) { ran.push('zero' + x); }, 0, '!');
        setTimeout(function () { ran.push('fifty'); }, 50);
        clearTimeout(setTimeout(function () { ran.push('cleared'); }, 0));
        setTimeout(function () { throw new Error('in a timer'); }, 0);
    )");
    // Even a zero delay waits for the queue, so nothing has run by the end of the script.
    EXPECT_EQ(view.evaluate("ran.join()"), "");
    mainQueue->runUntilIdle();
    EXPECT_EQ(view.evaluate("ran.join()"), "zero!");
    // The error is logged and does not stop the queue: the 50 ms timer still runs below.
    EXPECT_TRUE(log.contains("Error: in a timer"));
    // The queue counts in seconds and the script in milliseconds, so 0.05 reaches the timeout of
    // 50.
    mainQueue->advance(0.05);
    mainQueue->runUntilIdle();
    EXPECT_EQ(view.evaluate("ran.join()"), "zero!,fifty");
}

TEST_F(JscWebViewTest, RequestsReachTheHandler) {
    view.onXhr = [](const JscWebView::XhrRequest& request) {
        // The script sets 'rc' and this asks for "RC", so the lookup must ignore case. A request
        // without the header gets 404, which the asynchronous one below relies on.
        return JscWebView::XhrResponse{request.header("RC") == "7" ? 200 : 404,
                                       "body:" + request.body};
    };
    EXPECT_EQ(view.evaluate(R"(
        var r = new XMLHttpRequest();
        r.open('get', '/!vex_exec', false);
        r.setRequestHeader('rc', '7');
        r.setRequestHeader('vc', '42');
        r.send('x');
        r.status + ' ' + r.responseText)"),
              "200 body:x");
    ASSERT_EQ(view.requests().size(), 1u);
    // The method is recorded in upper case although the script passed 'get'; the headers below
    // keep their spelling and order.
    EXPECT_EQ(view.requests()[0].method, "GET");
    EXPECT_EQ(view.requests()[0].url, "/!vex_exec");
    EXPECT_EQ(view.requests()[0].headers,
              (std::vector<std::pair<std::string, std::string>>{{"rc", "7"}, {"vc", "42"}}));

    // Asynchronous: sent at once, answered on a later turn.
    view.evaluate(
        "var a = new XMLHttpRequest(); a.onload = function () { a.done = a.status; }; "
        "a.open('GET', '/x'); a.send();");
    EXPECT_EQ(view.requests().size(), 2u);
    // The property is still undefined, which evaluates to empty text, because onload has not run
    // yet.
    EXPECT_EQ(view.evaluate("a.done"), "");
    mainQueue->runUntilIdle();
    EXPECT_EQ(view.evaluate("a.done"), "404");

    // Without a handler a request fails like a network error.
    view.onXhr = nullptr;
    // A synchronous send throws inside the script, so the failure surfaces as the uncaught
    // exception of this evaluation.
    view.evaluate("var s = new XMLHttpRequest(); s.open('GET', '/y', false); s.send();");
    ASSERT_TRUE(view.lastException());
    EXPECT_NE(view.lastException()->find("NetworkError"), std::string::npos);
}

TEST_F(JscWebViewTest, ConsoleLinesGoToTheLog) {
    view.evaluate("console.log('hello', 2, {a: 1}); console.error(new Error('bad'))");
    // Arguments are joined with spaces and a plain object is written as JSON, but an Error is
    // written as its own text.
    EXPECT_EQ(log.count("console.log: hello 2 {\"a\":1}"), 1u);
    EXPECT_EQ(log.count("console.error: Error: bad"), 1u);
}

TEST_F(JscWebViewTest, LoadPageStartsAFreshPageAndDropsTheOldOnesTimers) {
    // Allows everything, so the pending change to 'x' could only be missing after the reload
    // because it was dropped, not refused.
    view.onNavigation = [](const std::string&) { return true; };
    view.evaluate(
        "var mark = 1; setTimeout(function () { console.log('old timer'); }, 0); location.hash = "
        "'x';");
    view.loadPage();
    mainQueue->runUntilIdle();
    EXPECT_EQ(view.evaluate("typeof mark"), "undefined");
    EXPECT_FALSE(log.contains("old timer"));
    EXPECT_EQ(view.evaluate("location.href"), "file:///app/www/index.html");
    EXPECT_EQ(view.evaluate("typeof quorvel.require"), "function");
}

TEST(ScriptedWebView, AnswersInOrderThenByResponderAndRecordsEveryScript) {
    ScopedManualMainQueue mainQueue;
    ScriptedWebView view;
    // With neither a queued answer nor a responder the result is empty.
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("a"), "");
    view.enqueueAnswer("first");
    view.enqueueAnswer("second");
    // The responder is set while two answers are still queued; they are used up first, and only
    // "d" reaches it.
    view.setResponder([](const std::string& script) { return "echo " + script; });
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("b"), "first");
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("c"), "second");
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("d"), "echo d");
    EXPECT_EQ(view.scripts(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(view.evaluationsOffMainThread(), 0u);

    // Joined at once, so the call from the other thread is finished before the counters are read.
    std::thread([&] { view.stringByEvaluatingJavaScriptFromString("b"); }).join();
    EXPECT_EQ(view.evaluationsOffMainThread(), 1u);
    EXPECT_EQ(view.count("b"), 2u);
}

}  // namespace
