/*
 * Runs the WebKitGTK side of the web engine: it picks the network session, refuses the web view's
 * downloads, loads the web-process extension and serves registered URL schemes. The session
 * belongs to one engine, or is WebKit's default one when no folder is named, while the scheme
 * handlers and the extension's state are shared by the whole process and outlast an engine. A
 * filter state reaches web processes in two ways, as start-up data for new ones and as a message
 * for those already running.
 */
#include "Platform/Gtk/GtkWebEngine.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Gtk/GtkURLSchemeTask.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Gtk/WebProcessExtension/WebProcessMessages.h"

namespace Platform {
namespace {

// Capitals are refused because canHandleRequest looks a scheme up in lower case and would not find
// them. So app+v2 passes, while App, 2app and an empty name do not.
bool isSchemeName(const std::string& scheme) {
    if (scheme.empty() || !std::islower(static_cast<unsigned char>(scheme[0]))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.';
    });
}

/// WebKit's scheme registrations belong to its default context, one per process; so do ours.
std::map<std::string, std::shared_ptr<URLSchemeHandler>>& schemeHandlers() {
    static std::map<std::string, std::shared_ptr<URLSchemeHandler>> handlers;
    return handlers;
}

/// The web view never writes files of its own: a page's download (a link with "download", an
/// attachment, a type it cannot show) is called off before it has a destination. The
/// application's own downloads go through its transfers, into the sandbox.
gboolean refuseDownloadDestination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // decided: no destination, nothing written
}

void refuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    QRLLog("GtkWebEngine: refused a download by the web view (%@)", uri ? uri : "");
    // Cancelling below ends the download; this handler refuses a destination should WebKit still
    // ask for one.
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuseDownloadDestination),
                     nullptr);
    webkit_download_cancel(download);
}

// What the web-process extension is told: the URL protocol's latest state, as text. The web
// processes of the default context are the process's, so this state is too.
struct ExtensionState {
    bool loaded = false;
    // Starts as the text of a default filter state, so that a web process begun before
    // setRequestFilterState is called still gets one.
    std::string stateText = RequestFilterState().serialized();
};

ExtensionState& extensionState() {
    static ExtensionState state;
    return state;
}

void initializeExtensions(WebKitWebContext* context, gpointer) {
    // Runs as a web process is about to start, so the text is read then and not when the signal
    // was connected. The variant is floating and WebKit takes it over.
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new_string(extensionState().stateText.c_str()));
}

// Makes the web processes of the default context load the extension in `directory`; once per
// process, before the first web process starts.
void loadWebProcessExtension(const std::string& directory) {
    auto& state = extensionState();
    static bool tried = false;
    // An empty directory does not use up the single try; a directory without an extension does.
    if (tried || directory.empty()) return;
    tried = true;
    bool found = false;
    if (GDir* dir = g_dir_open(directory.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            if (g_str_has_suffix(name, ".so")) found = true;
        }
        g_dir_close(dir);
    }
    if (!found) {
        QRLLog("GtkWebEngine: no web-process extension in %@; page requests are not filtered",
               directory);
        return;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    // The web processes run in a bubblewrap sandbox that sees only what it is given.
    webkit_web_context_add_path_to_sandbox(context, directory.c_str(), TRUE);
    webkit_web_context_set_web_process_extensions_directory(context, directory.c_str());
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(initializeExtensions),
                     nullptr);
    // Set last: from here on setRequestFilterState sends messages to the web processes.
    state.loaded = true;
}

void serveSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* handler = static_cast<URLSchemeHandler*>(data);
    // The task takes a reference of its own, so the handler may answer after this call has
    // returned.
    handler->startURLSchemeTask(std::make_shared<GtkURLSchemeTask>(request));
}

}  // namespace

bool GtkWebEngine::initializeToolkit() {
    // The static keeps the first result, so a later call neither starts GTK again nor changes its
    // answer.
    static const bool initialized = gtk_init_check();
    return initialized;
}

GtkWebEngine::GtkWebEngine(Options options) : options_(std::move(options)) {
    Platform::assertMainThread("GtkWebEngine::GtkWebEngine");
    // One folder is enough for a session of its own; the missing one is passed as null, which
    // leaves the choice to WebKit.
    if (!options_.dataDirectory.empty() || !options_.cacheDirectory.empty()) {
        const auto pathOrNull = [](const std::string& path) {
            return path.empty() ? nullptr : path.c_str();
        };
        session_ = webkit_network_session_new(pathOrNull(options_.dataDirectory),
                                              pathOrNull(options_.cacheDirectory));
    }
    // The handler ignores the engine's pointer; it is there so that the destructor can find this
    // connection by it.
    g_signal_connect(sharedSession(), "download-started", G_CALLBACK(refuseDownload), this);
    loadWebProcessExtension(options_.webProcessExtensionsDirectory);
}

GtkWebEngine::~GtkWebEngine() {
    // The default session outlives the engine, so the connection must be cut explicitly, and
    // before session_ is released.
    g_signal_handlers_disconnect_by_data(sharedSession(), this);
    if (session_) g_object_unref(session_);
}

// The caller gets a borrowed pointer: an owned session goes with the engine.
void* GtkWebEngine::sharedSession() const {
    return session_ ? session_ : webkit_network_session_get_default();
}

GtkWebEngine* GtkWebEngine::installed() {
    return dynamic_cast<GtkWebEngine*>(WebEngine::shared());
}

