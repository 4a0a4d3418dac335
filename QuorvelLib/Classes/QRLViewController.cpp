/*
 * Runs one web view from start-up to teardown: reads config.xml into settings, plugin table and
 * whitelist, builds and configures the view, loads the start page and judges the navigations that
 * follow. init_ must run first, because viewDidLoad works with the settings, queue and command
 * delegate it makes. A start page loads under the process-wide user-agent lock, whose token stays
 * in _userAgentLockToken until the load finishes or fails, or the view goes away. loadFromString_
 * is a one-time pass that lets inline HTML through the navigation check. Application notifications
 * become script events in the page, and an opened URL waits in openURL_ until a page has loaded.
 */
#include "QuorvelLib/Classes/QRLViewController.h"

#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/ApplicationNotifications.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyListSerialization.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/XMLParser.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Presenter.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLAssert.h"
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"
#include "QuorvelLib/Classes/QRLConfigParser.h"
#include "QuorvelLib/Classes/QRLHandleOpenURL.h"
#include "QuorvelLib/Classes/QRLLocalStorage.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"
#include "QuorvelLib/Classes/QRLTimer.h"
#include "QuorvelLib/Classes/QRLURLProtocol.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLVersion.h"
#include "QuorvelLib/Classes/QRLWebViewDelegate.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace fs = std::filesystem;
using Platform::URL;

namespace {

/// A path as the path of a file URL.
std::string escapedPath(std::string_view path) {
    // The listed characters stay as they are. "?", "#" and "%" are not among them, so a file name
    // that holds one cannot be read as the start of a query, a fragment or an escape: "a#b"
    // becomes "a%23b".
    return Platform::percentEscaped(path, "-._~!$&'()*+,;=:@/");
}

/// A text as the value of a query parameter: what would end the value or change its meaning
/// ("&", "=", "+", "#", "%") is escaped as well, so the page decodes exactly the text.
std::string escapedQueryValue(std::string_view text) {
    return Platform::percentEscaped(text, "-._~!$'()*,;:@/?");
}

/// `reference` (a query "?…" or a fragment "#…") taken relative to `base`.
std::string resolvedAgainst(const std::string& base, std::string_view reference) {
    // A new query replaces the old query and fragment, while a new fragment replaces just the old
    // fragment. "p.html?a=1#x" with "?error=e" gives "p.html?error=e", and with "#y" gives
    // "p.html?a=1#y". When nothing is found, cut is npos and substr keeps the whole base.
    const auto cut = base.find_first_of(reference.starts_with('?') ? "?#" : "#");
    return base.substr(0, cut) + std::string(reference);
}

// Used to compare two addresses by page alone. Without "?" or "#" the search gives npos, and
// substr then returns the whole text.
std::string withoutQueryAndFragment(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

// A missing value and one of another type both come back as nullopt, so the defaults that callers
// add with value_or also cover a number or a boolean stored under a text key.
std::optional<std::string> textValue(const std::optional<QRLValue>& value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

/// The index of the lower-cased text value in `words`; a value that is not text counts as the
/// first word, a word not in the list gives 0.
template <std::size_t N>
long indexOfWord(const std::optional<QRLValue>& value, const std::array<const char*, N>& words) {
    // The words in the list must be lower case, since just the setting is lowered. "TopToBottom"
    // looked up in the pagination modes matches "toptobottom" and gives 2.
    const std::string word = Platform::lowercaseString(textValue(value).value_or(words[0]));
    for (std::size_t i = 0; i < N; ++i) {
        if (word == words[i]) return static_cast<long>(i);
    }
    return 0;
}

// "interactive" does not count as loaded, nor does the empty text processOpenUrl uses when there
// is no web view.
bool isPageLoadedState(const std::string& readyState) {
    return readyState == "loaded" || readyState == "complete";
}

/// Empties the sandbox's temporary folder. Every entry is removed with its contents; when that
/// fails, the failure is logged and the walk goes into the entry to remove what it can. Errors
/// are codes, never exceptions: an entry that vanished meanwhile does not stop the walk.
void removeTemporaryFiles() {
    if (!Platform::Sandbox::isInstalled()) return;
    const Platform::CheckedFileManager files;
    // Folders still to be walked, handled in the order they were found. A folder gets in here just
    // when removing it as a whole has failed.
    std::deque<fs::path> directories{fs::path(Platform::Sandbox::current().temporaryDirectory())};
    while (!directories.empty()) {
        const fs::path directory = directories.front();
        directories.pop_front();
        std::error_code listError;
        // The entries are collected before the first removal, so the iterator never runs over a
        // folder whose contents are changing. If listing fails part way, the entries read so far
        // are still handled.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(directory, listError), end; !listError && it != end;
             it.increment(listError))
            entries.push_back(it->path());
        for (const auto& entry : entries) {
            std::optional<Platform::PlatformError> removeError;
            if (files.removeItem(entry.string(), &removeError)) continue;
            QRLLog("Failed to delete: %@ (error: %@)", entry.string(),
                   removeError ? removeError->localizedDescription() : std::string());
            std::error_code statusError;
            // symlink_status looks at the link and not its target, so a link to a folder elsewhere
            // is not followed and nothing outside the temporary folder is emptied. If the status
            // cannot be read, the entry is not taken for a folder and is left.
            if (fs::is_directory(fs::symlink_status(entry, statusError)))
                directories.push_back(entry);
        }
    }
}

}  // namespace

namespace {

/// Identity numbers come from one counter of the process: unique for its whole life.
std::int64_t nextIdentityNumber() {
    // The counter is raised before it is returned, so the first controller gets 1. Being atomic,
    // it gives two threads different numbers.
    static std::atomic<std::int64_t> counter{0};
    return ++counter;
}

// The domain is compared as well as the code, because the same code number may mean something else
// in another domain.
bool cutOffByProcessEnd(const Platform::PlatformError& error) {
    return error.domain() == Platform::kWebViewErrorDomain &&
           error.code() == Platform::kWebViewErrorWebProcessEnded;
}

}  // namespace

QRLViewController::QRLViewController() : identityNumber_(nextIdentityNumber()) {}

// Must run on the main thread, since releasing the lock asserts it. By now shared_from_this()
// would throw, so the teardown works with the raw pointer and the identity number. The delegate is
// cleared before the view is dropped, so a view that someone else still holds no longer has this
// controller's delegate. Releasing the lock may start another controller's load inside this call.
QRLViewController::~QRLViewController() {
    unregisterFromURLProtocol();
    Platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    if (webView_) webView_->setDelegate(nullptr);
    webView_.reset();
    releaseUserAgentLock();
    if (_commandQueue) _commandQueue->dispose();
    registry_.disposeAll();
}

// The queue gets a weak pointer, so it does not keep the controller that owns it alive.
std::shared_ptr<QRLCommandQueue> QRLViewController::newCommandQueue() {
    return std::make_shared<QRLCommandQueue>(weak_from_this());
}

// shared_from_this() throws when no shared_ptr owns the controller yet, so init_ cannot be called
// from the constructor.
std::shared_ptr<QRLCommandDelegateImpl> QRLViewController::newCommandDelegate() {
    return std::make_shared<QRLCommandDelegateImpl>(shared_from_this());
}

// --- Private initialisation -----------------------------------------------------------------
void QRLViewController::init_() {
    Platform::assertMainThread("QRLViewController::init_");
    // A second run would replace the queue and the command delegate and subscribe every handler
    // again, so each event would be handled twice.
    if (initialized_) return;
    // The delegate takes the queue from the controller, so the queue comes first.
    _commandQueue = newCommandQueue();
    _commandDelegate = newCommandDelegate();

    // The centre holds the controller weakly and keeps it alive while a callback runs; the
    // subscriptions end with the controller.
    auto& center = Platform::NotificationCenter::defaultCenter();
    // The shared pointer passes ownership to the centre's bookkeeping, while the handlers capture
    // the raw this. They rely on the centre keeping the controller alive during a callback.
    const std::shared_ptr<const void> self = shared_from_this();
    const auto subscribe = [&](const char* name,
                               void (QRLViewController::*handler)(const Platform::Notification&)) {
        center.addObserver(self, name, nullptr, [this, handler](const Platform::Notification& n) {
            (this->*handler)(n);
        });
    };
    subscribe(Platform::UIApplicationWillTerminateNotification,
              &QRLViewController::onAppWillTerminate);
    subscribe(Platform::UIApplicationWillResignActiveNotification,
              &QRLViewController::onAppWillResignActive);
    subscribe(Platform::UIApplicationDidBecomeActiveNotification,
              &QRLViewController::onAppDidBecomeActive);
    subscribe(Platform::UIApplicationWillEnterForegroundNotification,
              &QRLViewController::onAppWillEnterForeground);
    subscribe(Platform::UIApplicationDidEnterBackgroundNotification,
              &QRLViewController::onAppDidEnterBackground);
    subscribe(QRLPageDidLoadNotification, &QRLViewController::onPageDidLoad);

    const auto& bundle = Platform::Bundle::mainBundle();
    supportedOrientations_ = parseInterfaceOrientations(
        bundle.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));

