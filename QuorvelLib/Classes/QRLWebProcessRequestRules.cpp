/*
 * Sorts a page's request into load as is, hand to the UI process or cancel, through ordered checks
 * on the rules fed by setState; the first check that applies decides.
 */
#include "QuorvelLib/Classes/QRLWebProcessRequestRules.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"

void QRLWebProcessRequestRules::setState(const Platform::RequestFilterState& state) {
    rules_.setState(state);
}

Platform::PageRequestRoute QRLWebProcessRequestRules::route(
    std::string_view uri, const std::function<Platform::URLRequest()>& withHeaders) const {
    using Route = Platform::PageRequestRoute;
    if (!rules_.hasIdentities()) return Route::asIs;
    if (uri.starts_with(QRLURLProtocolRules::kAssetsLibraryPrefix)) return Route::asIs;
    const auto url = Platform::URL::URLWithString(uri);
    // Only the path is compared, so a bridge request is recognised under any scheme or host,
    // before the file check can cancel it.
    if (url && url->path() == QRLURLProtocolRules::kBridgePath) return Route::toUIProcess;
    if (!rules_.fileURLIsReadable(uri)) {
        QRLLog("Refused to read a local file outside the application: %@", uri);
        return Route::cancelled;
    }
    // Text that does not parse gets an empty scheme and leaves at the next test, so url is known
    // to be set where the whitelist step dereferences it.
    const std::string scheme = url ? url->scheme().value_or(std::string()) : std::string();
    if (scheme != "http" && scheme != "https") return Route::asIs;
    // Only a refused URL needs its header fields (which name the controller) to be decided.
    if (rules_.whitelistRefuses(*url) &&
        rules_.decide(withHeaders()).verdict == QRLURLProtocolRules::Verdict::refused)
        return Route::toUIProcess;
    return Route::asIs;
}

std::string QRLWebProcessRequestRules::uriForUIProcess(std::string_view uri) const {
    return QRLURLProtocolRules::requestURLForURL(uri);
}

std::unique_ptr<Platform::WebProcessRequestRules> Platform::makeWebProcessRequestRules() {
    return std::make_unique<QRLWebProcessRequestRules>();
}
