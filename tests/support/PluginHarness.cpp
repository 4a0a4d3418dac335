/*
 * Drives one plugin against a recording delegate: an action is looked up by its exact name, its
 * handler runs on the calling thread, and the answer is read back from the delegate. The plugin
 * must hold the same delegate the harness waits on, so both are always changed together.
 */
#include "support/PluginHarness.h"

#include <gtest/gtest.h>

namespace testing_support {

PluginHarness::PluginHarness(std::shared_ptr<QRLPlugin> plugin, std::string service,
                             std::shared_ptr<RecordingCommandDelegate> delegate)
    : plugin_(std::move(plugin)), service_(std::move(service)), delegate_(std::move(delegate)) {
    plugin_->setCommandDelegate(delegate_);
    plugin_->pluginInitialize();
}

void PluginHarness::useDelegate(std::shared_ptr<RecordingCommandDelegate> delegate) {
    delegate_ = std::move(delegate);
    plugin_->setCommandDelegate(delegate_);
}

bool PluginHarness::start(const std::string& action, const std::string& callbackId,
                          const QRLValue& arguments) {
    const auto* handler = plugin_->actionFor(action);
    if (!handler) {
        ADD_FAILURE() << plugin_->className() << " has no action '" << action << "'";
        return false;
    }
    (*handler)(*plugin_, makeCommand(callbackId, service_, action, arguments));
    return true;
}

RecordedResult PluginHarness::call(const std::string& action, const QRLValue& arguments) {
    // Results pile up in the delegate, so the count beforehand marks where this answer lands: with
    // 3 recorded, the call waits for 4 and returns index 3.
    const std::size_t before = delegate_->results().size();
    if (!start(action, service_ + std::to_string(++calls_), arguments)) return {};
    EXPECT_TRUE(delegate_->waitForResults(before + 1)) << action << " " << arguments.dump();
    const auto results = delegate_->results();
    EXPECT_EQ(results.size(), before + 1) << action << " answered more than once";
    return results.size() > before ? results[before] : RecordedResult{};
}

}  // namespace testing_support
