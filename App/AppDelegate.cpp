/*
 * Sets up the process-wide web settings, builds the window with its page controller, and turns
 * platform callbacks into notification-centre posts. Launch and restart share one path,
 * showNewViewController(), which makes a controller, loads its view and then hands its web view to
 * the window. The window may be null, so each use of it is guarded. The callbacks for URLs, local
 * notifications and push registration keep no state: each posts a shared copy of its argument,
 * which can outlive the call.
 */
#include "App/AppDelegate.h"

#include <filesystem>

#include "App/MainViewController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/Presenter.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/Window.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"

namespace {

/// The platform's printed form of a byte buffer: "<" hexadecimal in groups of four bytes ">".
std::string printedForm(const QRLData& bytes) {
    // Two digits per byte, high half first, with a space before every fourth byte except the
    // first: the bytes 01 02 03 04 ff give "<01020304 ff>".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) text += ' ';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text + ">";
}

std::string windowTitle() {
    const auto& bundle = Platform::Bundle::mainBundle();
    // A display name that is missing or not a string falls back to the last part of the bundle's
    // path, so /apps/Demo.app is titled "Demo.app".
    if (const auto name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName");
        name && name->is_string())
        return name->get<std::string>();
    return std::filesystem::path(bundle.bundlePath()).filename().string();
}

}  // namespace

AppDelegate::AppDelegate() {
    if (auto* engine = Platform::WebEngine::shared())
        engine->setCookieAcceptPolicy(Platform::WebEngine::CookieAcceptPolicy::always);
    Platform::URLCache::setSharedURLCache(std::make_shared<Platform::URLCache>(
        kURLCacheMemoryCapacity, kURLCacheDiskCapacity, kURLCacheDiskPath));
    QRLUserAgentUtil::useStandardUserDefaults();
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching(Platform::Application& application) {
    window_ = application.makeWindow();
    if (window_) {
        window_->setDefaultSize(kWindowWidth, kWindowHeight);
    }
    // The controller's web view is put in the window before the window is made visible. Without a
    // window the controller is still made and its view loaded.
    showNewViewController();
    if (window_) {
        window_->makeKeyAndVisible();
    } else {
        QRLLog("AppDelegate: the application made no window; the page runs unseen");
    }
    return true;
}

void AppDelegate::restartViewController() {
    // The window lets go of the old web view before the controller that supplied it. reset() drops
    // only this class's reference, so the old controller is destroyed here only if nothing else
    // holds it.
    if (window_) window_->setContentWebView(nullptr);
    viewController_.reset();
    showNewViewController();
}

void AppDelegate::showNewViewController() {
    if (window_) window_->setTitle(windowTitle());
    viewController_ = QRLViewController::create<MainViewController>();
    // With nothing presented, the page (through its controller) decides where the window turns.
    if (const auto presenter = Platform::Presenter::shared())
        presenter->setContentRotationDelegate(viewController_);
    // The controller becomes the window's root; showing the window loads its view.
    viewController_->loadViewIfNeeded();
    // webView() is asked for only after loadViewIfNeeded(), which is the step that makes the view.
    if (window_) window_->setContentWebView(viewController_->webView());
}

bool AppDelegate::applicationOpenURL(Platform::Application&,
                                     const std::optional<Platform::URL>& url,
                                     const std::optional<std::string>&, const QRLValue&) {
    if (!url) return false;
    Platform::NotificationCenter::defaultCenter().post(QRLPluginHandleOpenURLNotification,
                                                       std::make_shared<Platform::URL>(*url));
    return true;
}

void AppDelegate::applicationDidReceiveLocalNotification(Platform::Application&,
                                                         const QRLValue& notification) {
    Platform::NotificationCenter::defaultCenter().post(QRLLocalNotification,
                                                       std::make_shared<QRLValue>(notification));
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    Platform::Application&, const QRLData& deviceToken) {
    // Dropping the punctuation leaves two digits per byte: the bytes 0a ff 10 20 30 print as
    // "<0aff1020 30>" and are posted as "0aff102030".
    std::string token;
    for (const char c : printedForm(deviceToken)) {
        if (c != '<' && c != '>' && c != ' ') token += c;
    }
    Platform::NotificationCenter::defaultCenter().post(QRLRemoteNotification,
                                                       std::make_shared<std::string>(token));
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(
    Platform::Application&, const Platform::PlatformError& error) {
    Platform::NotificationCenter::defaultCenter().post(
        QRLRemoteNotificationError, std::make_shared<Platform::PlatformError>(error));
}

unsigned long AppDelegate::applicationSupportedInterfaceOrientationsForWindow(
    Platform::Application&, Platform::Window*) {
    return Platform::UIInterfaceOrientationMaskAll;
}

void AppDelegate::applicationDidReceiveMemoryWarning(Platform::Application&) {
    // The request goes to the web engine, not to the URLCache object installed by the constructor;
    // without an engine nothing happens.
    if (auto* engine = Platform::WebEngine::shared()) engine->removeAllCachedResponses();
}
