#pragma once
// A plugin host for plugin tests: its view controller is the root of a recording presenter
// (so presented screens are recorded, not drawn), its rotation answers are set by the test,
// and its settings and web view are whatever the test gives.
#include <memory>

#include "Platform/Testing/RecordingPresenter.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "QuorvelLib/Classes/QRLScreenOrientationDelegate.h"

namespace testing_support {

class TestPluginHost : public QRLPluginHost {
  public:
    /// Rotation answers a test sets.
    struct Orientation : QRLScreenOrientationDelegate {
        unsigned long mask = Platform::UIInterfaceOrientationMaskAll;
        bool autorotate = true;
        unsigned long supportedInterfaceOrientations() override { return mask; }
        bool shouldAutorotateToInterfaceOrientation(long orientation) override {
            return (mask & Platform::interfaceOrientationMask(orientation)) != 0;
        }
        bool shouldAutorotate() override { return autorotate; }
    };

    /// With a presenter installed as the shared one for the test's lifetime.
    TestPluginHost();
    ~TestPluginHost() override;

    std::shared_ptr<Platform::ViewController> viewController() const override {
        return presenter->rootViewController();
    }
    std::shared_ptr<QRLScreenOrientationDelegate> orientationDelegate() const override {
        return orientation;
    }
    QRLValue settings() const override { return settingsValue; }
    std::shared_ptr<Platform::WebView> webView() const override { return webViewValue; }

    std::shared_ptr<Platform::Testing::RecordingPresenter> presenter;
    std::shared_ptr<Orientation> orientation = std::make_shared<Orientation>();
    QRLValue settingsValue = QRLValue::object();
    std::shared_ptr<Platform::WebView> webViewValue;
};

}  // namespace testing_support