std::string GtkWebEngine::defaultUserAgent() {
    Platform::assertMainThread("GtkWebEngine::defaultUserAgent");
    // A settings object alone knows the engine's user agent; no web view is needed.
    static const std::string userAgent = [] {
        WebKitSettings* settings = webkit_settings_new();
        const char* agent = webkit_settings_get_user_agent(settings);
        std::string text = agent ? agent : "";
        g_object_unref(settings);
        return text;
    }();
    return userAgent;
}

std::shared_ptr<WebView> GtkWebEngine::createWebView() {
    Platform::assertMainThread("GtkWebEngine::createWebView");
    if (!initializeToolkit()) {
        QRLLog("GtkWebEngine: no display; cannot create a web view");
        return nullptr;
    }
    return GtkWebView::create(*this);
}

bool GtkWebEngine::registerURLSchemeHandler(const std::string& scheme,
                                            std::shared_ptr<URLSchemeHandler> handler) {
    Platform::assertMainThread("GtkWebEngine::registerURLSchemeHandler");
    // Wrapping the name as a bare request, such as app: for app, asks the base engine whether it
    // already serves the scheme.
    const bool taken =
        schemeHandlers().count(scheme) || WebEngine::canHandleRequest(URLRequest(scheme + ":"));
    if (!handler || !isSchemeName(scheme) || taken) return false;
    WebKitWebContext* context = webkit_web_context_get_default();
    // WebKit gets a bare pointer with no destroy callback; the map entry made below is what keeps
    // the handler alive.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serveSchemeRequest,
                                           handler.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure keeps an https page from treating the scheme's content as mixed content; CORS-enabled
    // lets pages send cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    schemeHandlers().emplace(scheme, std::move(handler));  // kept for the life of the process
    return true;
}

bool GtkWebEngine::canHandleRequest(const URLRequest& request) const {
    if (WebEngine::canHandleRequest(request)) return true;
    return schemeHandlers().count(lowercaseString(request.scheme())) > 0;
}

void GtkWebEngine::removeAllCachedResponses() {
    Platform::assertMainThread("GtkWebEngine::removeAllCachedResponses");
    auto* session = session_ ? static_cast<WebKitNetworkSession*>(session_)
                             : webkit_network_session_get_default();
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    const auto caches = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                                            WEBKIT_WEBSITE_DATA_DISK_CACHE);
    // A time span of 0 clears entries of any age. The work is asynchronous and has no callback, so
    // it may still be running when this returns.
    webkit_website_data_manager_clear(manager, caches, 0, nullptr, nullptr, nullptr);
}

// The digest covers the origin's bytes and then the salt's. Its 32 bytes make 44 base64
// characters, the last one padding, so the name has 43. The slash must go because the name becomes
// a folder's, and plus is swapped along with it to give the URL-safe alphabet.
std::string GtkWebEngine::storageNameForOrigin(const std::string& origin,
                                               std::span<const std::uint8_t> salt) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(origin.data()),
                      static_cast<gssize>(origin.size()));
    g_checksum_update(checksum, salt.data(), static_cast<gssize>(salt.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string name = encoded;
    g_free(encoded);
    std::erase(name, '=');
    std::replace(name.begin(), name.end(), '+', '-');
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::optional<WebEngine::WebStorageFolders> GtkWebEngine::webStorageFolders(
    const std::string& origin) const {
    if (options_.dataDirectory.empty()) return std::nullopt;
    const std::string storage = options_.dataDirectory + "/storage";
    // A missing file reads as no bytes and so fails the length check below.
    std::ifstream file(storage + "/salt", std::ios::binary);
    const std::vector<std::uint8_t> salt{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
    // A salt of another length is one still being written.
    if (salt.size() != kStorageSaltLength) return std::nullopt;
    const std::string name = storageNameForOrigin(origin, salt);
    // The name appears twice: with /d as the data folder and N as the name, the local storage is
    // /d/storage/N/N/LocalStorage/localstorage.sqlite3.
    const std::string folder = storage + "/" + name + "/" + name;
    return WebStorageFolders{folder + "/LocalStorage/localstorage.sqlite3", folder + "/IndexedDB"};
}

void GtkWebEngine::setCookieAcceptPolicy(CookieAcceptPolicy policy) {
    Platform::assertMainThread("GtkWebEngine::setCookieAcceptPolicy");
    auto* session = session_ ? static_cast<WebKitNetworkSession*>(session_)
                             : webkit_network_session_get_default();
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session);
    switch (policy) {
        case CookieAcceptPolicy::always:
            webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
            break;
        case CookieAcceptPolicy::never:
            webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
            break;
        case CookieAcceptPolicy::onlyFromMainDocumentDomain:
            webkit_cookie_manager_set_accept_policy(cookies,
                                                    WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
            break;
    }
}

void GtkWebEngine::setRequestFilterState(const RequestFilterState& requestFilterState) {
    Platform::assertMainThread("GtkWebEngine::setRequestFilterState");
    auto& state = extensionState();
    // Stored even when no extension is loaded or no process runs, since initializeExtensions hands
    // this text to processes started later.
    state.stateText = requestFilterState.serialized();
    if (!state.loaded) return;
    webkit_web_context_send_message_to_all_extensions(
        webkit_web_context_get_default(),
        webkit_user_message_new(kRequestFilterStateMessage,
                                g_variant_new_string(state.stateText.c_str())));
}

// Speaks for the process: it stays true after the engine that loaded the extension is gone.
bool GtkWebEngine::loadsWebProcessExtension() {
    return extensionState().loaded;
}

}  // namespace Platform
