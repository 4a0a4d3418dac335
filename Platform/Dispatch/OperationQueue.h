#pragma once
// A queue of operations that runs them on threads of its own, like the platform's operation
// queue: at most maxConcurrentOperationCount at a time, taken in the order they were added (a
// count of 1 makes it serial). Threads are started as work needs them and kept until the queue
// goes away. The queue may be released from one of its own operations.
#include <cstddef>
#include <functional>
#include <memory>

namespace Platform {

class OperationQueue {
  public:
    using Operation = std::function<void()>;

    static constexpr unsigned kDefaultMaxConcurrentOperationCount = 4;

    explicit OperationQueue(
        unsigned maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount);
    /// Operations already added still run; the threads end once the queue is empty.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    /// Adds an operation; callable from any thread, also from an operation of this queue.
    void addOperationWithBlock(Operation operation);
    /// Blocks until every operation added so far has finished. Never call it from an operation.
    void waitUntilAllOperationsAreFinished();

    unsigned maxConcurrentOperationCount() const { return maxConcurrentOperationCount_; }
    /// Operations waiting or running.
    std::size_t operationCount() const;

  private:
    struct Core;  // shared with the threads, so a thread that outlives the queue finds it alive

    unsigned maxConcurrentOperationCount_;
    std::shared_ptr<Core> core_;
};

}  // namespace Platform
