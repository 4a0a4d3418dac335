#pragma once
// The one way to put work on the main thread. Tasks run one at a time, in the order they were
// queued; each task is one turn of the run loop. The program installs the GLib-backed queue,
// tests a ManualMainQueue they drive turn by turn.
#include <functional>
#include <memory>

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

    /// The installed queue. Installing is done once at start-up (or per test), before any
    /// other thread uses the queue.
    static MainQueue& shared();
    static void install(std::shared_ptr<MainQueue> queue);
    static bool isInstalled();
};

/// Shorthands for the installed queue.
inline void dispatchMain(MainQueue::Task task) {
    MainQueue::shared().async(std::move(task));
}
inline bool isMainThread() {
    return MainQueue::isInstalled() && MainQueue::shared().isMainThread();
}

}  // namespace Platform
