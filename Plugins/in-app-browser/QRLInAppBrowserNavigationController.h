#pragma once
// The navigation stack the in-app browser's screen is presented in, its bar hidden. It hands
// the rotation questions to its orientation delegate (the screen) and ignores requests to
// dismiss it that come from inside its screen, unless it presents another screen itself (a
// picker a page opened), which such a request then takes away. Main thread only.
#include <memory>

#include "Platform/UI/NavigationController.h"
#include "QuorvelLib/Classes/QRLScreenOrientationDelegate.h"

class QRLInAppBrowserNavigationController : public Platform::NavigationController {
  public:
    /// A stack holding `root`, its navigation bar hidden.
    static std::shared_ptr<QRLInAppBrowserNavigationController> withRootViewController(
        std::shared_ptr<Platform::ViewController> root);

    bool dismissViewControllerAnimated(bool animated, Completion completion) override;
    /// There is no status bar whose frame would need turning: the rectangle unchanged.
    Platform::Rect invertFrameIfNeeded(Platform::Rect rect) const { return rect; }

    bool shouldAutorotate() const override;
    unsigned long supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(long orientation) const override;

    void setOrientationDelegate(const std::shared_ptr<QRLScreenOrientationDelegate>& delegate) {
        orientationDelegate_ = delegate;
    }

  private:
    std::weak_ptr<QRLScreenOrientationDelegate> orientationDelegate_;
};
