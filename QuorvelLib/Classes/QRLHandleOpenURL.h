#pragma once
// The built-in plugin that hands URLs opened from outside the application to the page's
// `handleOpenURL` function, once the bridge script has announced that it is ready. A URL opened
// before any page of this controller has loaded waits for the first page load. Main thread only:
// its notifications are posted there, and each entry point asserts it.
#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

class QRLHandleOpenURL : public QRLPlugin {
  public:
    std::string className() const override { return "QRLHandleOpenURL"; }

    /// Subscribes to opened URLs and to page loads, both from any sender.
    void pluginInitialize() override;

    void applicationLaunchedWithUrl(const Platform::Notification& notification);
    void applicationPageDidLoad(const Platform::Notification& notification);
    /// Delivers the URL to the page, or keeps it when the page is not ready (and `pageLoaded` is
    /// false). The URL reaches the page as a string literal with exactly its text.
    void processOpenUrl(const Platform::URL& url, bool pageLoaded);

    const std::optional<Platform::URL>& url() const { return _url; }
    void setUrl(std::optional<Platform::URL> url) { _url = std::move(url); }
    bool pageLoaded() const { return _pageLoaded; }
    void setPageLoaded(bool loaded) { _pageLoaded = loaded; }

  private:
    bool _pageLoaded = false;
    std::optional<Platform::URL> _url;  // waiting to be delivered
};
