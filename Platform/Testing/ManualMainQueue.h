#pragma once
// A main queue a test drives by hand: tasks wait until the test runs turns, delayed tasks wait
// until the test advances the queue's own clock. The constructing thread is the main thread.
//
// Threads: async, after, isMainThread, pending and delayed may be called from any thread (a
// test's workers queue main-queue tasks while the test drives the queue); the queue's state is
// guarded by one lock, never held while a task runs. runOne, runUntilIdle and advance are the
// main thread's: a task runs on the thread that runs it, and main-queue tasks expect the main
// thread.
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"

namespace Platform::Testing {

class ManualMainQueue : public MainQueue {
  public:
    ManualMainQueue();

    void async(Task task) override;
    void after(double seconds, Task task) override;
    bool isMainThread() const override;

    /// Runs the oldest ready task; false when none is ready.
    bool runOne();
    /// Runs ready tasks, including those they queue, until none is ready (at most `limit`).
    std::size_t runUntilIdle(std::size_t limit = 1000000);
    /// Moves the clock on; delayed tasks that became due join the ready tasks in due order.
    void advance(double seconds);
    /// Ready tasks not yet run.
    std::size_t pending() const;
    /// Delayed tasks not yet due.
    std::size_t delayed() const;

  private:
    mutable std::mutex mutex_;
    std::deque<Task> ready_;
    std::multimap<double, Task> timers_;
    double now_ = 0;
    std::thread::id mainThread_;
};

/// Installs a fresh ManualMainQueue for the lifetime of a test and puts back the queue that
/// was installed before.
class ScopedManualMainQueue {
  public:
    ScopedManualMainQueue();
    ManualMainQueue& operator*() { return *queue_; }
    ManualMainQueue* operator->() { return queue_.get(); }

  private:
    std::shared_ptr<ManualMainQueue> queue_;
    ScopedService<MainQueue> installed_;
};

}  // namespace Platform::Testing
