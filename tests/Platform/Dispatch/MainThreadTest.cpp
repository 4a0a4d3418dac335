/*
 * Checks that the main-thread assertion passes on the thread running the test, with or without a
 * main queue installed, and aborts with the operation's name on another thread.
 */
#include "Platform/Dispatch/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "Platform/Testing/ManualMainQueue.h"

namespace {

void callFromWorker(const char* operation) {
    std::thread worker([operation] { Platform::assertMainThread(operation); });
    worker.join();
}

}  // namespace

TEST(MainThreadTest, PassesOnTheMainThreadAndBeforeAQueueIsInstalled) {
    Platform::assertMainThread("startUp");  // no queue yet: the one thread there is
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::assertMainThread("loadView");
}

TEST(MainThreadTest, AWorkerThreadAbortsNamingTheOperation) {
    // This style runs the death statement in a re-executed test binary, so the worker thread
    // starts in a fresh process instead of a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Platform::Testing::ScopedManualMainQueue queue;
            callFromWorker("QRLCommandQueue::executePending");
        },
        "quorvel: QRLCommandQueue::executePending called off the main thread");
}
