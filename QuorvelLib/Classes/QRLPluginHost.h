#pragma once
// What a plugin gets from the controller that hosts it, instead of the controller itself: the
// screen to present its own screens from, the rotation questions of the main screen, the
// configuration preferences and the main web view. Main thread only.
#include <memory>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {
class ViewController;
class WebView;
}  // namespace Platform
class QRLScreenOrientationDelegate;

class QRLPluginHost {
  public:
    virtual ~QRLPluginHost() = default;

    /// The screen that stands for the main web view; plugins present their screens from it
    /// (a presentation while another is up goes on top). Null when the host is not on screen.
    virtual std::shared_ptr<Platform::ViewController> viewController() const = 0;
    /// Answers the rotation questions as the main screen does (the page may veto); screens a
    /// plugin presents forward theirs here. Null when there is no one to ask.
    virtual std::shared_ptr<QRLScreenOrientationDelegate> orientationDelegate() const = 0;
    /// The configuration preferences, keys lower-cased (an empty dictionary without any).
    virtual QRLValue settings() const = 0;
    /// The main web view, for the plugins that work on the page itself.
    virtual std::shared_ptr<Platform::WebView> webView() const = 0;
};
