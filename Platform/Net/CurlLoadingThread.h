#pragma once
// The one thread that drives every transfer of the process on libcurl's multi interface. Other
// threads hand it tasks and requests and never wait for it: adding, removing and servicing a
// task are queued and the thread is woken. Everything a task does with its easy handle once
// added happens on this thread.
#include <memory>

namespace Platform {

class CurlLoadingThread {
  public:
    class Task {
      public:
        virtual ~Task() = default;
        /// The task's CURL* easy handle, set up before the task is added.
        virtual void* easyHandle() const = 0;
        /// A task cancelled before the thread took it is never added.
        virtual bool isCancelled() const = 0;
        /// Asked for with service(): e.g. resume what was paused.
        virtual void service() = 0;
        /// After every pass over the transfers: e.g. hand over what arrived.
        virtual void afterPerform() = 0;
        /// The transfer ended by itself with this CURLcode (not after remove()).
        virtual void didComplete(int curlCode) = 0;
        /// The last call, also for a removed task: the easy handle may be released now.
        virtual void didDetach() = 0;
    };

    static CurlLoadingThread& shared();

    void add(std::shared_ptr<Task> task);
    /// Takes a task out without completion; a task not (yet) added is just dropped.
    void remove(std::shared_ptr<Task> task);
    /// Calls the task's service() on the thread, when it is still there.
    void service(std::shared_ptr<Task> task);

    ~CurlLoadingThread();

  private:
    CurlLoadingThread();
    struct Core;
    std::unique_ptr<Core> core_;
};

}  // namespace Platform
