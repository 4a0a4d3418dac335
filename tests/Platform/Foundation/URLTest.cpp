/*
 * Checks that URL text is split into its parts exactly as written, and that text outside the
 * syntax gives no URL. Parsing goes through URLWithString, whose empty result means refusal; the
 * accessors then read the parts of the parsed value. Because nothing is decoded or normalised,
 * absoluteString gives the input back unchanged. Later tests cover the text after the scheme, the
 * recognition of file URLs and a text of several megabytes.
 */
#include "Platform/Foundation/URL.h"

#include <gtest/gtest.h>

namespace {

using Platform::URL;
using Text = std::optional<std::string>;

const Text none = std::nullopt;

// One text and its expected parts. The path is a plain string because a URL without one has an
// empty path, while the other parts can be missing. The port is a number, so "0080" is expected as
// 80 although absoluteString keeps the zeros.
struct Case {
    const char* text;
    Text scheme;
    Text user;
    Text password;
    Text host;
    std::optional<int> port;
    std::string path;
    Text query;
    Text fragment;
};

TEST(URL, SplitsTheTextIntoItsPartsAsWritten) {
    const Case cases[] = {
        // Scheme and host keep their letter case.
        {"HTTP://Example.COM/a", "HTTP", none, none, "Example.COM", {}, "/a", none, none},
        // Nothing is decoded, no dot segment is removed.
        {"http://h/%2e%2E/a%20b", "http", none, none, "h", {}, "/%2e%2E/a%20b", none, none},
        {"http://h/a/../b/./c/", "http", none, none, "h", {}, "/a/../b/./c/", none, none},
        {"http://h/a//b", "http", none, none, "h", {}, "/a//b", none, none},
        // The command signal's fragment stays raw.
        {"http://h/#%01%5B%22x%22%5D", "http", none, none, "h", {}, "/", none, "%01%5B%22x%22%5D"},
        {"http://h/p?a=1&b=%20#f?g/h", "http", none, none, "h", {}, "/p", "a=1&b=%20", "f?g/h"},
        // Empty parts are present; missing ones are absent.
        {"http://h/#", "http", none, none, "h", {}, "/", none, ""},
        {"http://h/?", "http", none, none, "h", {}, "/", "", none},
        {"http://h?#", "http", none, none, "h", {}, "", "", ""},
        {"http://h", "http", none, none, "h", {}, "", none, none},
        // Without a host, or with an empty one.
        {"file:///x/y", "file", none, none, "", {}, "/x/y", none, none},
        {"vex:ready", "vex", none, none, none, {}, "ready", none, none},
        {"mailto:a@b", "mailto", none, none, none, {}, "a@b", none, none},
        {"data:text/plain,a%2Cb", "data", none, none, none, {}, "text/plain,a%2Cb", none, none},
        // Ports: explicit, empty, beyond the range of ports.
        {"http://h:8080/p", "http", none, none, "h", 8080, "/p", none, none},
        {"http://h:0080", "http", none, none, "h", 80, "", none, none},
        {"http://h:/p", "http", none, none, "h", {}, "/p", none, none},
        {"http://h:65536/p", "http", none, none, "h", {}, "/p", none, none},
        {"http://h:99999999999999999999999999/p", "http", none, none, "h", {}, "/p", none, none},
        // IP literals lose their brackets, not their text.
        {"http://[::1]:8080/p?q", "http", none, none, "::1", 8080, "/p", "q", none},
        {"http://[FE80::1]/", "http", none, none, "FE80::1", {}, "/", none, none},
        {"http://10.0.0.1:1/", "http", none, none, "10.0.0.1", 1, "/", none, none},
        // User information, split at its first colon.
        {"ftp://u:p%40w:x@h/", "ftp", "u", "p%40w:x", "h", {}, "/", none, none},
        {"ftp://u@h/", "ftp", "u", none, "h", {}, "/", none, none},
        {"ftp://:@h/", "ftp", "", "", "h", {}, "/", none, none},
        // Relative references.
        {"a/b?c", none, none, none, none, {}, "a/b", "c", none},
        {"//h/p", none, none, none, "h", {}, "/p", none, none},
        {"#top", none, none, none, none, {}, "", none, "top"},
    };
    for (const Case& c : cases) {
        // Adds the row's text to every failure in this pass, since the checks below do not name
        // it.
        SCOPED_TRACE(c.text);
        const std::optional<URL> url = URL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, TextThatDoesNotFitTheSyntaxIsNotAURL) {
    const std::string cases[] = {
        "",
        "http://h/a b",
        " http://h/",
        "http://h/\n",
        "http://h/%zz",
        "http://h/%4",
        "http://h/#a#b",
        "http://h/\xC3\xA9",
        "http://a:b:c/",
        "http://h/a\"b",
        "http://h/<x>",
        "http://h/a\\b",
        "http://h/{x}",
        "http://[::1/",
        std::string("http://h/\0", 10),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::URLWithString(text).has_value());
    }
}

TEST(URL, ResourceSpecifierIsEverythingAfterTheScheme) {
    // The specifier keeps the "//", the query, the fragment and the escapes. Text without a scheme
    // is returned whole, and a scheme alone leaves an empty string.
    const struct {
        const char* text;
        const char* specifier;
    } cases[] = {
        {"qrlfile://localhost/persistent/a%20b.jpg?x#y", "//localhost/persistent/a%20b.jpg?x#y"},
        {"vex:ready", "ready"},
        {"http:", ""},
        {"a/b#c", "a/b#c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(URL::URLWithString(c.text)->resourceSpecifier(), c.specifier);
    }
}

// The whole scheme has to match: "files" merely begins with it, "qrlfile" merely ends with it, and
// "/tmp/a" is a path with no scheme at all.
TEST(URL, FileURLsAreRecognisedByTheirSchemeInAnyCase) {
    EXPECT_TRUE(URL::URLWithString("file:///tmp/a")->isFileURL());
    EXPECT_TRUE(URL::URLWithString("FiLe:///tmp/a")->isFileURL());
    EXPECT_FALSE(URL::URLWithString("files:///tmp/a")->isFileURL());
    EXPECT_FALSE(URL::URLWithString("/tmp/a")->isFileURL());
    EXPECT_FALSE(URL::URLWithString("qrlfile://localhost/persistent/a")->isFileURL());
}

TEST(URL, LongTextIsParsedWhole) {
    // 4 << 20 is 4194304, so the path is about four megabytes long.
    const std::string data =
        "data:text/plain;base64," + std::string(4 << 20, 'A') + "#" + std::string(1000, 'f');
    const std::optional<URL> url = URL::URLWithString(data);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), data);
    // Everything is path except the 5 characters of "data:" and the 1001 of "#" with its fragment.
    // That leaves 18 for "text/plain;base64," and 4194304 for the letters, 4194322 in all.
    EXPECT_EQ(url->path().size(), data.size() - 5 - 1001);
    EXPECT_EQ(url->fragment(), std::string(1000, 'f'));
}

}  // namespace
