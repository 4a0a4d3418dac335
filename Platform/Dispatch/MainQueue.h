#pragma once
// The one way to put work on the main thread. Tasks run one at a time, in the order they were
// queued; each task is one turn of the run loop. The program installs the GLib-backed queue,
// tests a ManualMainQueue they drive turn by turn.
#include <functional>
#include <memory>

#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class MainQueue {
  public:
    using Task = std::function<void()>;
    virtual ~MainQueue() = default;

    /// Runs `task` on the main thread on a later turn; callable from any thread.
    virtual void async(Task task) = 0;
    /// Runs `task` on the main thread once `seconds` have passed (0: the next turn).
    virtual void after(double seconds, Task task) = 0;
    /// True on the thread that runs the queue's tasks.
    virtual bool isMainThread() const = 0;

    /// The slot of the process's queue (no default). Installing is done at start-up (or per
    /// test) before any other thread uses the queue; every other call may come from any thread.
    static ServiceSlot<MainQueue>& slot();
    /// The installed queue, for code that cannot run without one: every task and answer goes
    /// through it, so queuing work nowhere would lose it silently. With none installed this
    /// writes "quorvel: no main queue installed" and aborts; code that may run without a queue
    /// asks isInstalled() first.
    static MainQueue& shared();
    static void install(std::shared_ptr<MainQueue> queue) { slot().install(std::move(queue)); }
    static bool isInstalled() { return slot().isInstalled(); }
};

/// Shorthands for the installed queue.
inline void dispatchMain(MainQueue::Task task) {
    MainQueue::shared().async(std::move(task));
}
inline bool isMainThread() {
    return MainQueue::isInstalled() && MainQueue::shared().isMainThread();
}

}  // namespace Platform
