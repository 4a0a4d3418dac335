#pragma once
// The web engine behind every web view of the process: makes web views, knows the engine's own
// user agent, serves URL schemes of the system and holds the process-wide user agent that web
// views take for the loads they start. The program installs the WebKitGTK engine; tests
// install a double or none.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/RequestFilterState.h"
#include "Platform/UI/URLSchemeHandler.h"
#include "Platform/UI/WebView.h"

namespace Platform {

class WebEngine {
  public:
    enum class CookieAcceptPolicy { always, never, onlyFromMainDocumentDomain };

    /// Where the engine keeps one origin's web storage on disk.
    struct WebStorageFolders {
        /// The origin's localStorage database (an SQLite file; may not exist yet).
        std::string localStorageDatabase;
        /// The folder of the origin's other databases (IndexedDB; may not exist yet).
        std::string databaseFolder;
    };

    virtual ~WebEngine() = default;

    /// The slot of the process's engine (no default; any thread may read it).
    static ServiceSlot<WebEngine>& slot();
    /// The installed engine, or null when none is installed.
    static WebEngine* shared() { return slot().get().get(); }
    static void install(std::shared_ptr<WebEngine> engine) { slot().install(std::move(engine)); }

    /// The engine's own user agent, as a fresh web view would send it.
    virtual std::string defaultUserAgent() = 0;
    /// A new web view (main thread).
    virtual std::shared_ptr<WebView> createWebView() = 0;

    /// Serves `scheme` (lower-case letters, digits, "+", "-", ".") with `handler` for the life
    /// of the process; pages may fetch() it with CORS and treat it as secure. False when the
    /// scheme is taken (by the engine or an earlier registration) or the engine serves none.
    virtual bool registerURLSchemeHandler(const std::string& scheme,
                                          std::shared_ptr<URLSchemeHandler> handler);
    /// True when the engine can load `request` at all: a scheme it loads itself or one that
    /// is registered. The base knows http, https, file, data, about and blob.
    virtual bool canHandleRequest(const URLRequest& request) const;
    /// Which cookies the shared cookie store accepts. The base does nothing.
    virtual void setCookieAcceptPolicy(CookieAcceptPolicy policy) { (void)policy; }
    /// Empties the engine's memory and disk caches of loaded resources. The base does nothing.
    virtual void removeAllCachedResponses() {}
    /// The files of `origin`'s web storage ("file://" for the bundle's pages). Absent when the
    /// engine keeps no storage on disk or cannot tell yet where it goes. Any thread. The base
    /// keeps none.
    virtual std::optional<WebStorageFolders> webStorageFolders(const std::string& origin) const {
        (void)origin;
        return std::nullopt;
    }
    /// How the URL protocol sorts requests from now on, for an engine whose pages make their
    /// requests where the protocol cannot see them (another process). Main thread. The base
    /// does nothing.
    virtual void setRequestFilterState(const RequestFilterState& state) { (void)state; }

    /// The user agent web views take for the loads they start from now on (through loadRequest,
    /// loadHTMLString and reload); absent means the engine's own. Main thread.
    static void setUserAgent(std::optional<std::string> userAgent);
    static const std::optional<std::string>& userAgent();
};

}  // namespace Platform
