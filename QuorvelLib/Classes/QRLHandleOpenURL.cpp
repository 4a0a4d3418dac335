/*
 * Holds at most one opened URL until a page can take it, then runs a script that passes it on. Two
 * notifications drive this, one bringing a URL and one saying that a page has loaded; whichever
 * comes second triggers the delivery. `_url` and `_pageLoaded` are shared between these handlers
 * without a lock, which is why they must stay on the main thread.
 */
#include "QuorvelLib/Classes/QRLHandleOpenURL.h"

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/QRLFormat.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

void QRLHandleOpenURL::pluginInitialize() {
    Platform::assertMainThread("QRLHandleOpenURL::pluginInitialize");
    auto self = weak_from_this().lock();
    if (!self) return;
    auto& center = Platform::NotificationCenter::defaultCenter();
    center.addObserver(self, QRLPluginHandleOpenURLNotification, nullptr,
                       [this](const Platform::Notification& n) { applicationLaunchedWithUrl(n); });
    center.addObserver(self, QRLPageDidLoadNotification, nullptr,
                       [this](const Platform::Notification& n) { applicationPageDidLoad(n); });
}

void QRLHandleOpenURL::applicationLaunchedWithUrl(const Platform::Notification& notification) {
    Platform::assertMainThread("QRLHandleOpenURL::applicationLaunchedWithUrl");
    auto url = notification.objectAs<Platform::URL>();
    // The latest notification decides what waits: a second URL before the first page load replaces
    // the first, and a notification without a URL clears it.
    _url = url ? std::optional<Platform::URL>(*url) : std::nullopt;
    if (_pageLoaded && _url) {
        // processOpenUrl takes a reference, so it gets a local copy that outlives the reset; the
        // reset keeps a later page load from delivering the same URL again.
        const Platform::URL pending = *_url;
        _url.reset();
        processOpenUrl(pending, true);
    }
}

void QRLHandleOpenURL::applicationPageDidLoad(const Platform::Notification& /*notification*/) {
    Platform::assertMainThread("QRLHandleOpenURL::applicationPageDidLoad");
    _pageLoaded = true;
    if (_url) {
        const Platform::URL pending = *_url;
        _url.reset();
        processOpenUrl(pending, true);
    }
}

void QRLHandleOpenURL::processOpenUrl(const Platform::URL& url, bool pageLoaded) {
    Platform::assertMainThread("QRLHandleOpenURL::processOpenUrl");
    if (!pageLoaded) {
        // With `pageLoaded` false the page itself is asked; in any other state the URL waits in
        // `_url` for applicationPageDidLoad.
        const std::string readyState = writeJavascript("document.readyState");
        if (readyState != "loaded" && readyState != "complete") {
            _url = url;
            return;
        }
    }
    // The URL is outside text: it goes into the script as the escaped content of a string
    // literal, so the page receives exactly its text and nothing in it can end the literal.
    writeJavascript(
        QRLFormat("document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
                  "'function') { handleOpenURL(\"%@\");}});",
                  QRLEscapeJavaScriptStringContent(url.absoluteString())));
}