    QRLLog("Ostrand Quorvel native platform version %@ is starting.", QRLVersionText());
    // The key says that the application exits, so the log line prints its opposite: a true value
    // is logged as "App: NO".
    const bool exitsOnSuspend =
        Platform::objectBoolValue(bundle.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend"));
    QRLLog("Multi-tasking -> Device: %@, App: %@",
           Platform::Device::current().isMultitaskingSupported() ? "YES" : "NO",
           exitsOnSuspend ? "NO" : "YES");
    // No warning about old platform versions: this platform counts as the newest.

    initialized_ = true;
    loadSettings();
}

void QRLViewController::loadSettings() {
    Platform::assertMainThread("QRLViewController::loadSettings");
    QRLConfigParser delegate;
    const auto path = Platform::Bundle::mainBundle().pathForResource("config", "xml");
    // The path is dereferenced right after this, so going on depends on the assertion holding.
    QRLAssert(
        path.has_value(), kSourceName,
        "ERROR: config.xml does not exist. Please run quorvel-ios/bin/quorvel_plist_to_config_xml "
        "path/to/project.");
    std::shared_ptr<Platform::XMLParser> parser =
        Platform::XMLParser::parserWithContentsOfFile(*path);
    configParser_ = parser;
    // On this way out settings_, the whitelist and the start page keep the values they had. While
    // settings_ is unset, settingForKey finds nothing and setSetting drops what it is given.
    if (!parser) {
        QRLLog("Failed to initialize XML parser.");
        return;
    }
    parser->setDelegate(&delegate);
    parser->parse();  // a malformed file never returns from here
    // The delegate is a local object while configParser_ keeps the parser beyond this call, so the
    // link must be cut before the function returns.
    parser->setDelegate(nullptr);

    // The parser delegate ends with this function, so its tables are moved out and not copied.
    // They must not be read from it again below.
    registry_.loadConfiguration(std::move(delegate.pluginsDict()),
                                std::move(delegate.startupPluginNames()));
    whitelist_ = std::make_shared<QRLWhitelist>(delegate.whitelistHosts());
    settings_ = std::move(delegate.settings());
    wwwFolderName_ = "www";
    // A configuration that names no start page falls back to index.html in the web folder.
    startPage_ = delegate.startPage().value_or("index.html");
}

// --- The view ---------------------------------------------------------------------------------
void QRLViewController::loadViewIfNeeded() {
    Platform::assertMainThread("QRLViewController::loadViewIfNeeded");
    if (viewLoaded_) return;
    // Set before the call, so that code run by viewDidLoad which asks for the view again returns
    // at once and does not build a second one.
    viewLoaded_ = true;
    viewDidLoad();
}

std::shared_ptr<Platform::WebView> QRLViewController::newQuorvelView() {
    // Without an installed engine the result is null, which viewDidLoad answers by logging and
    // loading nothing.
    auto* engine = Platform::WebEngine::shared();
    return engine ? engine->createWebView() : nullptr;
}

void QRLViewController::createVexView() {
    Platform::assertMainThread("QRLViewController::createVexView");
    // A web view that is already there is kept, so calling this twice does not replace the view
    // that plugins and delegates are linked to.
    if (!webView_) webView_ = newQuorvelView();
}

// The order matters. Storage locations are settled before the web view exists, plugins are made
// after it because their links carry it, and the load is requested last so that the startup
// plugins are in place before the page can call them.
void QRLViewController::viewDidLoad() {
    Platform::assertMainThread("QRLViewController::viewDidLoad");
    viewLoaded_ = true;
    const std::string backupType = textValue(settingForKey("BackupWebStorage")).value_or("cloud");
    // Stored back so that later readers of the setting see the value in use: a missing or non-text
    // entry now reads "cloud".
    setSetting(backupType, "BackupWebStorage");
    fixupWebStorageLocations(backupType);

    createVexView();
    if (!webView_) {
        QRLLog("QRLViewController: the web engine made no web view; nothing is loaded");
        return;
    }
    _webViewDelegate = std::make_shared<QRLWebViewDelegate>(
        std::static_pointer_cast<Platform::WebViewDelegate>(shared_from_this()));
    webView_->setDelegate(_webViewDelegate);
    // Done before the load is requested. The matching removal in the destructor goes by identity
    // number.
    registerWithURLProtocol();

    webView_->setScalesPageToFit(Platform::objectBoolValue(settingForKey("EnableViewportScale")));
    // The backup plugin serves "local" backups; "cloud" needs it only on platforms below 6.0.
    if (backupType == "local") registerLocalStorage(backupType);
    applyPreferences(*webView_);

    createStartupPlugins();
    auto openURLPlugin = std::make_shared<QRLHandleOpenURL>();
    openURLPlugin->initWithWebView(webView_);
    registerPluginWithClassName(openURLPlugin, "QRLHandleOpenURL");

    // Worked out now and not when the lock is granted. If the page is not in the bundle, appUrl
    // also sets loadFromString_, and loadStartPage later clears or renews it.
    const auto startURL = appUrl();
    // The controller stays alive until the lock is granted and the load has started.
    QRLUserAgentUtil::acquireLock([self = shared_from_this(), startURL](long lockToken) {
        // The token is stored before the load starts, because loadStartPage gives the lock back
        // through this member when the view has gone in the meantime.
        self->_userAgentLockToken = lockToken;
        self->loadStartPage(startURL, lockToken);
    });
}

void QRLViewController::fixupWebStorageLocations(const std::string& backupType) {
    QRLLocalStorage::fixupDatabaseLocationsWithBackupType(backupType);
}

void QRLViewController::registerLocalStorage(const std::string& backupType) {
    (void)backupType;  // the plugin reads the type from the settings it was stored back into
    auto plugin = std::make_shared<QRLLocalStorage>();
    plugin->initWithWebView(webView_);
    registerPluginWithClassName(plugin, "QRLLocalStorage");
}

void QRLViewController::applyPreferences(Platform::WebView& webView) {
    // Each setting is applied only when the web view has it ("when supported"); every platform
    // version condition takes the branch of the newest version.
    if (Platform::objectBoolValue(settingForKey("AllowInlineMediaPlayback")))
        webView.setAllowsInlineMediaPlayback(true);
    // Just a setting that is present and false changes the web view. A missing one leaves the
    // view's own value, which is why presence is tested apart from the value.
    if (const auto required = settingForKey("MediaPlaybackRequiresUserAction");
        required && !Platform::objectBoolValue(required))
        webView.setMediaPlaybackRequiresUserAction(false);

    // The first of the two overscroll preferences that is present decides.
    bool bounces = true;
    // DisallowOverscroll has the opposite sense to bounces and wins whenever it is present: with
    // DisallowOverscroll false and UIWebViewBounce false the page still bounces, because the
    // second setting is never read.
    if (const auto disallow = settingForKey("DisallowOverscroll")) {
        bounces = !Platform::objectBoolValue(disallow);
    } else if (const auto bounce = settingForKey("UIWebViewBounce")) {
        bounces = Platform::objectBoolValue(bounce);
    }
    Platform::ScrollView* scrollView = webView.scrollView();
    // A web view without a scroll view of its own has no scrolling subviews here either.
    if (!bounces && scrollView) scrollView->setBounces(false);
    // A missing setting also differs from "fast" and so gets the normal rate. The comparison is
    // case-sensitive, so "Fast" counts as normal too.
    if (textValue(settingForKey("UIWebViewDecelerationSpeed")) != "fast" && scrollView)
        scrollView->setDecelerationRate(Platform::ScrollView::kDecelerationRateNormal);

    const auto keyboard = settingForKey("KeyboardDisplayRequiresUserAction");
    // Unlike the media setting above, this one is written in either case, with true when the
    // setting is missing.
    webView.setKeyboardDisplayRequiresUserAction(keyboard ? Platform::objectBoolValue(keyboard)
                                                          : true);
    webView.setSuppressesIncrementalRendering(
        Platform::objectBoolValue(settingForKey("SuppressesIncrementalRendering")));

    webView.setGapBetweenPages(Platform::objectDoubleValue(settingForKey("GapBetweenPages")));
    webView.setPageLength(Platform::objectDoubleValue(settingForKey("PageLength")));
    // The position in each list is the number handed to the web view, so the order of the words
    // must not change: "column" gives 1 and "righttoleft" gives 4. An unknown word gives 0, the
    // first mode.
    static constexpr std::array<const char*, 2> kBreakingModes = {"page", "column"};
    static constexpr std::array<const char*, 5> kPaginationModes = {
        "unpaginated", "lefttoright", "toptobottom", "bottomtotop", "righttoleft"};
    webView.setPaginationBreakingMode(
        indexOfWord(settingForKey("PaginationBreakingMode"), kBreakingModes));
    webView.setPaginationMode(indexOfWord(settingForKey("PaginationMode"), kPaginationModes));
}

// Takes the view apart but keeps the controller, its plugins and its settings, and lets
// loadViewIfNeeded build a new view. If this controller is still waiting for the lock, the grant
// comes later, and loadStartPage then finds no view and gives the lock back.
void QRLViewController::viewDidUnload() {
    Platform::assertMainThread("QRLViewController::viewDidUnload");
    if (webView_) webView_->setDelegate(nullptr);
    webView_.reset();
    _webViewDelegate.reset();
    releaseUserAgentLock();
    viewLoaded_ = false;
}

// --- The start page -----------------------------------------------------------------------------
namespace {

/// The file URL of `page` (its path part, percent escapes decoded) in the bundle's web folder,
/// with the page's query and fragment when `withQueryAndFragment`; absent when there is no such
/// file.
std::optional<URL> fileURLInWebFolder(QRLCommandDelegate& delegate, const std::string& page,
                                      bool withQueryAndFragment) {
    const auto pageURL = URL::URLWithString(page);
    if (!pageURL || pageURL->path().empty()) return std::nullopt;
    // Names on disk carry no escapes, so "my%20page.html" is looked up as "my page.html". When the
    // escapes cannot be decoded, the path is tried as written.
    const std::string path =
        Platform::removePercentEscapes(pageURL->path()).value_or(pageURL->path());
    const auto filePath = delegate.pathForResource(path);
    if (!filePath) return std::nullopt;
    const std::string fileURL = "file://" + escapedPath(*filePath);
    if (withQueryAndFragment) {
        // The suffix is cut from the page text as written, so its escapes reach the page
        // unchanged. If the joined text makes no valid URL, the plain file URL below is used.
        if (const auto suffix = page.find_first_of("?#"); suffix != std::string::npos) {
            if (auto withSuffix = URL::URLWithString(
                    resolvedAgainst(fileURL, std::string_view(page).substr(suffix))))
                return withSuffix;
        }
    }
    return URL::URLWithString(fileURL);
}

}  // namespace

std::optional<URL> QRLViewController::appUrl() {
    Platform::assertMainThread("QRLViewController::appUrl");
    // The first match decides: a start page with a scheme is used as it is, then a web folder with
    // a scheme is joined with the page, and just otherwise is the bundle searched.
    if (startPage_.find("://") != std::string::npos) return URL::URLWithString(startPage_);
    if (wwwFolderName_.find("://") != std::string::npos)
        return URL::URLWithString(QRLFormat("%@/%@", wwwFolderName_, startPage_));
    auto startURL =
        _commandDelegate ? fileURLInWebFolder(*_commandDelegate, startPage_, true) : std::nullopt;
    // Set just for a page missing from the bundle, in which case loadStartPage has a message to
    // show and no page to load.
    if (!startURL) loadFromString_ = true;
    return startURL;
}

std::optional<URL> QRLViewController::errorUrl() const {
    const auto setting = textValue(settingForKey("ErrorUrl"));
    if (!setting) return std::nullopt;
    if (setting->find("://") != std::string::npos) return URL::URLWithString(*setting);
    // The query and fragment of a bundled error page are left off, since loadErrorPage puts its
    // own query there.
    return _commandDelegate ? fileURLInWebFolder(*_commandDelegate, *setting, false) : std::nullopt;
}

void QRLViewController::loadStartPage(const std::optional<URL>& startURL, long lockToken) {
    Platform::assertMainThread("QRLViewController::loadStartPage");
    if (!webView_) {
        // The view went away while this controller waited: nothing to load, and the lock must
        // not stay with it.
        releaseUserAgentLock();
        return;
    }
    // Must come before the load, because the web view takes the user agent current at that moment.
    // The lock is not released after the request: it stays held until the finish or failure event,
    // or until the view is unloaded.
    QRLUserAgentUtil::setUserAgent(userAgent(), lockToken);
    if (startURL) {
        webView_->loadRequest(Platform::URLRequest(
            startURL->absoluteString(), Platform::URLRequest::CachePolicy::useProtocolCachePolicy,
            kStartPageTimeoutSeconds));
        return;
    }
    // With the default folder and page the text reads "ERROR: Start Page at 'www/index.html' was
    // not found."
    const std::string message =
        QRLFormat("ERROR: Start Page at '%@/%@' was not found.", wwwFolderName_, startPage_);
    QRLLog("%@", message);
    if (const auto errorPage = errorUrl()) {
        // The error page does not need the pass for the inline text: a file error page is
        // allowed as a file, and a pass left set would let the next navigation skip the
        // whitelist.
        loadFromString_ = false;
        loadErrorPage(*webView_, *errorPage, message);
    } else {
        // The inline text has no file address, so without the pass the navigation check would not
        // let it through as a file.
        loadFromString_ = true;
        webView_->loadHTMLString(QRLFormat("<html><body> %@ </body></html>", message),
                                 std::nullopt);
    }
}

void QRLViewController::loadErrorPage(Platform::WebView& webView, const URL& errorPage,
                                      const std::string& message) {
    Platform::assertMainThread("QRLViewController::loadErrorPage");
    // The message replaces any query or fragment of the error page. A message "a & b" travels as
    // "?error=a%20%26%20b", so the "&" cannot split it into two parameters.
    const std::string target =
        resolvedAgainst(errorPage.absoluteString(), "?error=" + escapedQueryValue(message));
    QRLLog("%@", target);
    webView.loadRequest(Platform::URLRequest(target));
}

void QRLViewController::releaseUserAgentLock() {
    Platform::assertMainThread("QRLViewController::releaseUserAgentLock");
    // releaseLock sets the token to 0, so the finish, failure, unload and destructor paths may
    // each call this without knowing whether another has done so. A waiting controller is granted
    // the lock, and starts its load, before this returns.
    QRLUserAgentUtil::releaseLock(_userAgentLockToken);
}

void QRLViewController::registerWithURLProtocol() {
    QRLURLProtocol::registerViewController(shared_from_this());
}

void QRLViewController::unregisterFromURLProtocol() {
    // Only a controller whose view loaded registered; unregistering an unknown one does nothing.
    QRLURLProtocol::unregisterViewController(identityNumber());
}

std::string QRLViewController::userAgent() const {
    // Built at the first request and kept, so the text stays the same across loads while
    // _userAgent is set. The identity number makes it differ between controllers: base "Base/1.0"
    // and number 3 give "Base/1.0 (3)".
    if (!_userAgent) {
        const std::string base =
            baseUserAgent_ ? *baseUserAgent_ : QRLUserAgentUtil::originalUserAgent();
        _userAgent = QRLFormat("%@ (%lld)", base, static_cast<long long>(identityNumber()));
    }
    return *_userAgent;
}

// --- Page-load events -------------------------------------------------------------------------
void QRLViewController::webViewDidStartLoad(Platform::WebView&) {
    Platform::assertMainThread("QRLViewController::webViewDidStartLoad");
    QRLLog("Resetting plugins due to page load.");
    // The request id is reset before the notification goes out, so code that reacts to the plugin
    // reset already finds the queue in its new state.
    if (_commandQueue) _commandQueue->resetRequestId();
    Platform::NotificationCenter::defaultCenter().post(QRLPluginResetNotification, webView_);
}

void QRLViewController::webViewDidFinishLoad(Platform::WebView& webView) {
    Platform::assertMainThread("QRLViewController::webViewDidFinishLoad");
    const auto request = webView.request();
    QRLLog("Finished load of: %@",
           request ? std::optional<std::string>(request->URL()) : std::nullopt);
    // The lock is released before the page-loaded notification, so a waiting controller's load
    // starts ahead of the observers. The notification is also what makes onPageDidLoad hand over a
    // URL kept in openURL_.
    releaseUserAgentLock();
    lastPageFinished_ = std::chrono::steady_clock::now();
    // The desktop has no network activity indicator to turn off.
    Platform::NotificationCenter::defaultCenter().post(QRLPageDidLoadNotification, webView_);
}

void QRLViewController::webViewDidFailLoadWithError(Platform::WebView& webView,
                                                    const Platform::PlatformError& error) {
    Platform::assertMainThread("QRLViewController::webViewDidFailLoadWithError");
    // Released for every failure, including those that show no error page, since the returns
    // further down would otherwise leave other controllers waiting.
    releaseUserAgentLock();
    // Assigned afresh on each failure, so a later failure with another cause clears the mark.
    // webViewWebContentProcessDidTerminate reads it to tell whether the end of the process has
    // already been dealt with here.
    loadCutOffByProcessEnd_ = cutOffByProcessEnd(error);
    const std::string message =
        QRLFormat("Failed to load webpage with error: %@", error.localizedDescription());
    QRLLog("%@", message);
    const auto errorPage = errorUrl();
    if (!errorPage) return;
    // The error page is for loads that failed on their own. A load given up for a newer
    // navigation (cancelled, or abandoned while starting) keeps the newer one; and a failure of
    // the error page itself would only fail again, without end.
    const bool replacedByNewerNavigation =
        error.code() == Platform::kURLErrorCancelled ||
        (error.domain() == "QRLWebViewDelegate" && error.code() == 1);
    // The error page is loaded with "?error=…" added, so the addresses are compared without query
    // and fragment. A failing "error.html?error=x" then matches the configured "error.html".
    const bool errorPageFailed =
        error.failingURL() && withoutQueryAndFragment(*error.failingURL()) ==
                                  withoutQueryAndFragment(errorPage->absoluteString());
    if (replacedByNewerNavigation || errorPageFailed) return;
    loadErrorPage(webView, *errorPage, message);
}

void QRLViewController::webViewWebContentProcessDidTerminate(Platform::WebView& webView) {
    Platform::assertMainThread("QRLViewController::webViewWebContentProcessDidTerminate");
    // A load the end cut off has failed: its error page (if any) is on its way already.
    if (std::exchange(loadCutOffByProcessEnd_, false)) return;
    const auto now = std::chrono::steady_clock::now();
    // A page that finished at least kSteadyPageSeconds ago shows that the last reload worked, so
    // counting starts again. Without this, rare ends spread over a long session would add up to
    // the limit.
    if (lastPageFinished_ &&
        now - *lastPageFinished_ >= std::chrono::duration<double>(kSteadyPageSeconds))
        processEndsInARow_ = 0;
    // Counted before comparing, so the limit is the number of reloads: with a limit of 2, the
    // first and second end reload and the third shows the message, which says 3 times. The count
    // then returns to 0, so a later end is reloaded again.
    if (++processEndsInARow_ > kMaxReloadsAfterProcessEnd) {
        showErrorMessage(webView,
                         QRLFormat("ERROR: The web content process ended %d times in a row; the "
                                   "page is not reloaded.",
                                   processEndsInARow_));
        processEndsInARow_ = 0;
        return;
    }
    const auto request = webView.request();
    QRLLog("The web content process ended; reloading %@",
           request ? std::optional<std::string>(request->URL()) : std::nullopt);
    webView.reload();
}

void QRLViewController::showErrorMessage(Platform::WebView& webView, const std::string& message) {
    QRLLog("%@", message);
    if (const auto errorPage = errorUrl()) {
        loadErrorPage(webView, *errorPage, message);
        return;
    }
    // Just the inline text needs the pass. The error-page branch above returns without touching
    // it.
    loadFromString_ = true;
    webView.loadHTMLString(QRLFormat("<html><body> %@ </body></html>", message), std::nullopt);
}

// --- Navigation decisions -----------------------------------------------------------------------
bool QRLViewController::webViewShouldStartLoadWithRequest(Platform::WebView&,
                                                          const Platform::URLRequest& request,
                                                          Platform::NavigationType navigationType) {
    // True lets the web view load the request, and false drops it. The tests run in a fixed order
    // and the first that applies decides, so moving one changes which rule wins.
    Platform::assertMainThread("QRLViewController::webViewShouldStartLoadWithRequest");
    const std::string& text = request.URL();
    const std::string scheme = request.scheme();

    // The bridge script's signals: run the queued commands, load nothing.
    if (scheme == "vex") {
        if (_commandQueue) {
            // The page's waiting commands are fetched first, so the run that follows includes
            // them.
            _commandQueue->fetchCommandsFromJs();
            _commandQueue->executePending();
        }
        return false;
    }
    if (const auto hash = text.find('#'); hash != std::string::npos) {
        const std::string_view fragment = std::string_view(text).substr(hash + 1);
        if (fragment.starts_with("%01") || fragment.starts_with("%02")) {
            // Both markers are three characters long. "#%01" alone asks for the commands to be
            // fetched from the page, while "#%01%5B%5D" carries the batch itself and queues "[]".
            const std::string_view encoded = fragment.substr(3);
            if (_commandQueue) {
                if (encoded.empty()) {
                    _commandQueue->fetchCommandsFromJs();
                } else if (const auto batch = Platform::removePercentEscapes(encoded)) {
                    _commandQueue->enqueueCommandBatch(*batch);
                } else {
                    QRLLog(
                        "The command batch in the page's fragment is not percent-encoded UTF-8; it "
                        "is dropped.");
                }
            }
            // Runs even when the batch was dropped, so commands queued earlier still get their
            // turn. The request ends here, because the fragment was a signal and not a place to go
            // to.
            if (_commandDelegate) _commandDelegate->flushCommandQueueWithDelayedJs();
            return false;
        }
    }

    // Plugins are asked ahead of the file, pass and whitelist rules, so one of them can stop even
    // a local file. The bridge signals above never reach them.
    if (registry_.pluginOverridesLoad(request, navigationType)) return false;

    const auto url = URL::URLWithString(text);
    // Text that does not parse as a URL is judged by its scheme alone, in any letter case.
    if (url ? url->isFileURL() : Platform::lowercaseString(scheme) == "file") return true;
    if (loadFromString_) {
        // Spent by the first navigation that gets this far, so the pass covers one load and the
        // next one meets the rules below.
        loadFromString_ = false;
        return true;
    }
    // The web view cannot show a phone number: loading one would fail the page it leaves.
    if (scheme == "tel") {
        openOutside(text, url);
        return false;
    }
    // Refused here so that it is not handed to openOutside at the end.
    if (scheme == "about") return false;
    // Frames may show data: URLs; the web view itself keeps one from replacing the page.
    if (scheme == "data") return true;

    // For a scheme the whitelist knows, its answer is final: a refused host is not loaded and is
    // not opened outside either. Text that is no valid URL is refused too. Other schemes go on to
    // openOutside.
    if (whitelist_ && whitelist_->schemeIsAllowed(scheme)) return url && URLisAllowed(*url);

    openOutside(text, url);
    return false;
}

void QRLViewController::openOutside(const std::string& text, const std::optional<URL>& url) {
    auto* application = Platform::Application::shared();
    // The system gets the first chance. If there is no application object or it cannot open the
    // text, plugins are told by notification, with the URL as the notification's object when the
    // text parsed and without an object when it did not.
    if (application && application->canOpenURL(text)) {
        application->openURL(text);
    } else if (url) {
        Platform::NotificationCenter::defaultCenter().post(QRLPluginHandleOpenURLNotification,
                                                           std::make_shared<URL>(*url));
    } else {
        Platform::NotificationCenter::defaultCenter().post(QRLPluginHandleOpenURLNotification);
    }
}

// --- Registry and settings
// ------------------------------------------------------------------------
std::shared_ptr<QRLCommandDelegate> QRLViewController::commandDelegate() const {
    return _commandDelegate;
}

std::shared_ptr<Platform::ViewController> QRLViewController::viewController() const {
    // This is the presenter's root controller, which need not be this object. It is null when no
    // presenter is installed.
    const auto presenter = Platform::Presenter::shared();
    return presenter ? presenter->rootViewController() : nullptr;
}

std::shared_ptr<QRLScreenOrientationDelegate> QRLViewController::orientationDelegate() const {
    // Inside a const method shared_from_this() yields a pointer to const, while the delegate
    // interface is handed out as non-const.
    return std::const_pointer_cast<QRLViewController>(shared_from_this());
}

QRLValue QRLViewController::settings() const {
    // Returns a copy, with an empty object standing for settings not yet loaded. Changes made to
    // it do not reach the controller, so use setSetting for that.
    return settings_.value_or(QRLValue::object());
}

bool QRLViewController::URLisAllowed(const URL& url) const {
    return !whitelist_ || whitelist_->URLIsAllowed(url);
}

std::optional<QRLValue> QRLViewController::settingForKey(const std::string& key) const {
    if (!settings_) return std::nullopt;
    // Lookups ignore letter case because setSetting lowers the key as well: "ErrorUrl" is found
    // under "errorurl". A key stored in mixed case by other means would not be found.
    const auto it = settings_->find(Platform::lowercaseString(key));
    if (it == settings_->end()) return std::nullopt;
    return *it;
}

void QRLViewController::setSetting(const QRLValue& value, const std::string& key) {
    Platform::assertMainThread("QRLViewController::setSetting");
    // Before the configuration is loaded there is nowhere to store the value, and it is dropped
    // silently.
    if (settings_) (*settings_)[Platform::lowercaseString(key)] = value;
}

QRLPluginRegistry::Links QRLViewController::pluginLinks() {
    // Built anew for each registry call, so a plugin made after the view was replaced gets the
    // current web view. weak_from_this().lock() gives null where shared_from_this() would throw.
    return {weak_from_this().lock(), _commandDelegate, webView_};
}

std::shared_ptr<QRLPlugin> QRLViewController::getCommandInstance(const std::string& pluginName) {
    return registry_.getCommandInstance(pluginName, pluginLinks());
}

void QRLViewController::registerPluginWithClassName(const std::shared_ptr<QRLPlugin>& plugin,
                                                    const std::string& className) {
    registry_.registerPluginWithClassName(plugin, className, pluginLinks());
}

void QRLViewController::registerPluginWithPluginName(const std::shared_ptr<QRLPlugin>& plugin,
                                                     const std::string& pluginName) {
    registry_.registerPluginWithPluginName(plugin, pluginName, pluginLinks());
}

void QRLViewController::createStartupPlugins() {
    // Called from viewDidLoad once the web view exists. Any earlier, the links would carry a null
    // view.
    registry_.createStartupPlugins(pluginLinks());
}

void QRLViewController::didReceiveMemoryWarning() {
    Platform::assertMainThread("QRLViewController::didReceiveMemoryWarning");
    if (registry_.mayPurgeMemory()) purgeViewMemory();
}

// --- Application events -----------------------------------------------------------------------
void QRLViewController::fireDocumentEvent(const std::string& script, bool scheduledOnRunLoop) {
    if (!_commandDelegate) return;
    // The events for leaving (resign, pause) pass false and those for coming back (resume, active)
    // pass true, which leaves the scheduling to evalJs's default.
    if (scheduledOnRunLoop) {
        _commandDelegate->evalJs(script);
    } else {
        _commandDelegate->evalJs(script, false);
    }
}

void QRLViewController::onAppWillResignActive(const Platform::Notification&) {
    Platform::assertMainThread("QRLViewController::onAppWillResignActive");
    fireDocumentEvent("quorvel.fireDocumentEvent('resign');", false);
}

void QRLViewController::onAppDidEnterBackground(const Platform::Notification&) {
    Platform::assertMainThread("QRLViewController::onAppDidEnterBackground");
    fireDocumentEvent("quorvel.fireDocumentEvent('pause', null, true);", false);
}

void QRLViewController::onAppWillEnterForeground(const Platform::Notification&) {
    Platform::assertMainThread("QRLViewController::onAppWillEnterForeground");
    fireDocumentEvent("quorvel.fireDocumentEvent('resume');", true);
}

void QRLViewController::onAppDidBecomeActive(const Platform::Notification&) {
    Platform::assertMainThread("QRLViewController::onAppDidBecomeActive");
    fireDocumentEvent("quorvel.fireDocumentEvent('active');", true);
}

void QRLViewController::onAppWillTerminate(const Platform::Notification&) {
    Platform::assertMainThread("QRLViewController::onAppWillTerminate");
    removeTemporaryFiles();
}

void QRLViewController::onPageDidLoad(const Platform::Notification&) {
    Platform::assertMainThread("QRLViewController::onPageDidLoad");
    if (!openURL_) return;
    // A copy is passed so that the callee's reference does not point into the member that is
    // cleared below. Passing true skips the readiness test, so the URL is not stored a second
    // time.
    const URL url = *openURL_;
    processOpenUrl(url, true);
    openURL_.reset();
}

void QRLViewController::processOpenUrl(const URL& url, bool pageLoaded) {
    Platform::assertMainThread("QRLViewController::processOpenUrl");
    if (!pageLoaded) {
        const std::string readyState =
            webView_ ? webView_->stringByEvaluatingJavaScriptFromString("document.readyState")
                     : std::string();
        if (!isPageLoadedState(readyState)) {
            // One URL is kept, and a newer one replaces it. Without a web view the state is empty
            // and the URL waits as well, until onPageDidLoad delivers it.
            openURL_ = url;
            return;
        }
    }
    // The URL is outside text: it enters the script as the escaped content of a string literal,
    // so the page receives exactly its text and nothing in it can end the literal.
    if (webView_)
        webView_->stringByEvaluatingJavaScriptFromString(
            QRLFormat("if (typeof handleOpenURL === 'function') { handleOpenURL(\"%@\");}",
                      QRLEscapeJavaScriptStringContent(url.absoluteString())));
}

void QRLViewController::javascriptAlert(const std::string& text) {
    Platform::assertMainThread("QRLViewController::javascriptAlert");
    // The text enters the script as the escaped content of a string literal.
    if (_commandDelegate)
        _commandDelegate->evalJs(QRLFormat("alert('%@');", QRLEscapeJavaScriptStringContent(text)));
}

// --- Orientation ------------------------------------------------------------------------------
std::vector<long> QRLViewController::parseInterfaceOrientations(
    const std::optional<QRLValue>& orientations) {
    static const std::array<std::pair<const char*, long>, 4> kNames = {{
        {"UIInterfaceOrientationPortrait", Platform::UIInterfaceOrientationPortrait},
        {"UIInterfaceOrientationPortraitUpsideDown",
         Platform::UIInterfaceOrientationPortraitUpsideDown},
        {"UIInterfaceOrientationLandscapeRight", Platform::UIInterfaceOrientationLandscapeRight},
        {"UIInterfaceOrientationLandscapeLeft", Platform::UIInterfaceOrientationLandscapeLeft},
    }};
    // Keeps the order and any duplicates of the list, and skips entries that are not text or not
    // known. If nothing usable is left, portrait is added, so the result is never empty.
    std::vector<long> result;
    if (orientations && orientations->is_array()) {
        for (const auto& name : *orientations) {
            if (!name.is_string()) continue;
            for (const auto& [known, number] : kNames) {
                if (name.get<std::string>() == known) result.push_back(number);
            }
        }
    }
    if (result.empty()) result.push_back(Platform::UIInterfaceOrientationPortrait);
    return result;
}

long QRLViewController::mapIosOrientationToJsOrientation(long orientation) {
    switch (orientation) {
        case Platform::UIInterfaceOrientationPortraitUpsideDown:
            return 180;
        case Platform::UIInterfaceOrientationLandscapeRight:
            return 90;
        case Platform::UIInterfaceOrientationLandscapeLeft:
            return -90;
        // Portrait and any value that is not an interface orientation both count as 0 degrees.
        default:
            return 0;
    }
}

bool QRLViewController::shouldAutorotateToInterfaceOrientation(long interfaceOrientation) {
    Platform::assertMainThread("QRLViewController::shouldAutorotateToInterfaceOrientation");
    const std::string script =
        QRLFormat("window.shouldRotateToOrientation && window.shouldRotateToOrientation(%ld);",
                  mapIosOrientationToJsOrientation(interfaceOrientation));
    const std::string answer =
        webView_ ? webView_->stringByEvaluatingJavaScriptFromString(script) : std::string();
    // Any answer from the page decides, including a false one. Just an empty answer, as when there
    // is no web view, falls back to the orientations listed in the bundle. For upside-down
    // portrait the page is asked about 180.
    if (!answer.empty()) return Platform::textBoolValue(answer);
    return supportsOrientation(interfaceOrientation);
}

unsigned long QRLViewController::supportedInterfaceOrientations() {
    Platform::assertMainThread("QRLViewController::supportedInterfaceOrientations");
    unsigned long mask = 0;
    // Relies on the four orientations having consecutive numbers from portrait to landscape left.
    // Each round may run the page's script, so the mask reflects the page's answers at this
    // moment, and it is 0 when all four are refused.
    for (long orientation = Platform::UIInterfaceOrientationPortrait;
         orientation <= Platform::UIInterfaceOrientationLandscapeLeft; ++orientation) {
        if (shouldAutorotateToInterfaceOrientation(orientation))
            mask |= Platform::interfaceOrientationMask(orientation);
    }
    return mask;
}

bool QRLViewController::supportsOrientation(long orientation) const {
    for (const long supported : supportedOrientations_) {
        if (supported == orientation) return true;
    }
    return false;
}

// --- Bundle helpers -----------------------------------------------------------------------------
std::optional<std::string> QRLViewController::applicationDocumentsDirectory() {
    // Tested first because current() is meant for an installed sandbox. Callers must expect
    // nullopt without one.
    if (!Platform::Sandbox::isInstalled()) return std::nullopt;
    return Platform::Sandbox::current().documentsDirectory();
}

std::optional<QRLValue> QRLViewController::getBundlePlist(const std::string& name) {
    const auto path = Platform::Bundle::mainBundle().pathForResource(name, "plist");
    // A missing file gives nullopt here and is never passed to the property list reader.
    if (!path) return std::nullopt;
    return Platform::PropertyListSerialization::propertyListWithContentsOfFile(*path);
}

std::optional<std::string> QRLViewController::appURLScheme() const {
    const auto types =
        Platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleURLTypes");
    // Every level is checked before it is indexed, since the list comes from the bundle and may be
    // missing, empty or of another type. The result is the first scheme of the first URL type, and
    // further entries are not looked at.
    if (!types || !types->is_array() || types->empty() || !(*types)[0].is_object())
        return std::nullopt;
    const auto schemes = (*types)[0].find("CFBundleURLSchemes");
    if (schemes == (*types)[0].end() || !schemes->is_array() || schemes->empty() ||
        !(*schemes)[0].is_string())
        return std::nullopt;
    return (*schemes)[0].get<std::string>();
}
