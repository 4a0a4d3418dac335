// Results that are ready together reach the page in one evaluation: the order the page sees, the
// moments the gathered scripts must have been evaluated by, and a page that goes away, all with
// the real bridge script running in JavaScriptCore.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "Platform/Testing/JscWebView.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;
using Platform::Testing::JscWebView;
using Platform::Testing::LogCapture;

namespace {

/// Counts the evaluations the bridge makes.
class CountingJscWebView : public JscWebView {
  public:
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
        ++evaluations;
        return JscWebView::stringByEvaluatingJavaScriptFromString(script);
    }
    int evaluations = 0;
};

class QRLCommandDelegateGatheringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view = std::make_shared<CountingJscWebView>();
        host = BridgeTestHost::make(view);
        plugin = std::make_shared<EchoPlugin>();
        host->registerPlugin("Echo", plugin);
        view->onNavigation = [this](const std::string& url) {
            if (url.rfind("vex:", 0) != 0) return true;
            ++signals;
            host->queue()->fetchCommandsFromJs();
            host->queue()->executePending();
            if (afterRun) afterRun();
            return false;
        };
        queue->runUntilIdle();  // deviceready
        view->evaluate("window.log = [];");
    }

    std::string pageLog() { return view->evaluateJSON("window.log"); }
    /// A new, empty window.log in which the page notes "<id>:<message>" of every result the
    /// native side gives it, delivered or not; then `andThen`, in the same evaluation.
    void logEveryResult(const std::string& andThen = "") {
        view->evaluate(R"(
            window.log = [];
            var exec = quorvel.require('quorvel/exec'), deliver = exec.nativeCallback;
            exec.nativeCallback = function (id, status, message) {
                log.push(id + ':' + message);
                return deliver.apply(exec, arguments);
            };
        )" + andThen);
    }

    /// Index of the first captured line containing `part`, or the number of lines.
    static std::size_t lineOf(const std::vector<std::string>& lines, const std::string& part) {
        return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(),
                                                     [&](const std::string& line) {
                                                         return line.find(part) !=
                                                                std::string::npos;
                                                     }) -
                                        lines.begin());
    }

    Platform::Testing::ScopedManualMainQueue queue;
    std::shared_ptr<CountingJscWebView> view;
    std::shared_ptr<BridgeTestHost> host;
    std::shared_ptr<EchoPlugin> plugin;
    std::function<void()> afterRun;
    int signals = 0;
};

// Five answers of one run go in one evaluation, in the order they were sent; a callback that
// throws costs the later ones nothing, and the call a callback makes runs in the same outer run.
TEST_F(QRLCommandDelegateGatheringTest, OneRunsAnswersArriveTogetherInOrder) {
    LogCapture log;
    int evaluationsBefore = 0;
    view->onNavigation = [this, &evaluationsBefore](const std::string& url) {
        if (url.rfind("vex:", 0) != 0) return true;
        ++signals;
        evaluationsBefore = view->evaluations;
        host->queue()->fetchCommandsFromJs();
        host->queue()->executePending();
        return false;
    };
    view->evaluate(R"(
        for (var i = 0; i < 5; i++) {
            quorvel.exec(function (m) {
                log.push(m);
                if (m === 'r1')
                    quorvel.exec(function (f) { log.push(f); }, null, 'Echo', 'echo', ['follow']);
                if (m === 'r2') throw new Error('page failure');
            }, null, 'Echo', 'echo', ['r' + i]);
        }
    )");
    queue->runUntilIdle();
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(pageLog(), R"(["r0","r1","r2","r3","r4","follow"])");
    EXPECT_EQ(plugin->calls.back(), "echo:follow");
    // The fetch, the five answers together, the follow-up's answer; one evaluation per answer
    // would have made seven.
    EXPECT_LE(view->evaluations - evaluationsBefore, 3);
    EXPECT_TRUE(log.contains("page failure"));
}

