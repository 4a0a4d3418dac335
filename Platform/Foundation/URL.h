#pragma once
// A URL as the platform's URL parser sees it: the text exactly as given, split into the parts of
// the generic URI syntax without touching them. The scheme keeps its letter case, percent escapes
// stay escaped (also "%2e"), dot segments stay in the path, and the fragment is the raw text after
// "#". Text that does not fit the syntax (a space, a stray "%", a second "#", a non-ASCII byte) is
// not a URL at all. A URL without a scheme is a relative reference, as given.
//
// Parts that may be missing are optional, and missing is kept apart from empty: "http://h/#" has
// an empty fragment, "http://h/" none; "file:///x" has an empty host, "vex:ready" none.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class URL {
  public:
    /// The URL the text spells, or absent when the text is empty or is not a URL.
    static std::optional<URL> URLWithString(std::string_view text);

    /// The text the URL was made from, unchanged.
    const std::string& absoluteString() const { return text_; }

    /// The scheme as written ("HTTP" stays "HTTP"); absent for a relative reference.
    std::optional<std::string> scheme() const { return part(scheme_); }

    /// Everything after "scheme:" ("//host/path?query#fragment"); the whole text without a scheme.
    std::string resourceSpecifier() const;

    /// The host as written, without the brackets of an IPv6 literal; absent when the URL has no
    /// authority ("vex:ready", "mailto:a@b"), empty for "file:///x".
    std::optional<std::string> host() const { return part(host_); }

    /// The explicit port; absent when the URL names none, names an empty one ("http://h:/") or
    /// names a number above 65535.
    std::optional<int> port() const { return port_; }

    /// The user information before "@", split at its first ":", as written.
    std::optional<std::string> user() const { return part(user_); }
    std::optional<std::string> password() const { return part(password_); }

    /// The path as written: percent escapes and dot segments kept, possibly empty. For a URL
    /// without authority it is everything up to "?" or "#" ("ready" for "vex:ready").
    std::string path() const { return part(path_).value_or(std::string()); }

    /// The text after "?" up to "#", as written.
    std::optional<std::string> query() const { return part(query_); }

    /// The text after "#", as written, without the "#".
    std::optional<std::string> fragment() const { return part(fragment_); }

    /// Whether the scheme is "file", in any letter case.
    bool isFileURL() const;

    /// The path with its percent escapes decoded (UTF-8) and one trailing "/" removed ("/"
    /// itself stays). Absent when an escape decodes to bytes that are not UTF-8 or to a NUL,
    /// which no file name can hold.
    std::optional<std::string> decodedPath() const;

    /// The components of the decoded path: "/" first when it is absolute, then every part
    /// between slashes (empty parts left out). "/a/b/" gives "/", "a", "b"; "" gives none.
    std::vector<std::string> pathComponents() const;

    /// The last of pathComponents, or the empty text when there is none.
    std::string lastPathComponent() const;

    /// `text` read as a reference relative to `base` and resolved by the generic URI rules
    /// (RFC 3986 section 5: the result's dot segments are removed). Absent when `text` is not a
    /// URL reference or `base` has no scheme.
    static std::optional<URL> URLWithStringRelativeToURL(std::string_view text, const URL& base);

    /// The URL of the directory holding the last path component, ending in "/", without query
    /// or fragment: "x://h/a/b.txt" and "x://h/a/b/" both give "x://h/a/".
    std::optional<URL> URLByDeletingLastPathComponent() const;

    /// The file URL of a local path: "file://" and the path with the characters a URL path
    /// cannot hold percent-escaped, repeated "/" taken as one. A relative path is taken from the
    /// current directory. The URL of an existing directory ends in "/".
    static URL fileURLWithPath(std::string_view path);

  private:
    // Where one part lies in text_.
    struct Range {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool present = false;
    };

    explicit URL(std::string text) : text_(std::move(text)) {}

    std::optional<std::string> part(const Range& range) const;

    std::string text_;
    Range scheme_;
    Range user_;
    Range password_;
    Range host_;
    Range path_;
    Range query_;
    Range fragment_;
    std::optional<int> port_;
};

}  // namespace Platform
