// The batch path from the page: any text is enqueued as a batch, parsed (on the spot or on the
// global queue), built into commands and executed against a plugin that answers each command
// with its arguments, so the result writer sees whatever the page sent.
#include <cstdint>
#include <string>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "support/BridgeTestHost.h"

namespace {

class AnswerPlugin : public QRLPlugin {
  public:
    std::string className() const override { return "AnswerPlugin"; }
    const ActionTable& actionTable() const override {
        static const ActionTable table = {{"answer", action(&AnswerPlugin::answer)},
                                          {"multipart", action(&AnswerPlugin::multipart)}};
        return table;
    }
    void answer(const QRLInvokedUrlCommand& command) {
        auto result = std::make_shared<QRLPluginResult>(QRLResultStatus::OK, command.arguments());
        result->setKeepCallbackAsBool(
            command.argumentAtIndex(1, false, QRLInvokedUrlCommand::Kind::Number) == true);
        commandDelegate()->sendPluginResult(result, command.callbackId());
        (void)command.argumentAtIndex(0, "", QRLInvokedUrlCommand::Kind::String);
    }
    void multipart(const QRLInvokedUrlCommand& command) {
        commandDelegate()->sendPluginResult(QRLPluginResult::resultWithStatusMessageAsMultipart(
                                                QRLResultStatus::OK, command.arguments()),
                                            command.callbackId());
    }
};

struct World {
    World() {
        queue = std::make_shared<Platform::Testing::ManualMainQueue>();
        Platform::MainQueue::install(queue);
        webView = std::make_shared<testing_support::FunctionWebView>();
        host = testing_support::BridgeTestHost::make(webView);
        host->registerPlugin("Answer", std::make_shared<AnswerPlugin>());
    }
    std::shared_ptr<Platform::Testing::ManualMainQueue> queue;
    std::shared_ptr<testing_support::FunctionWebView> webView;
    std::shared_ptr<testing_support::BridgeTestHost> host;
    Platform::Testing::LogCapture log;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    world.host->queue()->enqueueCommandBatch(
        std::string(reinterpret_cast<const char*>(data), size));
    world.host->queue()->executePending();
    Platform::GlobalQueue::shared().waitIdle();
    world.queue->runUntilIdle();
    // Nothing may stay behind: the next input starts from an empty queue.
    world.host->queue()->executePending();
    world.queue->runUntilIdle();
    world.webView->scripts.clear();
    world.log.clear();
    return 0;
}
