/*
 * Feeds the queue blocks that record how they ran, then checks the record: a count of one gives
 * order without overlap, and a count of four gives four blocks at once while the rest wait. The
 * last test lets a block drop the final reference to its own queue. The blocks write to locals of
 * the test by reference, so the tests wait for them before reading the results.
 */
#include "Platform/Dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using Platform::OperationQueue;

TEST(OperationQueueTest, SerialQueueRunsOneAtATimeInOrder) {
    OperationQueue queue(1);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i) {
        queue.addOperationWithBlock([&, i] {
            // fetch_add returns the count before the increment, so anything but 0 means another
            // block has not yet reached its fetch_sub. The sleep widens that window.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(OperationQueueTest, ConcurrentQueueRunsUpToItsCountAtOnce) {
    OperationQueue queue(4);
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool release = false;
    for (int i = 0; i < 6; ++i) {
        // Waiting gives up the mutex, so further blocks can enter while earlier ones are held. The
        // count only grows: it stops at 4 until release, then reaches 6.
        queue.addOperationWithBlock([&] {
            std::unique_lock lock(mutex);
            ++inside;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return inside == 4; }));
        // Never more than four: the other two wait for a thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(inside, 4);
        // Changed under the mutex, so a block cannot test the predicate, miss the notification and
        // then sleep on.
        release = true;
    }
    changed.notify_all();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(inside, 6);
}

TEST(OperationQueueTest, QueueReleasedByItsOwnOperationFinishesIt) {
    auto queue = std::make_shared<OperationQueue>(2);
    std::atomic<bool> ran{false};
    std::atomic<bool> done{false};
    auto* raw = queue.get();
    // The capture empties the local pointer, which is why the call goes through raw. The closure
    // must be mutable to reset its copy.
    raw->addOperationWithBlock([queue = std::move(queue), &ran, &done]() mutable {
        ran = true;
        queue.reset();  // the last reference goes on the queue's own thread
        done = true;
    });
    // The test no longer holds a queue to wait on, so it polls for up to 500 × 5 ms, or 2.5
    // seconds.
    for (int i = 0; i < 500 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(done);
}
