#pragma once
// The platform's default-priority concurrent queue: a fixed pool of worker threads. Tasks may
// run at the same time; each component guards the state it shares.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

class GlobalQueue {
  public:
    using Task = std::function<void()>;

    /// The process-wide pool (created on first use, joined at exit).
    static GlobalQueue& shared();

    explicit GlobalQueue(unsigned threads);
    ~GlobalQueue();
    GlobalQueue(const GlobalQueue&) = delete;
    GlobalQueue& operator=(const GlobalQueue&) = delete;

    void async(Task task);
    /// Blocks until every task queued so far has finished (for tests and shutdown).
    void waitIdle();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Platform
