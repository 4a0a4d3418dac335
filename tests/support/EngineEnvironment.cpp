#include "support/EngineEnvironment.h"

namespace testing_support {
namespace {

Platform::GtkRuntime::Options runtimeOptions(const std::string& folder,
                                             const EngineEnvironment::Options& options) {
    Platform::GtkRuntime::Options runtime;
    runtime.engine.dataDirectory = folder + "/data";
    runtime.engine.cacheDirectory =
        options.cacheDirectory.empty() ? folder + "/cache" : options.cacheDirectory;
    runtime.engine.answersScriptDialogs = true;  // nobody is there to dismiss a dialog
    // Pages sort their requests as in the program, with the extension the build made.
    runtime.engine.webProcessExtensionsDirectory = QRL_TEST_BINARY_DIR "/web-process-extensions";
    return runtime;
}

}  // namespace

bool EngineEnvironment::displayAvailable() {
    return Platform::GtkRuntime::initializeToolkit();
}

EngineEnvironment::EngineEnvironment(Options options) {
    if (options.mainBundlePath)
        mainBundle_.emplace(Platform::Bundle::slot(),
                            std::make_shared<Platform::Bundle>(*options.mainBundlePath));
    runtime_ = std::make_unique<Platform::GtkRuntime>(runtimeOptions(folder_.path(), options));
}

// The runtime goes first (web views and the engine before the folder their data is in).
EngineEnvironment::~EngineEnvironment() {
    runtime_.reset();
}

std::shared_ptr<Platform::GtkWebView> EngineEnvironment::makeWebView(
    std::shared_ptr<Platform::WebViewDelegate> delegate) const {
    auto webView = std::static_pointer_cast<Platform::GtkWebView>(engine().createWebView());
    if (webView) webView->setDelegate(std::move(delegate));
    return webView;
}

bool EngineEnvironment::spinUntil(const std::function<bool()>& done, double seconds) const {
    return queue().runUntil(done, seconds);
}

void EngineEnvironment::spinFor(double seconds) const {
    queue().runUntil([] { return false; }, seconds);
}

}  // namespace testing_support
