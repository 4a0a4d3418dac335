/*
 * Gives bridge tests a host object and a plugin to call. The host ties a web view, a command queue
 * and a command delegate together and finds plugins by name without regard to case. The plugin's
 * actions answer, stay silent, wait, throw or send several results, so a test can choose the
 * behaviour it needs. A plugin has to be registered before its actions can answer, because
 * registration hands it the delegate that sends the results.
 */
#include "support/BridgeTestHost.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/TextValues.h"

namespace testing_support {

std::shared_ptr<BridgeTestHost> BridgeTestHost::make(std::shared_ptr<Platform::WebView> webView) {
    // The queue and the delegate each take a shared pointer to the host, so they are made here,
    // once the host has an owner, and not in its constructor.
    auto host = std::make_shared<BridgeTestHost>();
    host->webView_ = std::move(webView);
    // Queue first, then the delegate, which takes the queue from its controller.
    host->queue_ = std::make_shared<QRLCommandQueue>(host);
    host->delegate_ = std::make_shared<QRLCommandDelegateImpl>(host);
    return host;
}

std::shared_ptr<QRLPlugin> BridgeTestHost::getCommandInstance(const std::string& pluginName) {
    const std::string key = Platform::lowercaseString(pluginName);
    const auto it = plugins_.find(key);
    return it == plugins_.end() ? nullptr : it->second;
}

// Lower case makes "Echo" and "echo" one key, so a second registration under either replaces the
// first plugin. The delegate is set before the pointer is moved into the map.
void BridgeTestHost::registerPlugin(const std::string& serviceName,
                                    std::shared_ptr<QRLPlugin> plugin) {
    const std::string key = Platform::lowercaseString(serviceName);
    plugin->setCommandDelegate(delegate_);
    plugins_[key] = std::move(plugin);
}

const QRLPlugin::ActionTable& EchoPlugin::actionTable() const {
    static const ActionTable table = {
        {"echo", action(&EchoPlugin::echo)},
        {"echoArguments", action(&EchoPlugin::echoArguments)},
        {"record", action(&EchoPlugin::record)},
        {"slow", action(&EchoPlugin::slow)},
        {"throws", action(&EchoPlugin::throws)},
        {"echoBytes", action(&EchoPlugin::echoBytes)},
        {"progress", action(&EchoPlugin::progress)},
        {"stream", action(&EchoPlugin::stream)},
    };
    return table;
}

namespace {
// A string is written without quotes and another value as its JSON text: "hi" gives "echo:hi" and
// 5 gives "echo:5". Without an argument the text ends at the colon.
std::string describeCall(const std::string& action, const QRLInvokedUrlCommand& command) {
    const auto first = command.argumentAtIndex(0);
    return action + ":" +
           (first ? (first->is_string() ? first->get<std::string>() : first->dump()) : "");
}
}  // namespace

// Each call is counted, but the caller builds its text only if this returns true, which saves
// those allocations when recording is off.
bool EchoPlugin::countCall() {
    ++callCount;
    return recordsCalls;
}

// The hook runs even if the delegate is gone and nothing was sent. echoBytes, progress and stream
// send their results themselves and do not reach it.
void EchoPlugin::answer(QRLPluginResult::Ptr result, const QRLInvokedUrlCommand& command) {
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(std::move(result), command.callbackId());
    if (onAnswered) onAnswered(command);
}

void EchoPlugin::echo(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back(describeCall("echo", command));
    if (onCall) onCall(command);
    // Only the answer that is sent is built: a benchmark counts every allocation per call.
    auto first = command.argumentAtIndex(0);
    answer(first ? std::make_shared<QRLPluginResult>(QRLResultStatus::OK, std::move(first))
                 : QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK,
                                                                   command.arguments()),
           command);
}

void EchoPlugin::echoArguments(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back(describeCall("echoArguments", command));
    if (onCall) onCall(command);
    answer(
        QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK, command.arguments()),
        command);
}

// Sends no result itself, so the callback stays open unless the `onCall` hook answers it.
void EchoPlugin::record(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back(describeCall("record", command));
    if (onCall) onCall(command);
}

void EchoPlugin::slow(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back(describeCall("slow", command));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void EchoPlugin::throws(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back(describeCall("throws", command));
    throw std::runtime_error("plugin failure");
}

void EchoPlugin::echoBytes(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back("echoBytes");
    // A missing argument becomes empty data, so the answer is then an empty buffer.
    const QRLValue bytes =
        command.argumentAtIndex(0, Platform::makeData({}), QRLInvokedUrlCommand::Kind::Data);
    if (auto delegate = commandDelegate()) {
        delegate->sendPluginResult(QRLPluginResult::resultWithStatusMessageAsArrayBuffer(
                                       QRLResultStatus::OK, bytes.get_binary()),
                                   command.callbackId());
    }
}

void EchoPlugin::progress(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back("progress");
    auto delegate = commandDelegate();
    if (!delegate) return;
    for (const char* step : {"step 1", "step 2"}) {
        auto result = QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, step);
        // Keeps the callback open for the results that follow; "done" is sent without this flag as
        // the last of three.
        result->setKeepCallbackAsBool(true);
        delegate->sendPluginResult(result, command.callbackId());
    }
    delegate->sendPluginResult(
        QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "done"),
        command.callbackId());
}

void EchoPlugin::stream(const QRLInvokedUrlCommand& command) {
    if (countCall()) calls.push_back("stream");
    const auto count = Platform::integerValue(command.argumentAtIndex(0, 0));
    // The thread holds the delegate weakly and locks it for one result at a time, so it stops
    // early once the delegate is gone. It copies the callback id because `command` is a reference
    // that may not outlive this call.
    std::weak_ptr<QRLCommandDelegate> weakDelegate = commandDelegate();
    streams_.emplace_back([weakDelegate, count, callbackId = command.callbackId()] {
        for (std::int64_t i = 0; i < count; ++i) {
            const auto delegate = weakDelegate.lock();
            if (!delegate) return;
            auto result = QRLPluginResult::resultWithStatusMessageAsInt(
                QRLResultStatus::OK, static_cast<std::int32_t>(i));
            // True for all but the last result: a count of 3 gives true, true, false. A count of 0
            // sends nothing.
            result->setKeepCallbackAsBool(i + 1 < count);
            delegate->sendPluginResult(std::move(result), callbackId);
        }
    });
}

// Destroying a std::thread that is still joinable terminates the program, so the threads are
// joined before the vector is cleared. The destructor calls this for the same reason.
void EchoPlugin::joinStreams() {
    for (auto& thread : streams_)
        if (thread.joinable()) thread.join();
    streams_.clear();
}

EchoPlugin::~EchoPlugin() {
    joinStreams();
}

}  // namespace testing_support