// What a run gathered reaches the page before anything the same run does next with the web view.
TEST_F(QRLCommandDelegateGatheringTest, GatheredAnswersComeBeforeWhatTheRunDoesNext) {
    struct Case {
        const char* name;
        std::function<void(BridgeTestHost&, JscWebView&)> act;
    } cases[] = {
        {"a direct evaluation",
         [](BridgeTestHost&, JscWebView& v) { v.evaluate("console.log('next')"); }},
        {"an immediate script",
         [](BridgeTestHost& h, JscWebView&) {
             h.delegate()->evalJs("console.log('next')", false);
         }},
        {"a scheduled script",
         [](BridgeTestHost& h, JscWebView&) { h.delegate()->evalJs("console.log('next')"); }},
        {"a new page", [](BridgeTestHost&, JscWebView& v) {
             v.loadPage();
             QRLLog("console.log: next");
         }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->loadPage();
        queue->runUntilIdle();
        LogCapture log;
        plugin->onCall = [&](const QRLInvokedUrlCommand& command) {
            if (*command.methodName() == "record") c.act(*host, *view);
        };
        view->evaluate(R"(
            quorvel.exec(function (m) { console.log('answer ' + m); }, null, 'Echo', 'echo', ['a']);
            quorvel.exec(null, null, 'Echo', 'record', []);
        )");
        queue->runUntilIdle();
        plugin->onCall = nullptr;
        const auto lines = log.lines();
        const std::size_t answer = lineOf(lines, "console.log: answer a");
        const std::size_t next = lineOf(lines, "console.log: next");
        ASSERT_LT(answer, lines.size());
        ASSERT_LT(next, lines.size());
        EXPECT_LT(answer, next);
    }
}

// A run that gives the main thread back first delivers what it gathered.
TEST_F(QRLCommandDelegateGatheringTest, ARunThatYieldsDeliversFirst) {
    std::string logWhenTheRunReturned;
    afterRun = [&] { logWhenTheRunReturned = pageLog(); };
    view->evaluate(R"(
        quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'echo', ['a']);
        quorvel.exec(null, null, 'Echo', 'slow', []);
        quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'echo', ['b']);
    )");
    queue->runUntilIdle();
    EXPECT_EQ(logWhenTheRunReturned, R"(["a"])");
    EXPECT_EQ(pageLog(), R"(["a","b"])");
}

// A result still waiting when the next page starts loading is not given to that page.
TEST_F(QRLCommandDelegateGatheringTest, AResultForAPageThatHasGoneIsDropped) {
    LogCapture log;
    std::optional<std::string> oldId;
    plugin->onCall = [&](const QRLInvokedUrlCommand& command) { oldId = command.callbackId(); };
    view->evaluate("quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'record', []);");
    queue->runUntilIdle();
    ASSERT_TRUE(oldId);

    std::thread([&] {
        host->delegate()->sendPluginResult(
            QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "stale"), *oldId);
    }).join();
    host->queue()->resetRequestId();  // what the controller does when a page starts loading
    view->loadPage();
    logEveryResult("quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'echo', ['fresh']);");
    queue->runUntilIdle();
    // (Callback ids need not differ between pages: only the page number tells them apart.)
    EXPECT_EQ(pageLog().find(":stale"), std::string::npos) << pageLog();
    EXPECT_NE(pageLog().find(":fresh\",\"fresh\""), std::string::npos) << pageLog();
    EXPECT_EQ(log.count("Dropped 1 results sent for a page that has gone"), 1u);
}

// An answer sent after the new page started, for a command the gone page sent, is dropped too:
// whether the command was still waiting for its answer when the load started, or its own action
// started the load (the controller resets the queue's page when a load starts).
TEST_F(QRLCommandDelegateGatheringTest, ALateAnswerToACommandOfAGonePageIsDropped) {
    for (const bool actionStartsTheLoad : {false, true}) {
        SCOPED_TRACE(actionStartsTheLoad ? "the action starts the load" : "the load comes later");
        LogCapture log;
        std::optional<std::string> oldId;
        plugin->onCall = [&](const QRLInvokedUrlCommand& command) {
            oldId = command.callbackId();
            if (actionStartsTheLoad) host->queue()->resetRequestId();
        };
        view->evaluate("window.log = [];");
        view->evaluate("quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'record', []);");
        queue->runUntilIdle();
        ASSERT_TRUE(oldId);
        plugin->onCall = nullptr;
        if (!actionStartsTheLoad) host->queue()->resetRequestId();
        view->loadPage();
        logEveryResult();
        std::thread([&] {
            host->delegate()->sendPluginResult(
                QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "late"),
                *oldId);
        }).join();
        queue->runUntilIdle();
        EXPECT_EQ(pageLog(), "[]");
        EXPECT_EQ(log.count("Dropped 1 results sent for a page that has gone"), 1u);
    }
}

// 100,000 results from 8 threads while the page keeps calling: each callback fires exactly once
// and every thread's results arrive in the order it sent them.
TEST_F(QRLCommandDelegateGatheringTest, ResultsFromManyThreadsArriveOnceAndInOrder) {
    plugin->recordsCalls = false;
    view->evaluate(R"(
        window.seen = []; window.bad = 0; window.done = 0; window.echoed = 0;
        for (var t = 0; t < 8; t++) (function (t) {
            seen[t] = 0;
            quorvel.exec(function (m) {
                if (m !== seen[t]) bad++;
                seen[t]++;
                if (m % 1000 === 0)
                    quorvel.exec(function () { echoed++; }, null, 'Echo', 'echo', [m]);
                if (seen[t] === 12500) done++;
            }, null, 'Echo', 'stream', [12500]);
        })(t);
    )");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->evaluate("done + ',' + echoed") != "8,104" &&
           std::chrono::steady_clock::now() < deadline) {
        if (queue->runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    plugin->joinStreams();
    queue->runUntilIdle();
    EXPECT_EQ(view->evaluate("done + ',' + echoed + ',' + bad"), "8,104,0");
    EXPECT_EQ(view->evaluateJSON("seen"), "[12500,12500,12500,12500,12500,12500,12500,12500]");
}

}  // namespace
