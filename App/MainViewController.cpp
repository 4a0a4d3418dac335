/*
 * The two factory overrides tie the queue and the delegate they make to this controller.
 */
#include "App/MainViewController.h"

#include "App/MainCommandDelegate.h"
#include "App/MainCommandQueue.h"
#include "Platform/UI/WebView.h"

void MainViewController::webViewDidFinishLoad(Platform::WebView& webView) {
    webView.setBackgroundColor(0, 0, 0, 1);
    QRLViewController::webViewDidFinishLoad(webView);
}

std::shared_ptr<QRLCommandQueue> MainViewController::newCommandQueue() {
    return std::make_shared<MainCommandQueue>(weak_from_this());
}

std::shared_ptr<QRLCommandDelegateImpl> MainViewController::newCommandDelegate() {
    // A shared_ptr must already own the controller, so this cannot run during construction:
    // shared_from_this() would throw std::bad_weak_ptr.
    return std::make_shared<MainCommandDelegate>(shared_from_this());
}
