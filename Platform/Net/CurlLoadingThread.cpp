/*
 * Runs one background thread that owns the curl multi handle and loops over queued commands,
 * running transfers, finished ones and a poll. Callers append a command under the mutex and wake
 * the poll, so the task map itself needs no lock. A task enters the map when its add is carried
 * out and leaves it by completion, removal or shutdown; each way out takes the easy handle from
 * the multi before didDetach() lets the task free it.
 */
#include "Platform/Net/CurlLoadingThread.h"

#include <curl/curl.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

struct CurlLoadingThread::Core {
    enum class Kind { add, remove, service };
    struct Command {
        Kind kind;
        std::shared_ptr<Task> task;
    };

    std::mutex mutex;
    std::deque<Command> commands;
    bool stopping = false;
    CURLM* multi = nullptr;
    std::map<CURL*, std::shared_ptr<Task>> tasks;  // the added ones; loading thread only
    std::thread thread;

    void post(Kind kind, std::shared_ptr<Task> task) {
        {
            std::lock_guard lock(mutex);
            commands.push_back({kind, std::move(task)});
        }
        // curl_multi_wakeup may be called from any thread. Sent before the poll begins, it makes
        // that poll return at once, so a new command does not wait out the timeout.
        curl_multi_wakeup(multi);
    }

    void detach(const std::shared_ptr<Task>& task) {
        auto* easy = static_cast<CURL*>(task->easyHandle());
        if (tasks.erase(easy)) curl_multi_remove_handle(multi, easy);
        task->didDetach();
    }

    void runCommands() {
        std::deque<Command> batch;
        {
            std::lock_guard lock(mutex);
            // Taking the whole queue keeps the lock short and lets a task callback post again
            // without deadlock; what it posts runs in the next pass.
            batch.swap(commands);
        }
        for (auto& command : batch) {
            auto* easy = static_cast<CURL*>(command.task->easyHandle());
            const bool added = tasks.count(easy) != 0;
            switch (command.kind) {
                case Kind::add:
                    if (added) break;
                    if (command.task->isCancelled() ||
                        curl_multi_add_handle(multi, easy) != CURLM_OK) {
                        // A task refused here gets didDetach() but no didComplete(), so it can
                        // still free its handle.
                        command.task->didDetach();
                        break;
                    }
                    tasks.emplace(easy, command.task);
                    break;
                case Kind::remove:
                    if (added) detach(command.task);
                    break;
                case Kind::service:
                    if (added) command.task->service();
                    break;
            }
        }
    }

    void finishDone() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto it = tasks.find(message->easy_handle);
            if (it == tasks.end()) continue;
            // The copies of the task and the code are needed: the erase may drop the last other
            // reference, and removing the handle invalidates the message.
            const std::shared_ptr<Task> task = it->second;
            const int code = message->data.result;
            tasks.erase(it);
            curl_multi_remove_handle(multi, message->easy_handle);
            task->didComplete(code);
            task->didDetach();
        }
    }

    void run() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
            }
            runCommands();
            int running = 0;
            curl_multi_perform(multi, &running);
            finishDone();
            for (auto& [easy, task] : std::map(tasks)) task->afterPerform();
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Leaving: every transfer still there ends without events.
        for (auto& [easy, task] : std::map(tasks)) detach(task);
    }
};

CurlLoadingThread& CurlLoadingThread::shared() {
    static CurlLoadingThread thread;
    return thread;
}

CurlLoadingThread::CurlLoadingThread() : core_(std::make_unique<Core>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    core_->multi = curl_multi_init();
    // Zero means no limit on connections to one host.
    curl_multi_setopt(core_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    core_->thread = std::thread([core = core_.get()] { core->run(); });
}

CurlLoadingThread::~CurlLoadingThread() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    curl_multi_wakeup(core_->multi);
    // The thread uses the multi handle and core_ until it ends, so the join comes before both are
    // torn down.
    core_->thread.join();
    core_->commands.clear();
    curl_multi_cleanup(core_->multi);
}

void CurlLoadingThread::add(std::shared_ptr<Task> task) {
    core_->post(Core::Kind::add, std::move(task));
}

void CurlLoadingThread::remove(std::shared_ptr<Task> task) {
    core_->post(Core::Kind::remove, std::move(task));
}

void CurlLoadingThread::service(std::shared_ptr<Task> task) {
    core_->post(Core::Kind::service, std::move(task));
}

}  // namespace Platform
