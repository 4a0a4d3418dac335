/*
 * Stands in for the real delegate by storing what plugins send instead of passing it to a page.
 * Answers may come from any thread, so the recorded lists, plugins and settings are guarded by one
 * mutex, and each new result wakes the threads blocked in waitForResults. Readers get copies,
 * which stay valid while more answers arrive.
 */
#include "support/RecordingCommandDelegate.h"

#include <filesystem>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"

namespace testing_support {

std::optional<std::string> RecordingCommandDelegate::pathForResource(
    const std::string& resourcepath) {
    const std::string path = wwwRoot + "/" + resourcepath;
    std::error_code ec;
    // The error_code form makes a failed lookup count as a missing file instead of throwing.
    if (wwwRoot.empty() || !std::filesystem::exists(path, ec)) return std::nullopt;
    return path;
}

std::shared_ptr<QRLPlugin> RecordingCommandDelegate::getCommandInstance(
    const std::string& pluginName) {
    // Names are lowercased here and on registration, so "Echo" finds a plugin registered as
    // "echo".
    const std::string key = Platform::lowercaseString(pluginName);
    std::lock_guard lock(mutex_);
    const auto it = plugins_.find(key);
    return it == plugins_.end() ? nullptr : it->second;
}

void RecordingCommandDelegate::sendPluginResult(QRLPluginResult::Ptr result,
                                                const std::optional<std::string>& callbackId) {
    RecordedResult r;
    r.callbackId = callbackId;
    // A null result is still recorded, with status 0 and no message, so it counts for waiters.
    if (result) {
        r.status = result->status();
        r.message = result->message();
        r.keepCallback = result->keepCallback();
    }
    {
        // The lock ends before the notify, so a woken waiter need not block on the mutex again.
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(r));
    }
    arrived_.notify_all();
}

void RecordingCommandDelegate::evalJs(const std::string& js) {
    evalJs(js, true);
}

// The script is only stored, never run, and the scheduling flag makes no difference.
void RecordingCommandDelegate::evalJs(const std::string& js, bool) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(js);
}

void RecordingCommandDelegate::runInBackground(std::function<void()> block) {
    Platform::GlobalQueue::shared().async(std::move(block));
}

bool RecordingCommandDelegate::URLIsWhitelisted(const Platform::URL& url) {
    {
        // The lock covers the recording alone: `whitelisted` may call back into this delegate, and
        // the mutex is not recursive.
        std::lock_guard lock(mutex_);
        whitelistQuestions_.push_back(url.absoluteString());
    }
    return whitelisted ? whitelisted(url) : true;
}

std::vector<std::string> RecordingCommandDelegate::whitelistQuestions() const {
    std::lock_guard lock(mutex_);
    return whitelistQuestions_;
}

QRLValue RecordingCommandDelegate::settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

bool RecordingCommandDelegate::waitForResults(std::size_t count,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so results that arrived earlier satisfy the wait at
    // once, and spurious wake-ups do not end it.
    return arrived_.wait_for(lock, timeout, [&] { return results_.size() >= count; });
}

std::vector<RecordedResult> RecordingCommandDelegate::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

RecordedResult RecordingCommandDelegate::lastResult() const {
    std::lock_guard lock(mutex_);
    return results_.empty() ? RecordedResult{} : results_.back();
}

std::vector<std::string> RecordingCommandDelegate::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

void RecordingCommandDelegate::registerPlugin(const std::string& serviceName,
                                              std::shared_ptr<QRLPlugin> plugin) {
    const std::string key = Platform::lowercaseString(serviceName);
    std::lock_guard lock(mutex_);
    // Registering a name again, in any letter case, replaces the earlier plugin.
    plugins_[key] = std::move(plugin);
}

void RecordingCommandDelegate::setSettings(QRLValue settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

QRLInvokedUrlCommand makeCommand(const std::string& callbackId, const std::string& service,
                                 const std::string& action, QRLValue arguments) {
    return QRLInvokedUrlCommand(std::move(arguments), callbackId, service, action);
}

}  // namespace testing_support
