#pragma once
// The WebKitGTK 6.0 engine: one network session for all web views (persistent in the given
// folders, or WebKit's default; downloads the web views start are refused with a log line), the
// URL schemes the system serves (registered once per
// process, as WebKit's own registrations are), and the options every web view shares.
// Main thread only: WebKit and GTK may be used from no other thread (the entry points assert it).
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Platform/UI/WebEngine.h"

namespace Platform {

class GtkWebEngine : public WebEngine {
  public:
    struct Options {
        /// Website data (cookies, local storage) and the disk cache; both empty: WebKit's own.
        std::string dataDirectory;
        std::string cacheDirectory;
        /// Answer alert/confirm/prompt itself (logged, dismissed) instead of showing them: for
        /// runs nobody watches (no display of its own, tests).
        bool answersScriptDialogs = false;
        /// Offer the web inspector in the page's context menu.
        bool developerExtras = false;
        /// How long a synchronous evaluation may wait before it gives the empty text.
        double evaluationTimeout = 30.0;
        /// The folder of the web-process extension that sorts the pages' requests by the URL
        /// protocol's rules. Used by the first engine of the process that names one (WebKit
        /// takes it once, before its first web process starts); empty: none.
        std::string webProcessExtensionsDirectory;
    };

    /// Bytes of the salt the engine mixes into the names of its storage folders.
    static constexpr std::size_t kStorageSaltLength = 8;

    /// Initialises GTK once; false when there is no display to open.
    static bool initializeToolkit();

    explicit GtkWebEngine(Options options);
    ~GtkWebEngine() override;
    GtkWebEngine(const GtkWebEngine&) = delete;
    GtkWebEngine& operator=(const GtkWebEngine&) = delete;

    /// The installed engine when it is a GtkWebEngine, else null.
    static GtkWebEngine* installed();

    std::string defaultUserAgent() override;
    std::shared_ptr<WebView> createWebView() override;
    bool registerURLSchemeHandler(const std::string& scheme,
                                  std::shared_ptr<URLSchemeHandler> handler) override;
    bool canHandleRequest(const URLRequest& request) const override;
    void setCookieAcceptPolicy(CookieAcceptPolicy policy) override;
    void removeAllCachedResponses() override;
    /// Below the data folder: "storage/<O>/<O>/" holds the origin's "LocalStorage" and
    /// "IndexedDB". <O> needs the salt the network process writes to "storage/salt" shortly
    /// after the session is made; absent without a data folder or before the salt exists.
    std::optional<WebStorageFolders> webStorageFolders(const std::string& origin) const override;
    /// The folder name the engine gives an origin's storage: the unpadded URL-safe Base64 of
    /// SHA-256 over the origin's text followed by the salt.
    static std::string storageNameForOrigin(const std::string& origin,
                                            std::span<const std::uint8_t> salt);
    /// Passes the state on to every web process (and to those that start later).
    void setRequestFilterState(const RequestFilterState& state) override;
    /// Whether the web processes of this process load the extension.
    static bool loadsWebProcessExtension();

    const Options& options() const { return options_; }
    void setAnswersScriptDialogs(bool answers) { options_.answersScriptDialogs = answers; }
    void setEvaluationTimeout(double seconds) { options_.evaluationTimeout = seconds; }
    /// The WebKitNetworkSession* the web views share (not owned by the caller).
    void* networkSession() const { return session_; }
    /// The session the web views use: this engine's own, else WebKit's default.
    void* sharedSession() const;

  private:
    Options options_;
    void* session_ = nullptr;  // WebKitNetworkSession*, owned
};

}  // namespace Platform
