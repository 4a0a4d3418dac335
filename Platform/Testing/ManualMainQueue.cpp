/*
 * A main queue driven by hand: tasks wait in ready_ until runOne takes them, and delayed ones wait
 * in timers_ until advance moves the clock. The thread that constructs the queue counts as the
 * main thread.
 */
#include "Platform/Testing/ManualMainQueue.h"

namespace Platform::Testing {

ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

void ManualMainQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
}

void ManualMainQueue::after(double seconds, Task task) {
    std::lock_guard lock(mutex_);
    if (seconds <= 0) {
        ready_.push_back(std::move(task));
        return;
    }
    timers_.emplace(now_ + seconds, std::move(task));
}

bool ManualMainQueue::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

bool ManualMainQueue::runOne() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return false;
        task = std::move(ready_.front());
        ready_.pop_front();
    }
    // Runs outside the lock, so the task can queue further tasks.
    task();
    return true;
}

// The limit ends the loop when tasks keep queueing new ones.
std::size_t ManualMainQueue::runUntilIdle(std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && runOne()) ++n;
    return n;
}

void ManualMainQueue::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
    // Due tasks are only made ready, earliest first, not run. With the clock at 2, a delay of 0.5
    // is due at 2.5, so advance(1) releases it.
    while (!timers_.empty() && timers_.begin()->first <= now_) {
        ready_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
    }
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
}

std::size_t ManualMainQueue::delayed() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

ScopedManualMainQueue::ScopedManualMainQueue()
    : queue_(std::make_shared<ManualMainQueue>()), installed_(MainQueue::slot(), queue_) {}

}  // namespace Platform::Testing
