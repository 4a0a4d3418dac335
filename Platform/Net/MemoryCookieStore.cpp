/*
 * Keeps cookies in one vector under a mutex and works out on each call which of them fit a URL.
 * Storing parses a "Set-Cookie" value into a Cookie, starting from the request's host and
 * directory and letting attributes override them, and then replaces, erases or appends by name,
 * domain and path. Reading first drops what has expired, then filters by host, path and scheme and
 * joins the rest. URLs are parsed before the lock is taken, and completions run after it is
 * released.
 */
#include "Platform/Net/MemoryCookieStore.h"

#include <curl/curl.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/URL.h"

namespace Platform {
namespace {

// The casts matter: isspace is undefined for a negative char, which a byte above 127 may be.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

struct Target {
    std::string scheme;
    std::string host;
    std::string path;
};

// Gives nullopt for a URL without scheme or host, and callers then do nothing. Scheme and host are
// lower-cased so later comparisons can be exact, and the path is made to start with "/", which
// pathMatches() and defaultPath() rely on.
std::optional<Target> targetOf(const std::string& url) {
    const auto parsed = URL::URLWithString(url);
    if (!parsed || !parsed->scheme() || !parsed->host()) return std::nullopt;
    std::string path = parsed->path();
    if (path.empty() || path[0] != '/') path.assign(1, '/');
    return Target{lowercaseString(*parsed->scheme()), lowercaseString(*parsed->host()),
                  std::move(path)};
}

// The directory of the request path: its default cookie path.
std::string defaultPath(const std::string& path) {
    // "/a/b/c" gives "/a/b", while "/a" has its only slash at 0 and gives "/".
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// For the domain "b.com", the host "a.b.com" matches because its character at 7 - 5 - 1 = 1 is the
// dot; "ab.com" ends the same way but has "a" at index 0 and does not.
bool domainMatches(const MemoryCookieStore::Cookie& cookie, const std::string& host) {
    if (cookie.hostOnly) return host == cookie.domain;
    return host == cookie.domain ||
           (host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
            host[host.size() - cookie.domain.size() - 1] == '.');
}

// A prefix counts only at a segment border: "/a" covers "/a" and "/a/b" but not "/ab".
bool pathMatches(const std::string& cookiePath, const std::string& path) {
    if (!path.starts_with(cookiePath)) return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
           path[cookiePath.size()] == '/';
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

void MemoryCookieStore::cookieHeaderForURL(const std::string& url, HeaderCompletion completion) {
    completion(cookieHeaderForURL(url));
}

void MemoryCookieStore::setCookiesFromResponse(const std::string& url,
                                               std::vector<std::string> setCookieValues) {
    for (const auto& value : setCookieValues) setCookie(url, value);
}

std::string MemoryCookieStore::cookieHeaderForURL(const std::string& url) {
    const auto target = targetOf(url);
    if (!target) return {};
    std::lock_guard lock(mutex_);
    const std::int64_t time = now();
    std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= time; });
    std::vector<const Cookie*> matching;
    for (const auto& cookie : cookies_) {
        if (!domainMatches(cookie, target->host) || !pathMatches(cookie.path, target->path))
            continue;
        if (cookie.secure && target->scheme != "https") continue;
        // These pointers into cookies_ hold only while the lock is held, so the header is built
        // before it is released.
        matching.push_back(&cookie);
    }
    // Longer paths first, as user agents send them.
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty()) header += "; ";
        header += cookie->name + "=" + cookie->value;
    }
    return header;
}

void MemoryCookieStore::setCookie(const std::string& url, const std::string& setCookieValue) {
    const auto target = targetOf(url);
    if (!target) return;
    std::string_view rest = setCookieValue;
    const auto firstSemicolon = rest.find(';');
    const std::string_view pair = trim(rest.substr(0, firstSemicolon));
    const auto equals = pair.find('=');
    // A pair without "=" or with nothing before it is ignored. Only the first "=" splits, so
    // "a=b=c" has the value "b=c".
    if (equals == std::string_view::npos || equals == 0) return;

    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, equals)));
    cookie.value = std::string(trim(pair.substr(equals + 1)));
    cookie.domain = target->host;
    cookie.path = defaultPath(target->path);
    bool expired = false;
    // Kept apart from the expires attribute so that a valid max-age wins in whatever order the two
    // appear.
    std::optional<std::int64_t> maxAge;
    rest = firstSemicolon == std::string_view::npos ? std::string_view()
                                                    : rest.substr(firstSemicolon + 1);
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view attribute = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto eq = attribute.find('=');
        const std::string key = lowercaseString(trim(attribute.substr(0, eq)));
        const std::string value(eq == std::string_view::npos ? std::string_view()
                                                             : trim(attribute.substr(eq + 1)));
        if (key == "domain" && !value.empty()) {
            std::string domain = lowercaseString(value[0] == '.' ? std::string_view(value).substr(1)
                                                                 : std::string_view(value));
            cookie.domain = domain;
            cookie.hostOnly = false;
            // A server may set cookies for itself and its parent domains only.
            if (!domainMatches(cookie, target->host)) return;
        } else if (key == "path" && !value.empty() && value[0] == '/') {
            cookie.path = value;
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "max-age") {
            std::int64_t seconds = 0;
            const auto [p, error] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The whole value must be a number: "60" counts, "60x" is ignored.
            if (error == std::errc() && p == value.data() + value.size()) maxAge = seconds;
        } else if (key == "expires") {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            if (when != -1) cookie.expires = static_cast<std::int64_t>(when);
        }
    }
    // With the clock at 1000, a max-age of 60 expires at 1060; zero or less gives 0, which is
    // already past.
    if (maxAge) cookie.expires = *maxAge <= 0 ? 0 : now() + *maxAge;
    expired = cookie.expires && *cookie.expires <= now();

    std::lock_guard lock(mutex_);
    // A cookie of the same name, domain and path is replaced where it stands (it keeps its age).
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    // An expired cookie is how a server deletes one: it erases its stored match, and without a
    // match nothing is kept.
    if (same != cookies_.end() && expired) {
        cookies_.erase(same);
    } else if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else if (!expired) {
        cookies_.push_back(std::move(cookie));
    }
}

void MemoryCookieStore::deleteCookies(CookieFilter filter, DeleteCompletion completion) {
    std::size_t deleted = 0;
    {
        std::lock_guard lock(mutex_);
        deleted = std::erase_if(cookies_, [&](const Cookie& cookie) {
            // The filter sees "b.com" for a host-only cookie and ".b.com" for one of the whole
            // domain.
            const CookieInfo info{cookie.hostOnly ? cookie.domain : "." + cookie.domain,
                                  !cookie.expires.has_value()};
            // An empty filter deletes nothing.
            return filter && filter(info);
        });
    }
    // Called with the lock released, so the completion may use the store again.
    if (completion) completion(deleted);
}

std::vector<MemoryCookieStore::Cookie> MemoryCookieStore::cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

}  // namespace Platform
