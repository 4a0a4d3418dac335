#pragma once
// The program's main queue over the GLib main loop of the default context. Tasks queued from
// any thread run in order, one per loop iteration. While the queue is held (a synchronous
// script evaluation waits in a nested loop), tasks stay queued and run, still in order, once
// the outermost hold ends.
//
// The application's end is announced to the queue (beginEnding) as soon as it is asked for, from
// a signal handler, the window's close button or a timer, even while the queue is held: a nested
// wait that is under way then gives up at once, so the end is never held up by a busy page, and
// waits started after that are kept short.
//
// Threads: the thread that makes the queue is its main thread. async, after, isMainThread,
// quit, beginEnding and isEnding may be called from any thread; hold, release, isHeld, run and
// runUntil only on the main thread, the one that iterates the default context.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"

namespace Platform {

class GlibMainQueue : public MainQueue {
  public:
    GlibMainQueue();
    ~GlibMainQueue() override;
    GlibMainQueue(const GlibMainQueue&) = delete;
    GlibMainQueue& operator=(const GlibMainQueue&) = delete;

    void async(Task task) override;
    void after(double seconds, Task task) override;
    bool isMainThread() const override;

    /// Nested holds count; tasks run again when the count returns to zero. Main thread only.
    void hold();
    void release();
    bool isHeld() const;

    /// The application is ending: wakes the main loop so that a nested wait notices. Lasts for
    /// the life of the queue. Any thread.
    void beginEnding();
    bool isEnding() const;

    /// Runs the loop of the default context until quit() (main thread).
    void run();
    /// Ends run(); callable from any thread.
    void quit();
    /// Iterates the loop (main thread) until `done` gives true or `timeoutSeconds` pass; gives
    /// whether `done` became true. For tests and benchmarks that wait for the engine.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    /// The installed main queue when it is a GlibMainQueue, else null.
    static GlibMainQueue* installed();

  private:
    struct Core;  // shared with the GLib sources, so a source that fires late finds it alive

    std::shared_ptr<Core> core_;
    std::thread::id mainThread_;
    std::atomic<bool> ending_ = false;
    void* loop_ = nullptr;  // GMainLoop*, owned
};

}  // namespace Platform
