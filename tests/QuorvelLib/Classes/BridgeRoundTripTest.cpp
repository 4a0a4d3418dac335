// Whole crossings of the bridge with the real bridge script running in JavaScriptCore: page code
// calls exec, the page signals, the native side fetches and runs the command, the result script
// calls the page's callback, and what the callback queued runs in the same native run.
#include <gtest/gtest.h>

#include "Platform/Testing/JscWebView.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;
using Platform::Testing::JscWebView;

namespace {

class BridgeRoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view = std::make_shared<JscWebView>();
        host = BridgeTestHost::make(view);
        plugin = std::make_shared<EchoPlugin>();
        host->registerPlugin("Echo", plugin);
        // What the controller does with a "vex" navigation: fetch, run, refuse the load.
        view->onNavigation = [this](const std::string& url) {
            if (url.rfind("vex:", 0) != 0) return true;
            ++signals;
            host->queue()->fetchCommandsFromJs();
            host->queue()->executePending();
            return false;
        };
        queue->runUntilIdle();  // deviceready
        view->evaluate("window.log = [];");
    }

    std::string pageLog() { return view->evaluateJSON("window.log"); }

    Platform::Testing::ScopedManualMainQueue queue;
    std::shared_ptr<JscWebView> view;
    std::shared_ptr<BridgeTestHost> host;
    std::shared_ptr<EchoPlugin> plugin;
    int signals = 0;
};

// The call made inside the callback travels back as the callback script's return value: no second
// signal is needed. (It runs in the same native run unless that run has used up its 8 ms, which a
// loaded machine can make happen; the delegate's own tests pin the same-run case.)
TEST_F(BridgeRoundTripTest, ACallbackAndTheCallItMakesCompleteWithoutASecondSignal) {
    view->evaluate(R"(
        quorvel.exec(function (m) {
            log.push('ok:' + m);
            quorvel.exec(function (m2) { log.push('ok2:' + m2); }, null, 'Echo', 'echo', ['second']);
        }, function (e) { log.push('fail:' + e); }, 'Echo', 'echo', ['first']);
    )");
    EXPECT_EQ(signals, 0);  // the decision arrives after the page's script has returned
    queue->runUntilIdle();
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"echo:first", "echo:second"}));
    EXPECT_EQ(pageLog(), R"(["ok:first","ok2:second"])");
}

TEST_F(BridgeRoundTripTest, ABurstOfCallsSignalsOnceAndRunsInOrder) {
    view->evaluate(R"(
        for (var i = 0; i < 5; i++)
            quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'echo', ['n' + i]);
    )");
    queue->runUntilIdle();
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(pageLog(), R"(["n0","n1","n2","n3","n4"])");
}

TEST_F(BridgeRoundTripTest, ByteBuffersTravelBothWays) {
    view->evaluate(R"(
        quorvel.exec(function (buf) {
            log.push(buf instanceof ArrayBuffer, Array.prototype.slice.call(new Uint8Array(buf)).join(','));
        }, null, 'Echo', 'echoBytes', [new Uint8Array([0, 1, 254, 255])]);
    )");
    queue->runUntilIdle();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"echoBytes"}));
    EXPECT_EQ(pageLog(), R"([true,"0,1,254,255"])");
}

TEST_F(BridgeRoundTripTest, KeptCallbacksReceiveEveryResultUntilTheLast) {
    view->evaluate(R"(
        quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'progress', []);
    )");
    queue->runUntilIdle();
    EXPECT_EQ(pageLog(), R"(["step 1","step 2","done"])");
}

TEST_F(BridgeRoundTripTest, ErrorsInsideThePageDoNotLoseTheQueuedBatch) {
    Platform::Testing::LogCapture log;
    view->evaluate(R"(
        quorvel.exec(function () {
            quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'echo', ['still runs']);
            throw new Error('page bug');
        }, null, 'Echo', 'echo', ['first']);
    )");
    queue->runUntilIdle();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"echo:first", "echo:still runs"}));
    EXPECT_EQ(pageLog(), R"(["still runs"])");
}

TEST_F(BridgeRoundTripTest, UnknownServicesAndActionsFailQuietlyTowardsThePage) {
    Platform::Testing::LogCapture log;
    view->evaluate(R"(
        quorvel.exec(function () { log.push('called'); }, function () { log.push('failed'); }, 'Missing', 'x', []);
        quorvel.exec(function () { log.push('called'); }, function () { log.push('failed'); }, 'Echo', 'nope', []);
        quorvel.exec(function (m) { log.push(m); }, null, 'Echo', 'echo', ['after']);
    )");
    queue->runUntilIdle();
    EXPECT_EQ(pageLog(), R"(["after"])");
    EXPECT_EQ(log.countContaining("ERROR: Plugin 'Missing' not found"), 1u);
    EXPECT_EQ(log.count("ERROR: Method 'nope:' not defined in Plugin 'Echo'"), 1u);
}

}  // namespace
