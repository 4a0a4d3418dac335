/*
 * Takes operations in the order they were added and runs them on threads started on demand, up to
 * a fixed maximum. The working state sits in a Core owned jointly by the queue and its threads, so
 * a thread can finish after the queue object is gone. Adding work may start a thread; the
 * destructor sets stopping, and a thread exits once it then finds the deque empty.
 */
#include "Platform/Dispatch/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Foundation/Log.h"

namespace Platform {

struct OperationQueue::Core {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Operation> operations;
    std::vector<std::thread> threads;
    unsigned waiting = 0;  // threads waiting for work
    unsigned running = 0;  // operations running
    bool stopping = false;

    static void work(const std::shared_ptr<Core>& core) {
        std::unique_lock lock(core->mutex);
        for (;;) {
            ++core->waiting;
            core->wake.wait(lock, [&] { return core->stopping || !core->operations.empty(); });
            --core->waiting;
            if (core->operations.empty()) return;  // stopping and drained
            Operation operation = std::move(core->operations.front());
            core->operations.pop_front();
            ++core->running;
            lock.unlock();
            try {
                operation();
            } catch (const std::exception& e) {
                QRLLog("Uncaught exception in operation: %@", e.what());
            } catch (...) {
                QRLLog("Uncaught exception in operation");
            }
            // Must come before the lock is retaken: a capture may hold the last reference to the
            // queue, whose destructor locks this same non-recursive mutex.
            operation = nullptr;  // release what it captured before counting it finished
            lock.lock();
            --core->running;
            if (core->operations.empty() && core->running == 0) core->idle.notify_all();
        }
    }
};

OperationQueue::OperationQueue(unsigned maxConcurrentOperationCount)
    : maxConcurrentOperationCount_(std::max(1u, maxConcurrentOperationCount)),
      core_(std::make_shared<Core>()) {}

OperationQueue::~OperationQueue() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        // Moved out under the lock but joined without it, because a finishing worker has to retake
        // the mutex.
        threads.swap(core_->threads);
    }
    core_->wake.notify_all();
    for (auto& thread : threads) {
        // Released from one of its own operations: that thread ends by itself after it.
        if (thread.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself; its own shared_ptr keeps Core alive until work returns.
            thread.detach();
        } else {
            thread.join();
        }
    }
}

// A notified thread counts as waiting until it retakes the mutex. With one waiting, a first
// operation compares 1 > 1 and starts nothing; a second added before that thread wakes compares 2
// > 1 and starts another, if the maximum allows.
void OperationQueue::addOperationWithBlock(Operation operation) {
    std::lock_guard lock(core_->mutex);
    core_->operations.push_back(std::move(operation));
    // A thread more when the waiting ones cannot take every queued operation at once.
    if (core_->operations.size() > core_->waiting &&
        core_->threads.size() < maxConcurrentOperationCount_) {
        core_->threads.emplace_back([core = core_] { Core::work(core); });
    }
    core_->wake.notify_one();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(core_->mutex);
    core_->idle.wait(lock, [&] { return core_->operations.empty() && core_->running == 0; });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->operations.size() + core_->running;
}

}  // namespace Platform
