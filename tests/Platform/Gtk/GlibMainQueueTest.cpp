// The GLib main queue without a display: order, holds, delays and late sources.
#include "Platform/Gtk/GlibMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::GlibMainQueue;

// Holds the queue to strict first-in, first-out order, whichever thread adds a task and even when
// a task adds another.
TEST(GlibMainQueue, TasksRunInOrderOnePerTurnFromAnyThread) {
    GlibMainQueue queue;
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    std::thread other([&] { queue.async([&] { order.push_back(2); }); });
    // Joining before the next async() settles that 2 is queued ahead of 3; without it the expected
    // order would be a race.
    other.join();
    queue.async([&] {
        order.push_back(3);
        // Added while 3 is running, when 4 is already waiting, so it lands behind 4. A queue that
        // ran nested tasks at once would give 1, 2, 3, 5, 4.
        queue.async([&] { order.push_back(5); });
    });
    queue.async([&] { order.push_back(4); });
    EXPECT_TRUE(queue.runUntil([&] { return order.size() == 5; }, 5));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(queue.isMainThread());
}

TEST(GlibMainQueue, HeldTasksWaitForTheOutermostReleaseAndKeepTheirOrder) {
    GlibMainQueue queue;
    std::vector<std::string> order;
    queue.async([&] { order.push_back("before"); });
    queue.hold();
    // Holds nest: two holds need two releases, so the first release below still leaves the queue
    // held and `order` empty.
    queue.hold();
    queue.async([&] { order.push_back("during"); });
    EXPECT_TRUE(queue.isHeld());
    EXPECT_FALSE(
        queue.runUntil([&] { return !order.empty(); }, 0.1));  // the loop turns; nothing runs
    queue.release();
    EXPECT_FALSE(queue.runUntil([&] { return !order.empty(); }, 0.1));
    queue.release();
    queue.release();  // an extra release is harmless
    EXPECT_FALSE(queue.isHeld());
    EXPECT_TRUE(queue.runUntil([&] { return order.size() == 2; }, 5));
    EXPECT_EQ(order, (std::vector<std::string>{"before", "during"}));
}

TEST(GlibMainQueue, DelayedTasksJoinTheQueueWhenDue) {
    GlibMainQueue queue;
    std::vector<std::string> order;
    // Registered latest first, so the expected order can only come from the due times, not from
    // the order of the calls.
    queue.after(0.15, [&] { order.push_back("late"); });
    queue.after(0.05, [&] { order.push_back("soon"); });
    queue.after(0, [&] { order.push_back("now"); });
    EXPECT_TRUE(queue.runUntil([&] { return order.size() == 3; }, 5));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
}

TEST(GlibMainQueue, SourcesThatFireAfterTheQueueIsGoneDoNothing) {
    std::atomic<int> ran{0};
    {
        GlibMainQueue queue;
        queue.async([&] { ++ran; });
        queue.after(0.05, [&] { ++ran; });
    }
    GlibMainQueue next;
    // The condition never holds, so the loop turns for the full 0.2 s, well past the 0.05 s delay.
    // `ran` outlives both queues, so a task that wrongly ran would be counted.
    next.runUntil([] { return false; }, 0.2);  // the old sources fire here
    EXPECT_EQ(ran.load(), 0);
}

TEST(GlibMainQueue, RunEndsAtQuit) {
    GlibMainQueue queue;
    bool ran = false;
    queue.async([&] {
        ran = true;
        queue.quit();
    });
    queue.run();
    EXPECT_TRUE(ran);
}

}  // namespace
