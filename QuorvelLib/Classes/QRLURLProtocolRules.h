#pragma once
// The URL protocol's decision about one request, without any platform state: which controller
// the request comes from, whether it is a bridge request, a whitelist refusal or a photo-library
// item, and whether a page may read the local file it names. The UI process decides with it when
// a request reaches the protocol; the web process's extension decides with the same rules, built
// from the state the UI process publishes, before a request leaves the page.
//
// Threads: every member may be called from any thread; the state is guarded by one lock, and the
// whitelist, once set, is only read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/RequestFilterState.h"

class QRLWhitelist;
namespace Platform {
class URL;
}

class QRLURLProtocolRules {
  public:
    /// The path of the bridge's request form.
    static constexpr std::string_view kBridgePath = "/!vex_exec";
    /// Photo-library URLs begin with this.
    static constexpr std::string_view kAssetsLibraryPrefix = "assets-library://";
    /// The private scheme that carries a request the UI process answers; its URL is the scheme,
    /// ":" and the original URL unchanged.
    static constexpr std::string_view kRequestScheme = "qrl-request";

    enum class Verdict {
        notTaken,         // the request goes on as it is
        assetsLibrary,    // taken: a photo-library item
        bridgeMissingRc,  // a bridge request without "rc": logged, not taken
        bridgeBatch,      // a bridge request with a batch: enqueued and run, not taken
        bridgePoke,       // a bridge request without a batch: the queue is poked, taken
        refused,          // taken: the whitelist refuses the URL (answered 401)
    };

    struct Decision {
        Verdict verdict = Verdict::notTaken;
        /// The registered controller the request names, when there is one.
        std::optional<std::int64_t> controller;
        /// The "cmds" text of a bridge batch.
        std::string commands;
        /// The "rc" value of a bridge poke.
        std::int64_t requestNumber = 0;

        bool taken() const {
            return verdict == Verdict::assetsLibrary || verdict == Verdict::bridgePoke ||
                   verdict == Verdict::refused;
        }
    };

    /// Rules that take and refuse nothing.
    QRLURLProtocolRules();
    /// Rules of a published state (the whitelist rebuilt from its origins, without log lines).
    explicit QRLURLProtocolRules(const Platform::RequestFilterState& state);
    ~QRLURLProtocolRules();
    QRLURLProtocolRules(const QRLURLProtocolRules&) = delete;
    QRLURLProtocolRules& operator=(const QRLURLProtocolRules&) = delete;

    /// Replaces everything with `state`.
    void setState(const Platform::RequestFilterState& state);
    /// The state these rules decide by, to publish.
    Platform::RequestFilterState state() const;

    void addIdentity(std::int64_t identity);
    void removeIdentity(std::int64_t identity);
    bool isRegistered(std::int64_t identity) const;
    bool hasIdentities() const;

    /// The shared whitelist (null: none; every request is then let through unfiltered).
    std::shared_ptr<const QRLWhitelist> whitelist() const;
    void setWhitelist(std::shared_ptr<const QRLWhitelist> whitelist);
    void setReadableRoots(std::vector<std::string> roots);

    /// The controller number a request carries: header "vc", else the text after the last "("
    /// of "User-Agent" (its leading decimal digits). Not checked against the registrations.
    static std::optional<std::int64_t> carriedIdentity(const Platform::URLRequest& request);
    /// The number the "User-Agent" alone names (the text after its last "(").
    static std::optional<std::int64_t> agentIdentity(const Platform::URLRequest& request);

    /// Whether the protocol takes the request, and why. The bridge serves the controller the
    /// request carries ("vc" before the user agent); the whitelist filters a request whose "vc"
    /// or user agent names a registered controller (a page can set "vc", so a "vc" of its own
    /// choosing never lifts the filter its user agent puts on it).
    Decision decide(const Platform::URLRequest& request) const;
    /// Whether the shared whitelist governs the URL's scheme and refuses the URL: the one case
    /// in which a request that is neither a bridge request nor a photo-library item can be
    /// taken, so a caller may look at the header fields only then.
    bool whitelistRefuses(const Platform::URL& url) const;

    /// False when a page may not read the local file `url` names: while a controller is
    /// registered, a file URL is readable only when its host is empty or "localhost" and its
    /// path, decoded and with dot segments removed, lies inside a readable root. Other URLs and
    /// any URL while no controller is registered are not this rule's business: true.
    bool fileURLIsReadable(std::string_view url) const;

    /// The local path a file URL names, decoded and normalised ("." and ".." segments and
    /// repeated slashes removed by text, links not followed); absent for a URL that is not a
    /// local file URL or whose path cannot be decoded.
    static std::optional<std::string> normalizedFilePath(std::string_view url);

    /// The private-scheme URL that carries `url`, and back (absent when `url` is not one).
    static std::string requestURLForURL(std::string_view url);
    static std::optional<std::string> originalURLForRequestURL(std::string_view url);

  private:
    mutable std::mutex lock_;
    std::unordered_set<std::int64_t> identities_;
    std::shared_ptr<const QRLWhitelist> whitelist_;
    std::optional<std::vector<std::string>> whitelistOrigins_;  // what whitelist_ was made from
    std::vector<std::string> readableRoots_;
};
