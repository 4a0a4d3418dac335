// The shell's main-thread-only entry points stop a call from another thread at once, naming the
// operation, instead of racing with the main thread's state.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Platform/Testing/ManualMainQueue.h"
#include "QuorvelLib/Classes/QRLPluginRegistry.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;

namespace {

// Joining before returning keeps the objects that the call captures by reference alive while the
// worker uses them. It also means the caller's next line runs only after the call has finished.
void onWorker(const std::function<void()>& call) {
    std::thread worker(call);
    worker.join();
}

TEST(MainThreadEntryPointsTest, ACallFromAnotherThreadAborts) {
    // The threadsafe style runs the death statement in a freshly started test process instead of a
    // bare fork, which matters because the statement starts a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The operation is the exact name that the abort message must contain, so a check that fires
    // under another entry point's name fails the case.
    struct Case {
        const char* operation;
        std::function<void(BridgeTestHost&, QRLPluginRegistry&)> call;
    } cases[] = {
        {"QRLCommandQueue::executePending",
         [](BridgeTestHost& host, QRLPluginRegistry&) { host.queue()->executePending(); }},
        {"QRLCommandQueue::enqueueCommandBatch",
         [](BridgeTestHost& host, QRLPluginRegistry&) { host.queue()->enqueueCommandBatch("[]"); }},
        {"QRLCommandDelegateImpl::flushCommandQueueWithDelayedJs",
         [](BridgeTestHost& host, QRLPluginRegistry&) {
             host.delegate()->flushCommandQueueWithDelayedJs();
         }},
        {"QRLCommandDelegateImpl::evalJsHelper2",
         [](BridgeTestHost& host, QRLPluginRegistry&) { host.delegate()->evalJs("x()", false); }},
        {"QRLPluginRegistry::getCommandInstance",
         [](BridgeTestHost&, QRLPluginRegistry& registry) {
             registry.getCommandInstance("Echo", {});
         }},
    };
    for (const auto& c : cases) {
        // The queue, host and registry are built inside the statement so that they exist in the
        // process that dies. A call that returns normally also fails the expectation.
        EXPECT_DEATH(
            {
                Platform::Testing::ScopedManualMainQueue queue;
                auto host = BridgeTestHost::make(std::make_shared<FunctionWebView>());
                QRLPluginRegistry registry;
                registry.loadConfiguration({{"echo", "EchoPlugin"}}, {});
                onWorker([&] { c.call(*host, registry); });
            },
            std::string("quorvel: ") + c.operation + " called off the main thread")
            << c.operation;
    }
}

TEST(MainThreadEntryPointsTest, ResultsMayStillBeSentFromAnyThread) {
    Platform::Testing::ScopedManualMainQueue queue;
    auto webView = std::make_shared<FunctionWebView>();
    auto host = BridgeTestHost::make(webView);
    onWorker([&] {
        host->delegate()->sendPluginResult(QRLPluginResult::resultWithStatus(QRLResultStatus::OK),
                                           "bg");
        // Without a second argument the script is scheduled, whereas the false used in the table
        // above asks for evaluation at once.
        host->delegate()->evalJs("later()");
    });
    queue->runUntilIdle();
    // Both reach the page, on the main thread, in one gathered evaluation.
    ASSERT_EQ(webView->scripts.size(), 1u);
    // The arguments are the callback id, status 1 for OK, a null message and 0 for a callback that
    // is not kept. A substring search is used because the evaluation holds the other script too.
    EXPECT_NE(webView->scripts[0].find("nativeCallback('bg',1,null,0)"), std::string::npos);
    EXPECT_NE(webView->scripts[0].find("later()"), std::string::npos);
}

}  // namespace
