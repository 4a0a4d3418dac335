#pragma once
// The program's main queue over the GLib main loop of the default context. Tasks queued from
// any thread run in order, one per loop iteration. While the queue is held (a synchronous
// script evaluation waits in a nested loop), tasks stay queued and run, still in order, once
// the outermost hold ends.
#include <deque>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"

namespace Platform {

class GlibMainQueue : public MainQueue, public std::enable_shared_from_this<GlibMainQueue> {
public:
    GlibMainQueue();
    ~GlibMainQueue() override;

    void async(Task task) override;
    void after(double seconds, Task task) override;
    bool isMainThread() const override;

    /// Nested holds count; tasks run again when the count returns to zero. Main thread only.
    void hold();
    void release();
    bool isHeld() const { return holds_ > 0; }

    /// Runs the loop of the default context until quit() (main thread).
    void run();
    void quit();

private:
    static int drainOne(void* self);
    void scheduleWake();

    std::mutex mutex_;
    std::deque<Task> tasks_;
    unsigned wakes_ = 0;  // idle sources scheduled and not yet run
    int holds_ = 0;
    std::thread::id mainThread_;
    void* loop_ = nullptr;  // GMainLoop*, owned
};

}  // namespace Platform
