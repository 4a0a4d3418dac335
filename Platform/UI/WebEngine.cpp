/*
 * Holds the process-wide engine slot and user agent, and gives the base answers for an engine that
 * serves no schemes of its own.
 */
#include "Platform/UI/WebEngine.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/TextHelpers.h"

namespace Platform {
namespace {

std::optional<std::string>& processUserAgent() {
    static std::optional<std::string> userAgent;
    return userAgent;
}

}  // namespace

// The local static is built on first use, which C++ makes safe when several threads arrive
// together.
ServiceSlot<WebEngine>& WebEngine::slot() {
    static ServiceSlot<WebEngine> engine;
    return engine;
}

bool WebEngine::registerURLSchemeHandler(const std::string&, std::shared_ptr<URLSchemeHandler>) {
    return false;
}

bool WebEngine::canHandleRequest(const URLRequest& request) const {
    static const std::array<const char*, 6> loadable = {"http", "https", "file",
                                                        "data", "about", "blob"};
    // The search is exact, so the scheme is lowered first: "HTTPS" matches "https".
    const auto scheme = lowercaseString(request.scheme());
    return std::find(loadable.begin(), loadable.end(), scheme) != loadable.end();
}

void WebEngine::setUserAgent(std::optional<std::string> userAgent) {
    assertMainThread("WebEngine::setUserAgent");
    processUserAgent() = std::move(userAgent);
}

// The reference follows later setUserAgent calls; copy it to keep a value.
const std::optional<std::string>& WebEngine::userAgent() {
    return processUserAgent();
}

}  // namespace Platform
