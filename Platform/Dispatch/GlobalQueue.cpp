/*
 * Runs queued tasks on a fixed set of threads that share one deque, the running_ count and the
 * stopping_ flag, all guarded by mutex_. async pushes a task and wakes one worker; work pops the
 * oldest and runs it unlocked. The destructor lets the workers drain the deque before it joins
 * them.
 */
#include "Platform/Dispatch/GlobalQueue.h"

#include <algorithm>

#include "Platform/Foundation/Log.h"

namespace Platform {

GlobalQueue& GlobalQueue::shared() {
    // hardware_concurrency may return 0 when the count is unknown; the floor gives 4 threads then,
    // as it does for 2, while 16 stays 16.
    static GlobalQueue queue(std::max(4u, std::thread::hardware_concurrency()));
    return queue;
}

GlobalQueue::GlobalQueue(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

GlobalQueue::~GlobalQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void GlobalQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void GlobalQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void GlobalQueue::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping and drained
            task = std::move(tasks_.front());
            tasks_.pop_front();
            // Counted under the same lock as the pop, so waitIdle cannot see an empty deque and
            // miss this task.
            ++running_;
        }
        try {
            task();
        } catch (const std::exception& e) {
            // No exception crosses a thread boundary; the task's owner failed to catch it.
            QRLLog("Uncaught exception in background task: %@", e.what());
        } catch (...) {
            QRLLog("Uncaught exception in background task");
        }
        task = nullptr;  // release captures before reporting idle
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (tasks_.empty() && running_ == 0) idle_.notify_all();
        }
    }
}

}  // namespace Platform
