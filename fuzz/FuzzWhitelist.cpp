// Builds a whitelist from arbitrary entries and asks it about arbitrary URLs. The input is lines:
// the lines before the first empty line are access origins, the lines after it are URL texts.
// Nothing may crash, a decision must not depend on whether it was logged, and the answer must be
// the same for the scheme-and-host index as for trying every pattern in order.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"
#include "QuorvelLib/Classes/QRLWhitelistPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Platform::Log::setSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries = {"file:///*", "content:///*", "data:///*"};
    std::vector<std::string> urls;
    bool inUrls = false;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string line(input.substr(start, end - start));
        if (!inUrls && line.empty()) {
            inUrls = true;
        } else if (inUrls) {
            urls.push_back(line);
        } else {
            entries.push_back(line);
        }
        start = end + 1;
    }
    if (urls.empty())
        urls = {"http://example.org/", "https://a.b.example.org:8443/p/q?x#y", "myapp://x"};

    const QRLWhitelist whitelist(entries);
    whitelist.isIPv4Address(input.substr(0, 64));
    for (const auto& text : urls) {
        const auto url = Platform::URL::URLWithString(text);
        if (!url) continue;
        const bool quietAnswer = whitelist.URLIsAllowed(*url, false);
        if (whitelist.URLIsAllowed(*url) != quietAnswer) std::abort();
        whitelist.errorStringForURL(*url);

        // The plain walk over every pattern in entry order, which the index must agree with: for
        // a governed scheme, a pattern that matches means allowed (the default-scheme question can
        // only add allowances, never take one away).
        if (whitelist.whitelist()) {
            bool anyMatches = false;
            for (const auto& pattern : *whitelist.whitelist())
                anyMatches = anyMatches || pattern->matches(*url);
            const std::string scheme = Platform::lowercaseString(url->scheme().value_or(""));
            if (anyMatches && whitelist.schemeIsAllowed(scheme) && !quietAnswer) std::abort();
        }
    }
    return 0;
}
