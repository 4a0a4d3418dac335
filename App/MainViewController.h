#pragma once
// The application's controller: the base controller with the application's own command queue and
// command delegate, and a black background behind every loaded page.
#include "QuorvelLib/Classes/QRLViewController.h"

class MainViewController : public QRLViewController {
  public:
    /// Turns the web view's background black, then the base's page-finished handling.
    void webViewDidFinishLoad(Platform::WebView& webView) override;

  protected:
    std::shared_ptr<QRLCommandQueue> newCommandQueue() override;
    std::shared_ptr<QRLCommandDelegateImpl> newCommandDelegate() override;
};
