/*
 * Supplies what a web view does when its engine overrides nothing: loads are logged and dropped,
 * and a call of a page function becomes one script text handed to
 * evaluateJavaScriptKeepingLateAnswer, so an engine that overrides that evaluation serves these
 * calls too.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UI/PageCallFunction.h"

namespace Platform {

void WebView::loadRequest(const URLRequest& request) {
    QRLLog("WebView: this web view cannot load %@", request.URL());
}

void WebView::loadHTMLString(const std::string&, const std::optional<std::string>&) {
    QRLLog("WebView: this web view cannot load an HTML string");
}

bool WebView::isFunctionPath(std::string_view path) {
    // True while the next character must begin a name. "a.b1" passes; "", ".a", "a..b" and "a."
    // fail because a name is still due, and "1a" fails on its leading digit.
    bool atStart = true;
    for (const char c : path) {
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (atStart) return false;
            atStart = true;
        } else if (letter || (digit && !atStart)) {
            atStart = false;
        } else {
            return false;
        }
    }
    return !atStart;
}

std::optional<std::string> WebView::callFunctionKeepingLateAnswer(
    const std::string& functionPath, const std::string& argumentListsJSON, LateAnswer lateAnswer) {
    // The check comes before any script is built, so a refused path gives an answer at once and
    // lateAnswer is not called.
    if (!isFunctionPath(functionPath)) {
        QRLLog("WebView: %@ names no function of the page; nothing called", functionPath);
        return std::string("[]");
    }
    // The argument lists are JSON, which is also a script's literal.
    std::string script;
    script.reserve(sizeof kPageCallFunction + functionPath.size() + argumentListsJSON.size() + 8);
    script += kPageCallFunction;
    script += '(';
    appendJSONString(functionPath, script);
    script += ',';
    script += argumentListsJSON;
    script += ')';
    return evaluateJavaScriptKeepingLateAnswer(script, std::move(lateAnswer));
}

}  // namespace Platform
