/*
 * Evaluated scripts and HTML loads are appended to public vectors for the test to read. A script
 * is recorded before the responder answers it; without a responder the answer is empty.
 */
#include "support/RecordingWebView.h"

namespace testing_support {

std::string RecordingWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    scripts.push_back(script);
    return responder ? responder(script) : std::string();
}

void RecordingWebView::loadHTMLString(const std::string& html, const std::optional<std::string>&) {
    htmlLoads.push_back(html);
}

std::vector<std::string> RecordingWebView::loadedURLs() const {
    std::vector<std::string> urls;
    for (const auto& request : requests) urls.push_back(request.URL());
    return urls;
}

}  // namespace testing_support
