/*
 * Builds the presenting stack and answers for it: a dismissal reaches the base class only while
 * this controller itself presents something, and rotation questions go to a weakly held delegate,
 * with fixed answers once that is gone.
 */
#include "Plugins/in-app-browser/QRLInAppBrowserNavigationController.h"

std::shared_ptr<QRLInAppBrowserNavigationController>
QRLInAppBrowserNavigationController::withRootViewController(
    std::shared_ptr<Platform::ViewController> root) {
    auto navigation = std::make_shared<QRLInAppBrowserNavigationController>();
    navigation->setNavigationBarHidden(true, false);
    navigation->initWithRootViewController(std::move(root));
    return navigation;
}

bool QRLInAppBrowserNavigationController::dismissViewControllerAnimated(bool animated,
                                                                        Completion completion) {
    // The refusal returns false and drops the completion without running it, so a caller must not
    // wait for it.
    if (!presentedViewController()) return false;
    return NavigationController::dismissViewControllerAnimated(animated, std::move(completion));
}

bool QRLInAppBrowserNavigationController::shouldAutorotate() const {
    const auto delegate = orientationDelegate_.lock();
    return delegate ? delegate->shouldAutorotate() : true;
}

unsigned long QRLInAppBrowserNavigationController::supportedInterfaceOrientations() const {
    const auto delegate = orientationDelegate_.lock();
    // Without a delegate only portrait is offered, even though shouldAutorotate then says true.
    return delegate ? delegate->supportedInterfaceOrientations()
                    : Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortrait);
}

bool QRLInAppBrowserNavigationController::shouldAutorotateToInterfaceOrientation(
    long orientation) const {
    const auto delegate = orientationDelegate_.lock();
    return delegate ? delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}
