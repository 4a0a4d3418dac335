// Where the interface turns when a screen comes or goes: the top screen's answers (or, with
// nothing presented, the content's), the application delegate's mask and the device.
#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/RecordingPresenter.h"
#include "Platform/Testing/SettableDeviceOrientation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ViewController.h"

namespace {

using namespace Platform;

/// A screen whose rotation answers the test sets.
class LockedScreen : public ViewController {
  public:
    LockedScreen(unsigned long mask, bool autorotate = true)
        : mask_(mask), autorotate_(autorotate) {}
    unsigned long supportedInterfaceOrientations() const override { return mask_; }
    bool shouldAutorotate() const override { return autorotate_; }

  private:
    unsigned long mask_;
    bool autorotate_;
};

struct ContentAnswers : InterfaceRotationDelegate {
    unsigned long mask = UIInterfaceOrientationMaskAll;
    int asked = 0;
    unsigned long supportedInterfaceOrientations() override {
        ++asked;
        return mask;
    }
    bool shouldAutorotate() override { return true; }
};

/// Only what the rotation needs: a delegate whose window mask the test sets.
class MaskApplication : public Application {
  public:
    struct Delegate : ApplicationDelegate {
        unsigned long mask = UIInterfaceOrientationMaskAll;
        unsigned long applicationSupportedInterfaceOrientationsForWindow(Application&,
                                                                         Window*) override {
            return mask;
        }
    };
    int run(std::shared_ptr<ApplicationDelegate> delegate) override {
        setDelegate(std::move(delegate));
        return 0;
    }
    void terminate() override {}
    ApplicationState applicationState() const override { return ApplicationState::active; }
    std::shared_ptr<Window> makeWindow() override { return nullptr; }
    bool openURL(const std::string&) override { return false; }
    bool canOpenURL(const std::string&) override { return false; }
};

class PresenterRotationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        presenter_->setContentRotationDelegate(content_);
        application_->run(appDelegate_);
    }
    void TearDown() override {
        if (Presenter::shared() == presenter_) Presenter::install(nullptr);
    }
    long orientation() const { return presenter_->interfaceOrientation(); }
    void present(const std::shared_ptr<ViewController>& screen) {
        ASSERT_EQ(presenter_->rootViewController()->presentViewController(screen, false, {}),
                  PresentationError::none);
        queue_->runUntilIdle();
    }
    void dismiss() {
        ASSERT_TRUE(presenter_->rootViewController()->dismissViewControllerAnimated(false, {}));
        queue_->runUntilIdle();
    }

    Testing::ScopedManualMainQueue queue_;
    std::shared_ptr<Testing::RecordingPresenter> presenter_ = Testing::RecordingPresenter::make();
    std::shared_ptr<ContentAnswers> content_ = std::make_shared<ContentAnswers>();
    std::shared_ptr<Testing::SettableDeviceOrientation> device_ =
        std::make_shared<Testing::SettableDeviceOrientation>();
    ScopedService<DeviceOrientation> installedDevice_{DeviceOrientation::slot(), device_};
    std::shared_ptr<MaskApplication> application_ = std::make_shared<MaskApplication>();
    std::shared_ptr<MaskApplication::Delegate> appDelegate_ =
        std::make_shared<MaskApplication::Delegate>();
    ScopedService<Application> installedApplication_{Application::slot(), application_};
};

TEST_F(PresenterRotationTest, TopScreenThenContentDecideWithTheDevice) {
    EXPECT_EQ(orientation(), 1);
    present(std::make_shared<LockedScreen>(24));  // landscape only, the device says nothing
    EXPECT_EQ(orientation(), 3);
    EXPECT_EQ(content_->asked, 0);  // the screen on top answers
    dismiss();
    EXPECT_EQ(content_->asked, 1);  // then the content
    EXPECT_EQ(orientation(), 3);    // which allows all, so it stays

    device_->set(UIDeviceOrientationLandscapeRight);
    present(std::make_shared<LockedScreen>(30));
    EXPECT_EQ(orientation(), 4);  // the device's, since it is allowed
    content_->mask = 2;
    dismiss();
    EXPECT_EQ(orientation(), 1);
}

TEST_F(PresenterRotationTest, ScreensThatDoNotTurnAndMasksThatAllowNothing) {
    present(std::make_shared<LockedScreen>(24, false));
    EXPECT_EQ(orientation(), 1);  // it does not autorotate
    dismiss();

    Testing::LogCapture log;
    present(std::make_shared<LockedScreen>(0));
    EXPECT_EQ(orientation(), 1);
    EXPECT_TRUE(log.contains("no interface orientation is allowed"));
    dismiss();

    // The application delegate's mask for the window narrows the screen's.
    appDelegate_->mask = 16;
    present(std::make_shared<LockedScreen>(24));
    EXPECT_EQ(orientation(), 4);
}

}  // namespace
