#pragma once
// A command delegate for plugin tests: records every result and script, runs background work
// on the real global queue, finds plugins a test registers, and lets a test wait for results.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"

namespace testing_support {

struct RecordedResult {
    std::optional<std::string> callbackId;
    std::int32_t status = 0;
    std::optional<QRLValue> message;
    bool keepCallback = false;
};

class RecordingCommandDelegate : public QRLCommandDelegate {
  public:
    std::optional<std::string> pathForResource(const std::string& resourcepath) override;
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) override;
    void sendPluginResult(QRLPluginResult::Ptr result,
                          const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> block) override;
    std::string userAgent() override { return userAgentText; }
    /// Answers from `whitelisted` (absent: every URL is whitelisted) and records the question.
    bool URLIsWhitelisted(const Platform::URL& url) override;
    QRLValue settings() override;

    /// Blocks until at least `count` results arrived or `timeout` passed; true when they did.
    bool waitForResults(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<RecordedResult> results() const;
    RecordedResult lastResult() const;
    std::vector<std::string> scripts() const;

    void registerPlugin(const std::string& serviceName, std::shared_ptr<QRLPlugin> plugin);
    void setSettings(QRLValue settings);

    std::string wwwRoot;  // pathForResource looks here
    std::string userAgentText = "Mozilla/5.0 (quorvel test)";
    std::function<bool(const Platform::URL&)> whitelisted;  // set before use from other threads
    std::vector<std::string> whitelistQuestions() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RecordedResult> results_;
    std::vector<std::string> scripts_;
    std::vector<std::string> whitelistQuestions_;
    std::map<std::string, std::shared_ptr<QRLPlugin>> plugins_;
    QRLValue settings_ = QRLValue::object();
};

/// A command as the queue would build it.
QRLInvokedUrlCommand makeCommand(const std::string& callbackId, const std::string& service,
                                 const std::string& action, QRLValue arguments = QRLValue::array());

}  // namespace testing_support
