/*
 * Gives the base fallbacks for loading: each only logs, without running the before-use hook or
 * telling the delegate.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Foundation/Log.h"

namespace Platform {

void WebView::loadRequest(const URLRequest& request) {
    QRLLog("WebView: this web view cannot load %@", request.URL());
}

void WebView::loadHTMLString(const std::string&, const std::optional<std::string>&) {
    QRLLog("WebView: this web view cannot load an HTML string");
}

}  // namespace Platform
