/*
 * Checks the headers, defaults and scheme of a request, and the printed form of a platform error.
 * A request is built straight from text and exists even when that text is no valid URL; its scheme
 * is then empty.
 */
#include "Platform/Foundation/URLRequest.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/PlatformError.h"

namespace {

using Platform::URLRequest;

// setValue replaces a field, addValue joins to it with a comma, and nullopt removes it. "Accept"
// and "accept" share one entry, so a single field is left at the end.
TEST(URLRequest, HeaderFieldsAreFoundWhateverTheirCase) {
    URLRequest request("http://example.com/!vex_exec");
    request.setValue("1", "rc");
    request.addValue("a", "Accept");
    request.addValue("b", "accept");
    EXPECT_EQ(request.valueForHTTPHeaderField("RC"), std::optional<std::string>("1"));
    EXPECT_EQ(request.valueForHTTPHeaderField("ACCEPT"), std::optional<std::string>("a,b"));
    request.setValue("c", "Accept");
    EXPECT_EQ(request.valueForHTTPHeaderField("accept"), std::optional<std::string>("c"));
    request.setValue(std::nullopt, "RC");
    EXPECT_FALSE(request.valueForHTTPHeaderField("rc"));
    EXPECT_EQ(request.allHTTPHeaderFields().size(), 1u);
}

TEST(URLRequest, DefaultsAndSchemeAsWritten) {
    URLRequest request("File:///www/index.html");
    EXPECT_EQ(request.HTTPMethod(), "GET");
    EXPECT_EQ(request.timeoutInterval(), 60.0);
    EXPECT_EQ(request.cachePolicy(), URLRequest::CachePolicy::useProtocolCachePolicy);
    EXPECT_FALSE(request.mainDocumentURL());
    // A scheme starts with a letter and runs to the first colon through letters, digits, "+", "-"
    // and ".". "1ab:c" fails on its first character and "a b:c" on the space.
    const struct {
        const char* url;
        const char* scheme;
    } cases[] = {{"File:///a", "File"}, {"vex:ready", "vex"}, {"x-y+z.1:abc", "x-y+z.1"},
                 {"no scheme", ""},     {":nothing", ""},     {"1ab:c", ""},
                 {"a b:c", ""}};
    for (const auto& c : cases) EXPECT_EQ(URLRequest(c.url).scheme(), c.scheme) << c.url;
}

TEST(PlatformError, PrintsLikeThePlatform) {
    const Platform::PlatformError error(Platform::kURLErrorDomain, Platform::kURLErrorCancelled,
                                        "cancelled", "http://example.com/");
    // The printed text leaves out the failing URL, which is read through its own accessor.
    EXPECT_EQ(error.description(), "Error Domain=NSURLErrorDomain Code=-999 \"cancelled\"");
    EXPECT_EQ(error.failingURL(), std::optional<std::string>("http://example.com/"));
}

}  // namespace
