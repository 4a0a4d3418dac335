#include "QuorvelLib/Classes/QRLPlugin.h"

#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

QRLPlugin::~QRLPlugin() = default;

const QRLPlugin::ActionTable& QRLPlugin::actionTable() const {
    static const ActionTable kNone;
    return kNone;
}

const QRLPlugin::Action* QRLPlugin::actionFor(const std::string& actionName) const {
    const auto& table = actionTable();
    const auto it = table.find(actionName);
    return it == table.end() ? nullptr : &it->second;
}

void QRLPlugin::initWithWebView(const std::shared_ptr<Platform::WebView>& webView) { webView_ = webView; }

void QRLPlugin::dispose() {
    webView_.reset();
    viewController_.reset();
    commandDelegate_.reset();
}

std::string QRLPlugin::writeJavascript(const std::string& javascript) {
    auto view = webView();
    return view ? view->stringByEvaluatingJavaScriptFromString(javascript) : std::string();
}

std::string QRLPlugin::success(const QRLPluginResult& pluginResult, const std::string& callbackId) {
    if (auto delegate = commandDelegate()) delegate->evalJs(pluginResult.toSuccessCallbackString(callbackId));
    return {};
}

std::string QRLPlugin::error(const QRLPluginResult& pluginResult, const std::string& callbackId) {
    if (auto delegate = commandDelegate()) delegate->evalJs(pluginResult.toErrorCallbackString(callbackId));
    return {};
}
