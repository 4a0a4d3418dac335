#pragma once
// A web view for tests whose answers the test scripts: each evaluation takes the next queued
// answer, or else asks the responder, or else gives the empty text. Every evaluated script is
// recorded in order, together with whether it ran on the main thread (evaluation belongs there).
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/UI/WebView.h"

namespace Platform::Testing {

class ScriptedWebView : public WebView {
  public:
    using Responder = std::function<std::string(const std::string& script)>;

    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;

    /// The answer of a later evaluation; queued answers are given in order, before the responder.
    void enqueueAnswer(std::string answer);
    /// Answers evaluations when no queued answer is left.
    void setResponder(Responder responder);

    /// The evaluated scripts, oldest first.
    std::vector<std::string> scripts() const;
    /// The number of evaluated scripts equal to `script`.
    std::size_t count(const std::string& script) const;
    /// Evaluations made off the main thread (with an installed main queue); a fault if not 0.
    std::size_t evaluationsOffMainThread() const;
    std::size_t pendingAnswers() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> answers_;
    Responder responder_;
    std::vector<std::string> scripts_;
    std::size_t offMainThread_ = 0;
};

}  // namespace Platform::Testing
