#pragma once
// The web view as the system sees it. The Gtk backend drives WebKitGTK; the doubles in
// Platform/Testing script the answers or run the bridge script in JavaScriptCore in-process.
#include <string>

namespace Platform {

class WebView {
public:
    virtual ~WebView() = default;

    /// Evaluates `script` in the page synchronously (main thread) and gives its value as text:
    /// a string as it is, a number or boolean as JavaScript's String(value), anything else
    /// (undefined, null, an object, a thrown exception) the empty text.
    virtual std::string stringByEvaluatingJavaScriptFromString(const std::string& script) = 0;
};

}  // namespace Platform
