/*
 * Answers script evaluations for tests from state kept under one mutex. An evaluation is recorded
 * first, then answered from the front of the queue, and only an empty queue lets the responder
 * run. The other methods fill that state or read it, so a test can prepare answers and inspect the
 * calls from different threads.
 */
#include "Platform/Testing/ScriptedWebView.h"

#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"

namespace Platform::Testing {

std::string ScriptedWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
        // The main queue is consulted only once it is known to be installed; without one nothing
        // is counted.
        if (MainQueue::isInstalled() && !MainQueue::shared().isMainThread()) ++offMainThread_;
        // With "a" and "b" queued, the first two evaluations return them and the third reaches the
        // responder.
        if (!answers_.empty()) {
            std::string answer = std::move(answers_.front());
            answers_.pop_front();
            return answer;
        }
        responder = responder_;
    }
    // Outside the lock: a responder may evaluate again (as page code calling back would).
    return responder ? responder(script) : std::string();
}

void ScriptedWebView::enqueueAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

void ScriptedWebView::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<std::string> ScriptedWebView::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::size_t ScriptedWebView::count(const std::string& script) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(scripts_.begin(), scripts_.end(), script));
}

std::size_t ScriptedWebView::evaluationsOffMainThread() const {
    std::lock_guard lock(mutex_);
    return offMainThread_;
}

std::size_t ScriptedWebView::pendingAnswers() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

// The responder stays set; only queued answers, recorded scripts and the off-main count are reset.
void ScriptedWebView::clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    scripts_.clear();
    offMainThread_ = 0;
}

}  // namespace Platform::Testing
