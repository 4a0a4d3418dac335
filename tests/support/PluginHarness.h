#pragma once
// Runs a plugin's actions the way the command queue does (by the exact action name, with a
// command of its own callback id) against a RecordingCommandDelegate. An action the plugin does
// not have is a test failure, never a crash of the test binary.
//
// Threads: start() and call() run on the test's thread; answers may arrive from any thread
// through the delegate.
#include <memory>
#include <optional>
#include <string>

#include "QuorvelLib/Classes/QRLPlugin.h"
#include "support/RecordingCommandDelegate.h"

namespace testing_support {

class PluginHarness {
  public:
    /// Gives `plugin` the delegate and initialises it; `service` names the commands.
    PluginHarness(std::shared_ptr<QRLPlugin> plugin, std::string service,
                  std::shared_ptr<RecordingCommandDelegate> delegate =
                      std::make_shared<RecordingCommandDelegate>());

    /// Runs `action` under `callbackId` and returns at once. An unknown action adds a test
    /// failure and gives false.
    bool start(const std::string& action, const std::string& callbackId,
               const QRLValue& arguments = QRLValue::array());
    /// Runs `action` under a fresh callback id and waits for its one answer; adds a test failure
    /// (and gives an empty result) when the action is unknown, no answer comes or more than one.
    RecordedResult call(const std::string& action, const QRLValue& arguments = QRLValue::array());

    /// Hands the plugin (and the harness's waiting) to another delegate, without initialising
    /// the plugin again.
    void useDelegate(std::shared_ptr<RecordingCommandDelegate> delegate);

    QRLPlugin& plugin() const { return *plugin_; }
    RecordingCommandDelegate& delegate() const { return *delegate_; }
    const std::shared_ptr<RecordingCommandDelegate>& sharedDelegate() const { return delegate_; }

  private:
    std::shared_ptr<QRLPlugin> plugin_;
    std::string service_;
    std::shared_ptr<RecordingCommandDelegate> delegate_;
    int calls_ = 0;
};

}  // namespace testing_support
