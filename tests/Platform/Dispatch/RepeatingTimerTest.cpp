/*
 * Moves a hand-driven main queue through time and counts handler calls, so no test depends on real
 * waiting. A step takes two calls in order: advance moves the clock, then runUntilIdle runs what
 * has come due.
 */
#include "Platform/Dispatch/RepeatingTimer.h"

#include <gtest/gtest.h>

#include "Platform/Testing/ManualMainQueue.h"

namespace {

using Platform::RepeatingTimer;

TEST(RepeatingTimerTest, FiresEveryIntervalUntilInvalidated) {
    Platform::Testing::ScopedManualMainQueue queue;
    int fired = 0;
    auto timer = RepeatingTimer::scheduled(0.5, [&] { ++fired; });
    queue->advance(0.4);
    queue->runUntilIdle();
    EXPECT_EQ(fired, 0);
    // After the early 0.4, the steps bring the clock to 0.9, 1.4, 1.9 and 2.4, and each must add
    // exactly one firing.
    for (int i = 1; i <= 4; ++i) {
        queue->advance(0.5);
        queue->runUntilIdle();
        EXPECT_EQ(fired, i);
    }
    timer->invalidate();
    queue->advance(5);
    queue->runUntilIdle();
    EXPECT_EQ(fired, 4);
    EXPECT_FALSE(timer->isValid());
}

TEST(RepeatingTimerTest, InvalidatingFromTheHandlerOrDroppingTheTimerStopsIt) {
    Platform::Testing::ScopedManualMainQueue queue;
    int fired = 0;
    std::shared_ptr<RepeatingTimer> self;
    // Captured by reference because self is assigned only after scheduled returns. The handler
    // then drops the test's reference while it is still running.
    self = RepeatingTimer::scheduled(1, [&] {
        ++fired;
        self->invalidate();
        self.reset();
    });
    int droppedFired = 0;
    auto dropped = RepeatingTimer::scheduled(1, [&] { ++droppedFired; });
    dropped.reset();
    for (int i = 0; i < 3; ++i) {
        queue->advance(1);
        queue->runUntilIdle();
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(droppedFired, 0);
    // Stopped timers must leave no delayed work behind in the queue.
    EXPECT_EQ(queue->delayed(), 0u);
}

}  // namespace
