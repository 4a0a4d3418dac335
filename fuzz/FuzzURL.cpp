// Parses arbitrary text as a URL. When it parses, the URL must give back the text unchanged, and
// its parts must put the text together again: scheme ":" ["//" authority] path ["?" query]
// ["#" fragment], with the host inside the authority and the port a real port.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "FuzzURL: %s\n", what);
    std::abort();
}

// The size test comes first because the subtraction is unsigned and would wrap for a longer end.
// An empty end matches any text, as an empty path needs.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Platform::URL> url = Platform::URL::URLWithString(text);
    if (!url) return 0;

    check(url->absoluteString() == text, "absoluteString differs from the text");
    check(text.find(' ') == std::string_view::npos, "text with a space parsed");

    std::string_view rest = text;
    if (const auto scheme = url->scheme()) {
        check(!scheme->empty() && rest.substr(0, scheme->size() + 1) == *scheme + ":",
              "scheme is not the prefix");
        rest.remove_prefix(scheme->size() + 1);
    }
    // Has to be compared here, while the query and fragment are still attached.
    check(url->resourceSpecifier() == rest, "resource specifier is not the text after the scheme");
    if (const auto fragment = url->fragment()) {
        check(endsWith(rest, "#" + *fragment), "fragment is not the suffix");
        // The extra one is the "#". A fragment that is present but empty still removes that
        // character, unlike an absent one.
        rest.remove_suffix(fragment->size() + 1);
    }
    if (const auto query = url->query()) {
        check(endsWith(rest, "?" + *query), "query does not precede the fragment");
        rest.remove_suffix(query->size() + 1);
    }
    const std::string path = url->path();
    check(endsWith(rest, path), "path does not precede the query");
    rest.remove_suffix(path.size());

    if (const auto host = url->host()) {
        check(rest.substr(0, 2) == "//", "authority does not begin with //");
        check(rest.find(*host) != std::string_view::npos, "host is not inside the authority");
        if (const auto user = url->user())
            check(rest.substr(2, user->size()) == *user, "user does not open the authority");
    } else {
        // With no host, the path must have used up everything between the scheme and the query.
        check(rest.empty(), "text left over without an authority");
        check(!url->user() && !url->password() && !url->port(),
              "authority parts without an authority");
    }
    if (const auto port = url->port()) check(*port >= 0 && *port <= 65535, "port out of range");
    if (url->password()) check(url->user().has_value(), "password without user");
    (void)url->isFileURL();
    return 0;
}
