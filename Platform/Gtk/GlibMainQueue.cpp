#include "Platform/Gtk/GlibMainQueue.h"

#include <glib.h>

#include <cmath>

namespace Platform {

GlibMainQueue::GlibMainQueue()
    : mainThread_(std::this_thread::get_id()), loop_(g_main_loop_new(nullptr, FALSE)) {}

GlibMainQueue::~GlibMainQueue() { g_main_loop_unref(static_cast<GMainLoop*>(loop_)); }

void GlibMainQueue::scheduleWake() {
    // One idle source per task: each runs the oldest task, so tasks keep their order.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GlibMainQueue::drainOne, this, nullptr);
}

void GlibMainQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ++wakes_;
    scheduleWake();
}

void GlibMainQueue::after(double seconds, Task task) {
    if (seconds <= 0) {
        async(std::move(task));
        return;
    }
    struct Delayed {
        GlibMainQueue* self;
        Task task;
    };
    const auto ms = static_cast<guint>(std::ceil(seconds * 1000.0));
    // When due, the task joins the ordered queue like any other.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            auto* d = static_cast<Delayed*>(data);
            d->self->async(std::move(d->task));
            return G_SOURCE_REMOVE;
        },
        new Delayed{this, std::move(task)}, [](gpointer data) { delete static_cast<Delayed*>(data); });
}

bool GlibMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

int GlibMainQueue::drainOne(void* raw) {
    auto* self = static_cast<GlibMainQueue*>(raw);
    Task task;
    {
        std::lock_guard lock(self->mutex_);
        --self->wakes_;
        if (self->holds_ > 0 || self->tasks_.empty()) return G_SOURCE_REMOVE;
        task = std::move(self->tasks_.front());
        self->tasks_.pop_front();
    }
    task();
    return G_SOURCE_REMOVE;
}

void GlibMainQueue::hold() { ++holds_; }

void GlibMainQueue::release() {
    if (holds_ == 0 || --holds_ > 0) return;
    std::lock_guard lock(mutex_);
    // Tasks whose wake-ups were swallowed while held get a wake-up each again.
    while (wakes_ < tasks_.size()) {
        ++wakes_;
        scheduleWake();
    }
}

void GlibMainQueue::run() { g_main_loop_run(static_cast<GMainLoop*>(loop_)); }

void GlibMainQueue::quit() { g_main_loop_quit(static_cast<GMainLoop*>(loop_)); }

}  // namespace Platform
