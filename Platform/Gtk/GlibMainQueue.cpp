/*
 * Keeps tasks in a locked queue and lets GLib idle sources on the default context take them out
 * one at a time. Immediate tasks enter the queue directly, delayed ones when their timer fires, so
 * both obey the same order and the same holds. The queue state lives in a shared core that each
 * source references, which lets a source fire after the queue object is destroyed. Ending a hold
 * restores the wake-ups that were used up during it.
 */
#include "Platform/Gtk/GlibMainQueue.h"

#include <glib.h>

#include <cmath>
#include <deque>
#include <mutex>

namespace Platform {

// The mutex guards all the fields. A task and its wake-up are added under one lock, so the two
// counts can be compared when a hold ends.
struct GlibMainQueue::Core {
    std::mutex mutex;
    std::deque<Task> tasks;
    std::size_t wakes = 0;  // idle sources scheduled and not yet run
    int holds = 0;
    bool closed = false;  // the queue is gone: sources that still fire do nothing

    // One idle source per task: each runs the oldest task, so tasks keep their order.
    static void scheduleWake(const std::shared_ptr<Core>& core) {
        // The source owns a heap copy of the shared pointer, freed by the destroy callback when
        // GLib drops the source. Default priority lets tasks compete equally with other
        // default-priority sources, which an ordinary idle priority would not.
        g_idle_add_full(G_PRIORITY_DEFAULT, &Core::drainOne, new std::shared_ptr<Core>(core),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); });
    }

    static gboolean drainOne(gpointer data) {
        auto& core = *static_cast<std::shared_ptr<Core>*>(data);
        Task task;
        {
            std::lock_guard lock(core->mutex);
            // Counted down even when no task is taken, so that release can see how many wake-ups
            // are lacking.
            --core->wakes;
            if (core->closed || core->holds > 0 || core->tasks.empty()) return G_SOURCE_REMOVE;
            task = std::move(core->tasks.front());
            core->tasks.pop_front();
        }
        // Runs without the lock, because the task may itself queue work or take a hold.
        task();
        return G_SOURCE_REMOVE;
    }

    static void push(const std::shared_ptr<Core>& core, Task task) {
        std::lock_guard lock(core->mutex);
        if (core->closed) return;
        core->tasks.push_back(std::move(task));
        ++core->wakes;
        scheduleWake(core);
    }
};

GlibMainQueue::GlibMainQueue()
    : core_(std::make_shared<Core>()),
      mainThread_(std::this_thread::get_id()),
      loop_(g_main_loop_new(nullptr, FALSE)) {}

GlibMainQueue::~GlibMainQueue() {
    {
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        core_->tasks.clear();
    }
    g_main_loop_unref(static_cast<GMainLoop*>(loop_));
}

void GlibMainQueue::async(Task task) {
    Core::push(core_, std::move(task));
}

void GlibMainQueue::after(double seconds, Task task) {
    if (seconds <= 0) {
        async(std::move(task));
        return;
    }
    struct Delayed {
        std::shared_ptr<Core> core;
        Task task;
    };
    // Rounded up so that a task is not due early: 0.0004 seconds becomes 1 ms, not 0.
    const auto ms = static_cast<guint>(std::ceil(seconds * 1000.0));
    // When due, the task joins the ordered queue like any other.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            auto* d = static_cast<Delayed*>(data);
            // A timer that fires during a hold only queues its task, which then waits for the
            // release.
            Core::push(d->core, std::move(d->task));
            return G_SOURCE_REMOVE;
        },
        new Delayed{core_, std::move(task)},
        [](gpointer data) { delete static_cast<Delayed*>(data); });
}

bool GlibMainQueue::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

void GlibMainQueue::hold() {
    std::lock_guard lock(core_->mutex);
    ++core_->holds;
}

void GlibMainQueue::release() {
    std::lock_guard lock(core_->mutex);
    // A release without a hold does nothing, and an inner one (2 to 1) only counts down.
    if (core_->holds == 0 || --core_->holds > 0) return;
    // Tasks whose wake-ups were swallowed while held get a wake-up each again.
    while (core_->wakes < core_->tasks.size()) {
        // With three tasks queued and one wake-up still pending, two are added.
        ++core_->wakes;
        Core::scheduleWake(core_);
    }
}

bool GlibMainQueue::isHeld() const {
    std::lock_guard lock(core_->mutex);
    return core_->holds > 0;
}

void GlibMainQueue::beginEnding() {
    // Set before the wake-up, so the awakened loop already sees the flag.
    ending_ = true;
    g_main_context_wakeup(nullptr);
}

bool GlibMainQueue::isEnding() const {
    return ending_;
}

void GlibMainQueue::run() {
    g_main_loop_run(static_cast<GMainLoop*>(loop_));
}

void GlibMainQueue::quit() {
    g_main_loop_quit(static_cast<GMainLoop*>(loop_));
}

bool GlibMainQueue::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    bool expired = false;
    const guint timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::ceil(timeoutSeconds * 1000.0)),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    // Tested before the first iteration, so a condition that already holds returns without
    // waiting.
    bool reached = done();
    while (!reached && !expired) {
        // Blocks until some source is ready; the timer guarantees that this happens by the
        // deadline.
        g_main_context_iteration(nullptr, TRUE);
        reached = done();
    }
    // An expired timer has removed itself. One still pending must be removed here, since it points
    // at a local variable.
    if (!expired) g_source_remove(timer);
    return reached;
}

GlibMainQueue* GlibMainQueue::installed() {
    if (!MainQueue::isInstalled()) return nullptr;
    return dynamic_cast<GlibMainQueue*>(&MainQueue::shared());
}

}  // namespace Platform
