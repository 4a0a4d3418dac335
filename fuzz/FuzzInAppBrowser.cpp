// The in-app browser's two readers of outside input: the option string of "open" and the
// "vex-iab" URLs a page navigates to. The input's first line is an option string, the rest a URL
// text the browser's page asks to load (also tried after "vex-iab://InAppBrowser1/"). Nothing
// may crash, options must come out the same when read twice, and a decision answers at most
// once.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/RecordingApplication.h"
#include "Platform/UI/WebEngine.h"
#include "Plugins/in-app-browser/QRLInAppBrowser.h"
#include "support/RecordingCommandDelegate.h"
#include "support/RecordingWebView.h"

namespace {

class FuzzEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override { return "fuzz"; }
    std::shared_ptr<Platform::WebView> createWebView() override {
        return std::make_shared<testing_support::RecordingWebView>();
    }
};

struct World {
    std::shared_ptr<Platform::Testing::ManualMainQueue> queue =
        std::make_shared<Platform::Testing::ManualMainQueue>();
    Platform::ScopedService<Platform::MainQueue> queueSlot{Platform::MainQueue::slot(), queue};
    Platform::ScopedService<Platform::WebEngine> engine{Platform::WebEngine::slot(),
                                                        std::make_shared<FuzzEngine>()};
    Platform::ScopedService<Platform::Application> application{
        Platform::Application::slot(), std::make_shared<Platform::Testing::RecordingApplication>()};
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLInAppBrowser> plugin = std::make_shared<QRLInAppBrowser>();
};

World& world() {
    static World* made = [] {
        Platform::Log::setSink([](const std::string&) {});
        auto* w = new World;  // kept for the process: the slots stay installed
        w->plugin->setCommandDelegate(w->delegate);
        w->plugin->pluginInitialize();
        const auto open =
            QRLInvokedUrlCommand(QRLValue::array({"https://example.org/", "_blank", "hidden=yes"}),
                                 "InAppBrowser0", "InAppBrowser", "open");
        (*w->plugin->actionFor("open"))(*w->plugin, open);
        w->queue->runUntilIdle();
        return w;
    }();
    return *made;
}

bool sameOptions(const QRLInAppBrowserOptions& a, const QRLInAppBrowserOptions& b) {
    return a.location == b.location && a.toolbar == b.toolbar &&
           a.closebuttoncaption == b.closebuttoncaption && a.toolbarposition == b.toolbarposition &&
           a.clearcache == b.clearcache && a.clearsessioncache == b.clearsessioncache &&
           a.presentationstyle == b.presentationstyle && a.transitionstyle == b.transitionstyle &&
           a.hidden == b.hidden && a.disallowoverscroll == b.disallowoverscroll;
}

void decide(World& w, const std::string& url) {
    const auto& screen = w.plugin->inAppBrowserViewController();
    if (!screen || !screen->webView()) std::abort();
    auto& page = *screen->webView();
    // A pending injection for the id the URL may name.
    const auto inject = QRLInvokedUrlCommand(QRLValue::array({"1"}), "InAppBrowser1",
                                             "InAppBrowser", "injectScriptCode");
    (*w.plugin->actionFor("injectScriptCode"))(*w.plugin, inject);
    const auto before = w.delegate->results().size();
    w.plugin->webViewShouldStartLoadWithRequest(page, Platform::URLRequest(url),
                                                Platform::NavigationType::other);
    if (w.delegate->results().size() > before + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& w = world();
    // A fresh record of answers for each input, so a long run holds no more than one input's.
    w.delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    w.plugin->setCommandDelegate(w.delegate);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view options = input.substr(0, newline);
    const std::string rest =
        newline == std::string_view::npos ? std::string() : std::string(input.substr(newline + 1));

    if (!sameOptions(QRLInAppBrowserOptions::parseOptions(options),
                     QRLInAppBrowserOptions::parseOptions(options)))
        std::abort();
    decide(w, rest);
    decide(w, "vex-iab://InAppBrowser1/" + rest);
    decide(w, "vex-iab://" + rest);
    return 0;
}
