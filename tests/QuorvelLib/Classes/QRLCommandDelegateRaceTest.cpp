// Results sent from worker threads while the main thread flushes the command queue with delayed
// responses. Run under ThreadSanitizer this shows that a worker's send touches none of the
// delegate's main-thread state; in any build it shows that every result arrives, in the order
// each worker sent its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Testing/ManualMainQueue.h"
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;

namespace {

constexpr const char* kCallback = "nativeCallback('";

/// The worker and result number of each result for an id "w<worker>_<result>" that `script`
/// delivers (a script may deliver many), in order.
std::vector<std::pair<int, int>> workersAndIndices(const std::string& script) {
    std::vector<std::pair<int, int>> found;
    for (auto at = script.find(kCallback); at != std::string::npos;
         at = script.find(kCallback, at + 1)) {
        int worker = -1;
        int index = -1;
        if (std::sscanf(script.c_str() + at + std::string(kCallback).size(), "w%d_%d'", &worker,
                        &index) == 2)
            found.emplace_back(worker, index);
    }
    return found;
}

TEST(QRLCommandDelegateRaceTest, WorkersSendResultsDuringADelayedFlush) {
    constexpr int kWorkers = 3;
    constexpr int kResultsPerWorker = 400;
    Platform::Testing::ScopedManualMainQueue mainQueue;
    auto webView = std::make_shared<FunctionWebView>();
    auto host = BridgeTestHost::make(webView);
    auto plugin = std::make_shared<EchoPlugin>();
    host->registerPlugin("Echo", plugin);
    const auto delegate = host->delegate();

    std::atomic<int> running{kWorkers};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kResultsPerWorker; ++i) {
                delegate->sendPluginResult(
                    QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK, i),
                    "w" + std::to_string(w) + "_" + std::to_string(i));
            }
            running.fetch_sub(1);
        });
    }

    // The main thread keeps flushing (each flush writes the delayed-responses flag twice) and
    // runs a command now and then, so the flag changes while the workers send.
    go.store(true);
    int flushes = 0;
    while (running.load() > 0) {
        if (flushes % 16 == 0)
            host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["tick"]]])");
        delegate->flushCommandQueueWithDelayedJs();
        mainQueue->runOne();
        ++flushes;
    }
    for (auto& worker : workers) worker.join();
    mainQueue->runUntilIdle();

    std::map<int, std::vector<int>> received;
    for (const auto& script : webView->scripts) {
        for (const auto& [worker, index] : workersAndIndices(script))
            received[worker].push_back(index);
    }
    std::vector<int> expected(kResultsPerWorker);
    for (int i = 0; i < kResultsPerWorker; ++i) expected[i] = i;
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kWorkers));
    for (const auto& [worker, indices] : received)
        EXPECT_EQ(indices, expected) << "worker " << worker;
    EXPECT_FALSE(plugin->calls.empty());  // the flushes ran commands meanwhile
}

}  // namespace
