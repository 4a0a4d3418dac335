/*
 * Stands in for the desktop by keeping requests in public fields that a test reads, with handler
 * answers looked up by URL scheme.
 */
#include "Platform/Testing/RecordingApplication.h"

#include "Platform/Foundation/TextHelpers.h"

namespace Platform::Testing {
namespace {

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : lowercaseString(url.substr(0, colon));
}

}  // namespace

int RecordingApplication::run(std::shared_ptr<ApplicationDelegate> delegate) {
    setDelegate(std::move(delegate));
    return 0;
}

bool RecordingApplication::openURL(const std::string& url) {
    // Recorded before the scheme is checked, so refused URLs are listed too.
    opened.push_back(url);
    return canOpenURL(url);
}

bool RecordingApplication::canOpenURL(const std::string& url) {
    return handledSchemes.count(schemeOf(url)) != 0;
}

}  // namespace Platform::Testing
