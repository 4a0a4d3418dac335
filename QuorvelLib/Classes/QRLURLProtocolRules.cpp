/*
 * Judges requests and file URLs against a set of registered numbers, a whitelist and a list of
 * readable folders. One lock guards all of them; decide and fileURLIsReadable copy what they need
 * under it and parse URLs after releasing it. state() turns the rules into plain data and
 * setState() rebuilds them from it, which is how two processes can decide alike. The last two
 * functions wrap a URL in the private scheme and unwrap it.
 */
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"

#include <algorithm>

#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

// A whitelist of these origins, built without the line an unlimited entry writes: the line
// belongs to the process that read the configuration, not to every process that rebuilds it.
std::shared_ptr<const QRLWhitelist> buildWhitelist(const std::vector<std::string>& origins,
                                                   const std::string& rejectionFormat) {
    // Only the entries before the first "*" reach the constructor, and those after it are dropped:
    // {"a", "*", "b"} builds from {"a"}. The effect of "*" is then set by hand through the two
    // calls below.
    const auto unlimited = std::find(origins.begin(), origins.end(), "*");
    auto whitelist =
        std::make_shared<QRLWhitelist>(std::vector<std::string>(origins.begin(), unlimited));
    if (unlimited != origins.end()) {
        whitelist->setWhitelist(std::nullopt);
        whitelist->setPermittedSchemes(std::nullopt);
    }
    whitelist->setWhitelistRejectionFormatString(rejectionFormat);
    return whitelist;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr shortens the count to the text's length, so a text shorter than the prefix simply
    // compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Removes "." and ".." segments and empty ones from an absolute path, by text alone.
std::string normalizedPath(std::string_view path) {
    // Works as a stack of segments: "/a/./b//../c" pushes a and b, drops b at "..", pushes c and
    // gives "/a/c".
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // "<=" lets the last segment, or an empty path, have its turn; after it `start` is size + 1
    // and the loop ends.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(start, slash - start);
        if (segment == "..") {
            // At the top there is nothing to drop, so "/../x" gives "/x" and a path cannot climb
            // above the root.
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string normalized;
    for (const auto segment : segments) {
        normalized += '/';
        normalized += segment;
    }
    return normalized.empty() ? "/" : normalized;
}

// A URL is refused only if a whitelist exists, it governs the URL's scheme and it does not allow
// the URL. Without a whitelist nothing is refused.
bool refuses(const QRLWhitelist* whitelist, const Platform::URL& url) {
    return whitelist && whitelist->schemeIsAllowed(url.scheme().value_or(std::string())) &&
           !whitelist->URLIsAllowed(url, false);
}

bool isInside(std::string_view path, std::string_view root) {
    // An empty root contains nothing and "/" contains everything. "/" needs its own case because
    // the test below looks for a slash after the root, and in "/a" that place holds "a".
    if (root.empty() || root == "/") return !root.empty();
    if (!startsWith(path, root)) return false;
    // The match must end at a segment border: root "/app/www" accepts "/app/www" and
    // "/app/www/a.html" but not "/app/www2/a.html".
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

QRLURLProtocolRules::QRLURLProtocolRules() = default;

QRLURLProtocolRules::QRLURLProtocolRules(const Platform::RequestFilterState& state) {
    setState(state);
}

QRLURLProtocolRules::~QRLURLProtocolRules() = default;

void QRLURLProtocolRules::setState(const Platform::RequestFilterState& state) {
    // Built before the lock is taken, so other threads do not wait for it. The four fields then
    // change under one lock, and a reader sees the old state or the new one, never a mixture.
    auto whitelist = state.whitelistOrigins
                         ? buildWhitelist(*state.whitelistOrigins, state.rejectionFormat)
                         : nullptr;
    std::lock_guard guard(lock_);
    identities_ = {state.identities.begin(), state.identities.end()};
    whitelist_ = std::move(whitelist);
    whitelistOrigins_ = state.whitelistOrigins;
    readableRoots_ = state.readableRoots;
}

Platform::RequestFilterState QRLURLProtocolRules::state() const {
    std::lock_guard guard(lock_);
    Platform::RequestFilterState state;
    state.identities = {identities_.begin(), identities_.end()};
    // The set has no fixed order; sorting makes equal registrations give equal states.
    std::sort(state.identities.begin(), state.identities.end());
    state.whitelistOrigins = whitelistOrigins_;
    if (whitelist_) state.rejectionFormat = whitelist_->whitelistRejectionFormatString();
    state.readableRoots = readableRoots_;
    return state;
}

void QRLURLProtocolRules::addIdentity(std::int64_t identity) {
    std::lock_guard guard(lock_);
    identities_.insert(identity);
}

// One removal is enough however often the number was added, since the set holds it once. An
// unknown number is ignored.
void QRLURLProtocolRules::removeIdentity(std::int64_t identity) {
    std::lock_guard guard(lock_);
    identities_.erase(identity);
}

bool QRLURLProtocolRules::isRegistered(std::int64_t identity) const {
    std::lock_guard guard(lock_);
    return identities_.count(identity) != 0;
}

bool QRLURLProtocolRules::hasIdentities() const {
    std::lock_guard guard(lock_);
    return !identities_.empty();
}

std::shared_ptr<const QRLWhitelist> QRLURLProtocolRules::whitelist() const {
    std::lock_guard guard(lock_);
    // The caller gets a share of its own and can go on using it after the lock is released, even
    // if the whitelist is replaced.
    return whitelist_;
}

void QRLURLProtocolRules::setWhitelist(std::shared_ptr<const QRLWhitelist> whitelist) {
    std::lock_guard guard(lock_);
    // The origins must be read before the pointer is moved from in the last line. They are kept
    // because state() publishes them in place of the whitelist object.
    whitelistOrigins_ =
        whitelist ? std::optional<std::vector<std::string>>(whitelist->origins()) : std::nullopt;
    whitelist_ = std::move(whitelist);
}

void QRLURLProtocolRules::setReadableRoots(std::vector<std::string> roots) {
    std::lock_guard guard(lock_);
    readableRoots_ = std::move(roots);
}

std::optional<std::int64_t> QRLURLProtocolRules::carriedIdentity(
    const Platform::URLRequest& request) {
    // A "vc" that is present settles the matter whatever its text is; the user agent is asked only
    // when the field is absent.
    if (const auto text = request.valueForHTTPHeaderField("vc"))
        return Platform::textIntegerValue(*text);
    return agentIdentity(request);
}

std::optional<std::int64_t> QRLURLProtocolRules::agentIdentity(
    const Platform::URLRequest& request) {
    const auto agent = request.valueForHTTPHeaderField("User-Agent");
    if (!agent) return std::nullopt;
    // The last "(" counts, so earlier brackets do no harm: "Web (x) App (42)" leaves "42)", which
    // reads as 42.
    const auto open = agent->rfind('(');
    if (open == std::string::npos) return std::nullopt;
    return Platform::textIntegerValue(std::string_view(*agent).substr(open + 1));
}

QRLURLProtocolRules::Decision QRLURLProtocolRules::decide(
    const Platform::URLRequest& request) const {
    Decision decision;
    const auto carried = carriedIdentity(request);
    // The page's script can set "vc" but not the user agent the engine sends: a "vc" that names
    // no controller may keep a request from the bridge, never from the whitelist.
    const auto agent = agentIdentity(request);
    std::shared_ptr<const QRLWhitelist> whitelist;
    bool filtered = false;
    {
        std::lock_guard guard(lock_);
        // With 7 registered, a request with "vc" 9 and a user agent ending in "(7)" gets no
        // controller but is still filtered: it skips the bridge branch and goes to the whitelist.
        if (carried && identities_.count(*carried)) decision.controller = carried;
        filtered = decision.controller || (agent && identities_.count(*agent));
        whitelist = whitelist_;
    }
    // Comes before the filter test, so photo-library URLs are taken even when the request names no
    // registered controller.
    if (startsWith(request.URL(), kAssetsLibraryPrefix)) {
        decision.verdict = Verdict::assetsLibrary;
        return decision;
    }
    if (!filtered) return decision;

    const auto url = Platform::URL::URLWithString(request.URL());
    if (!url) return decision;
    // Every branch in this block returns, so a bridge request is settled without asking the
    // whitelist.
    if (decision.controller && url->path() == kBridgePath) {
        const auto requestNumber = request.valueForHTTPHeaderField("rc");
        if (!requestNumber) {
            decision.verdict = Verdict::bridgeMissingRc;
            return decision;
        }
        auto commands = request.valueForHTTPHeaderField("cmds");
        // "rc" is required even with a batch. An empty "cmds" counts as none, so "rc" 12 with an
        // empty "cmds" is a poke with the number 12.
        if (commands && !commands->empty()) {
            decision.verdict = Verdict::bridgeBatch;
            decision.commands = std::move(*commands);
            return decision;
        }
        decision.verdict = Verdict::bridgePoke;
        decision.requestNumber = Platform::textIntegerValue(*requestNumber);
        return decision;
    }
    if (refuses(whitelist.get(), *url)) decision.verdict = Verdict::refused;
    return decision;
}

bool QRLURLProtocolRules::whitelistRefuses(const Platform::URL& url) const {
    // The temporary shared pointer lives until the call returns, which keeps the raw pointer
    // valid.
    return refuses(whitelist().get(), url);
}

std::optional<std::string> QRLURLProtocolRules::normalizedFilePath(std::string_view text) {
    const auto url = Platform::URL::URLWithString(text);
    if (!url || !url->isFileURL()) return std::nullopt;
    const std::string host = Platform::lowercaseString(url->host().value_or(std::string()));
    if (!host.empty() && host != "localhost") return std::nullopt;
    const std::string path = url->path();
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Decoding must come before the dot segments are removed: "/www/%2e%2e/x" becomes "/www/../x"
    // and then "/x". In the other order the encoded ".." would survive.
    const auto decoded = Platform::percentUnescaped(path);
    // A decoded zero byte is rejected, because file functions that take C strings would stop
    // reading the path there.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return normalizedPath(*decoded);
}

bool QRLURLProtocolRules::fileURLIsReadable(std::string_view url) const {
    // The scheme is compared without regard to case, so "FILE:" is checked as well.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos ||
        Platform::lowercaseString(url.substr(0, colon)) != "file")
        return true;
    std::vector<std::string> roots;
    {
        std::lock_guard guard(lock_);
        if (identities_.empty()) return true;
        roots = readableRoots_;
    }
    const auto path = normalizedFilePath(url);
    // A file URL that names no usable local path is unreadable. With an empty list of roots any_of
    // is false, so no file is readable then either.
    if (!path) return false;
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& root) { return isInside(*path, root); });
}

std::string QRLURLProtocolRules::requestURLForURL(std::string_view url) {
    std::string text(kRequestScheme);
    text += ':';
    text += url;
    return text;
}

std::optional<std::string> QRLURLProtocolRules::originalURLForRequestURL(std::string_view url) {
    // The length test comes first, so the index below is in range. "qrl-request" alone and
    // "qrl-requests:x" are not ours; "qrl-request:" gives an empty string.
    if (url.size() <= kRequestScheme.size() || !startsWith(url, kRequestScheme) ||
        url[kRequestScheme.size()] != ':')
        return std::nullopt;
    return std::string(url.substr(kRequestScheme.size() + 1));
}
