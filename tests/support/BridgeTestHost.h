#pragma once
// A controller stand-in for bridge tests: owns a command queue and a command delegate made the
// way the controller makes them, serves plugins a test registers, and evaluates scripts through
// whatever web view the test gives it.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace testing_support {

class BridgeTestHost : public QRLBridgeHost, public std::enable_shared_from_this<BridgeTestHost> {
  public:
    static std::shared_ptr<BridgeTestHost> make(
        std::shared_ptr<Platform::WebView> webView = nullptr);

    std::shared_ptr<Platform::WebView> webView() const override { return webView_; }
    std::shared_ptr<QRLCommandDelegate> commandDelegate() const override { return delegate_; }
    std::shared_ptr<QRLCommandQueue> commandQueue() const override { return queue_; }
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) override;
    QRLValue settings() const override { return QRLValue::object(); }
    std::string userAgent() const override { return "test-agent"; }
    std::string wwwFolderName() const override { return "www"; }

    void registerPlugin(const std::string& serviceName, std::shared_ptr<QRLPlugin> plugin);
    void setWebView(std::shared_ptr<Platform::WebView> webView) { webView_ = std::move(webView); }
    std::shared_ptr<QRLCommandDelegateImpl> delegate() const { return delegate_; }
    std::shared_ptr<QRLCommandQueue> queue() const { return queue_; }

  private:
    std::shared_ptr<Platform::WebView> webView_;
    std::shared_ptr<QRLCommandQueue> queue_;
    std::shared_ptr<QRLCommandDelegateImpl> delegate_;
    std::map<std::string, std::shared_ptr<QRLPlugin>> plugins_;
};

/// A web view whose answers come from a function of the script; records every script.
class FunctionWebView : public Platform::WebView {
  public:
    explicit FunctionWebView(std::function<std::string(const std::string&)> answer = nullptr)
        : answer_(std::move(answer)) {}
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
        willUse();
        scripts.push_back(script);
        return answer_ ? answer_(script) : std::string();
    }
    std::vector<std::string> scripts;

  private:
    std::function<std::string(const std::string&)> answer_;
};

/// A plugin for bridge tests and benchmarks: "echo" answers OK with its first argument (with the
/// arguments array when there is none), "echoArguments" always with the arguments array,
/// "record" only notes the call, "slow" takes 20 ms, "throws" throws, "echoBytes" and "progress"
/// answer as their comments say. Every call counts in callCount and, unless recordsCalls is off,
/// is recorded as "action:arg0"; every reset counts in resets.
///
/// Threads: actions and onReset run on the main thread, as every plugin's do, and the hooks run
/// inside them; the fields are read by the test on that thread too (none is synchronised).
class EchoPlugin : public QRLPlugin {
  public:
    std::string className() const override { return "EchoPlugin"; }
    const ActionTable& actionTable() const override;
    void onReset() override { ++resets; }

    void echo(const QRLInvokedUrlCommand& command);
    void echoArguments(const QRLInvokedUrlCommand& command);
    void record(const QRLInvokedUrlCommand& command);
    void slow(const QRLInvokedUrlCommand& command);
    void throws(const QRLInvokedUrlCommand& command);
    /// Answers with the first argument's bytes as a byte buffer.
    void echoBytes(const QRLInvokedUrlCommand& command);
    /// Answers twice keeping the callback ("step 1", "step 2"), then once more without ("done").
    void progress(const QRLInvokedUrlCommand& command);
    /// Starts a thread of its own that answers the first argument's number of times with the
    /// numbers 0, 1, … in order, keeping the callback until the last. joinStreams waits for
    /// every such thread (the destructor does too).
    void stream(const QRLInvokedUrlCommand& command);
    void joinStreams();
    ~EchoPlugin() override;

    std::vector<std::string> calls;
    std::size_t callCount = 0;
    int resets = 0;
    /// Off in benchmarks: recording builds a text per call, which is not the bridge's own cost.
    bool recordsCalls = true;
    /// Runs inside "echo", "echoArguments" and "record", before any answer.
    std::function<void(const QRLInvokedUrlCommand&)> onCall;
    /// Runs inside "echo" and "echoArguments" once the answer has been sent.
    std::function<void(const QRLInvokedUrlCommand&)> onAnswered;

  private:
    /// Counts the call; true when its text is to be recorded.
    bool countCall();
    std::vector<std::thread> streams_;
    void answer(QRLPluginResult::Ptr result, const QRLInvokedUrlCommand& command);
};

}  // namespace testing_support
