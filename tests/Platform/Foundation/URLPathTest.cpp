// The path operations of URL: decoding, components, relative resolution and file URLs.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/URL.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

using Platform::URL;

// Text that does not parse is recorded as a failure, then "x:" is returned so that the calling
// test can go on without dereferencing an empty optional.
URL url(const std::string& text) {
    auto parsed = URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *URL::URLWithString("x:");
}

// Only one trailing slash goes, so "persistent//" keeps one, and the root stays "/". Dot segments
// are decoded but not resolved, and %2F becomes a plain slash, so the decoded path can have more
// parts than the written one. An empty path is a value; nullopt means that the path could not be
// decoded.
TEST(URLPath, DecodedPathLosesEscapesAndOneTrailingSlash) {
    const struct {
        const char* text;
        std::optional<std::string> path;
    } cases[] = {
        {"qrlfile://localhost/persistent/a%20b.txt?x=%20", "/persistent/a b.txt"},
        {"qrlfile://localhost/persistent/", "/persistent"},
        {"qrlfile://localhost/persistent//", "/persistent/"},
        {"qrlfile://localhost/", "/"},
        {"qrlfile://localhost", ""},
        {"qrlfile://localhost/a/%2e%2E/b%2Fc", "/a/../b/c"},
        {"file:///tmp/%C3%A9", "/tmp/\xC3\xA9"},
        {"file:///tmp/%FF", std::nullopt},    // not UTF-8
        {"file:///tmp/a%00b", std::nullopt},  // no file name holds a NUL
    };
    for (const auto& c : cases) EXPECT_EQ(url(c.text).decodedPath(), c.path) << c.text;
}

// The leading slash is a component of its own, so "vex:a/b", which has none, starts with "a". An
// empty path gives an empty list, and its last component is then an empty string.
TEST(URLPath, ComponentsStartWithTheRootAndSkipEmptyParts) {
    using List = std::vector<std::string>;
    EXPECT_EQ(url("qrlfile://localhost/persistent/a//b/").pathComponents(),
              (List{"/", "persistent", "a", "b"}));
    EXPECT_EQ(url("qrlfile://localhost/").pathComponents(), (List{"/"}));
    EXPECT_EQ(url("qrlfile://localhost").pathComponents(), List{});
    EXPECT_EQ(url("vex:a/b").pathComponents(), (List{"a", "b"}));
    EXPECT_EQ(url("qrlfile://localhost/p/x%20y.txt?q").lastPathComponent(), "x y.txt");
    EXPECT_EQ(url("qrlfile://localhost").lastPathComponent(), "");
}

TEST(URLPath, RelativeReferencesResolveByTheGenericRules) {
    // The base has a query and a fragment so that the rows can show both being dropped. "?other"
    // keeps the path and replaces only the query. "../../../../x" climbs further than the two
    // directories of the base, and the surplus steps stop at the root.
    const URL base = url("qrlfile://localhost/persistent/a/b.txt?q#f");
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"c.txt", "qrlfile://localhost/persistent/a/c.txt"},
        {"./", "qrlfile://localhost/persistent/a/"},
        {"../", "qrlfile://localhost/persistent/"},
        {"../../../../x", "qrlfile://localhost/x"},
        {"/root", "qrlfile://localhost/root"},
        {"?other", "qrlfile://localhost/persistent/a/b.txt?other"},
        {"http://h/p", "http://h/p"},
    };
    for (const auto& c : cases) {
        const auto resolved = URL::URLWithStringRelativeToURL(c.reference, base);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.resolved) << c.reference;
    }
    // A reference with a raw space is no URL. "relative/only" parses, but it is itself relative
    // and cannot serve as a base.
    EXPECT_FALSE(URL::URLWithStringRelativeToURL("a b", base));
    EXPECT_FALSE(URL::URLWithStringRelativeToURL("x", url("relative/only")));
}

// The parent ends with a slash and loses the query. Dot segments count by their meaning: "a/.."
// stands for /persistent/, whose parent is the root, and "a/." stands for /persistent/a/, whose
// parent is /persistent/.
TEST(URLPath, DeletingTheLastComponentGivesTheDirectory) {
    const struct {
        const char* text;
        const char* parent;
    } cases[] = {
        {"qrlfile://localhost/persistent/a/b.txt", "qrlfile://localhost/persistent/a/"},
        {"qrlfile://localhost/persistent/a/", "qrlfile://localhost/persistent/"},
        {"qrlfile://localhost/persistent/a.txt?v=2", "qrlfile://localhost/persistent/"},
        {"qrlfile://localhost/persistent/a/..", "qrlfile://localhost/"},
        {"qrlfile://localhost/persistent/a/.", "qrlfile://localhost/persistent/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url(c.text).URLByDeletingLastPathComponent()->absoluteString(), c.parent);
}

TEST(URLPath, FileURLsEscapeThePathAndEndAnExistingDirectoryWithASlash) {
    Platform::Testing::TemporaryDirectory dir;
    // The directory has to exist before the calls below, because the closing slash depends on what
    // is on disk: "sub dir" gets one with or without it in the input, "missing" gets none.
    std::filesystem::create_directories(dir.path() + "/sub dir");
    // The directory's path goes in as it is, so the comparisons rely on it containing no character
    // that would be escaped.
    const std::string base = "file://" + dir.path();
    EXPECT_EQ(URL::fileURLWithPath(dir.path() + "/sub dir").absoluteString(), base + "/sub%20dir/");
    EXPECT_EQ(URL::fileURLWithPath(dir.path() + "/sub dir/").absoluteString(),
              base + "/sub%20dir/");
    EXPECT_EQ(URL::fileURLWithPath(dir.path() + "/missing").absoluteString(), base + "/missing");
    // Repeated slashes shrink to one. A raw "#", "?" or "%" would begin a fragment, a query or an
    // escape, so each is escaped, and é is escaped byte by byte.
    EXPECT_EQ(URL::fileURLWithPath("//a//b c#?%\xC3\xA9").absoluteString(),
              "file:///a/b%20c%23%3F%25%C3%A9");
    EXPECT_EQ(URL::fileURLWithPath("/").absoluteString(), "file:///");
    // These characters may or may not be escaped in the URL; what is required is that decoding
    // gives back the same path.
    const URL made = URL::fileURLWithPath(dir.path() + "/x;y=1&z@w:v");
    EXPECT_EQ(made.decodedPath(), dir.path() + "/x;y=1&z@w:v");
    EXPECT_TRUE(made.isFileURL());
}

}  // namespace
