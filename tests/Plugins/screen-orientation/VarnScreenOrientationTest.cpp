// The screen-orientation plugin over the doubles (settable device orientation, recording
// presenter, a main queue run turn by turn): its answers, the forced screen's mask, when the
// screen comes and goes, and where the interface turns meanwhile.
#include "Plugins/screen-orientation/VarnScreenOrientation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/SettableDeviceOrientation.h"
#include "Platform/UI/InterfaceOrientation.h"
#include "Plugins/screen-orientation/ForcedViewController.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "support/PluginHarness.h"
#include "support/TestPluginHost.h"

namespace {

using Platform::pickInterfaceOrientation;
using Platform::Testing::SettableDeviceOrientation;
using testing_support::PluginHarness;

TEST(VarnScreenOrientationTexts, DeviceOrientationsAndForcedMasks) {
    const char* const texts[] = {"portait",
                                 "portrait-primary",
                                 "portrait-secondary",
                                 "landscape-secondary",
                                 "landscape-primary",
                                 "portait",
                                 "portait"};
    for (long orientation = 0; orientation <= 6; ++orientation)
        EXPECT_EQ(VarnScreenOrientation::deviceOrientationText(orientation), texts[orientation])
            << orientation;
    EXPECT_EQ(VarnScreenOrientation::deviceOrientationText(-1), "portait");

    const struct {
        const char* value;
        unsigned long mask;
    } masks[] = {
        {"portrait-secondary", 2},
        {"portrait-primary", 2},
        {"landscape-primary", 24},
        {"landscape-secondary", 24},
        {"portait", 30},
        {"PORTRAIT", 30},
        {"", 30},
        {"xlandscapey", 24},
        {"portrait landscape", 2},
    };
    for (const auto& m : masks) {
        EXPECT_EQ(ForcedViewController::maskForValue(m.value), m.mask) << m.value;
        EXPECT_EQ(ForcedViewController(m.value).supportedInterfaceOrientations(), m.mask);
    }
}

TEST(InterfaceOrientationPick, DeviceThenCurrentThenFirstAllowed) {
    const struct {
        long device, current;
        unsigned long allowed;
        long chosen;
    } cases[] = {
        // The device's when allowed.
        {1, 3, 30, 1},
        {4, 1, 24, 4},
        {2, 1, 30, 2},
        // Else the current one (face up, face down and unknown say nothing).
        {4, 1, 2, 1},
        {0, 4, 24, 4},
        {5, 3, 30, 3},
        // Else the first allowed.
        {0, 1, 24, 3},
        {2, 3, 2, 1},
        {6, 2, 16, 4},
        // Nothing allowed: as it is.
        {1, 3, 0, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickInterfaceOrientation(c.device, c.current, c.allowed), c.chosen)
            << c.device << " " << c.current << " " << c.allowed;
}

class VarnScreenOrientationTest : public testing::Test {
  protected:
    VarnScreenOrientationTest() {
        auto plugin = QRLPluginFactory::shared().createPlugin("VarnScreenOrientation");
        EXPECT_TRUE(std::dynamic_pointer_cast<VarnScreenOrientation>(plugin));
        plugin->setViewController(host);
        harness = std::make_unique<PluginHarness>(plugin, "ScreenOrientation");
        host->presenter->setContentRotationDelegate(host->orientation);
    }

    /// Waits until the background work has queued `count` main-queue tasks.
    bool queued(std::size_t count) {
        for (int i = 0; i < 1000 && mainQueue->pending() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return mainQueue->pending() >= count;
    }
    /// Runs the action, waits for its answer (and its main-queue task) and gives the device text
    /// it answered.
    std::string request(const QRLValue& arguments) {
        const auto result = harness->call("screenOrientation", arguments);
        EXPECT_TRUE(queued(1));
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(result.keepCallback);
        if (!result.message || !result.message->is_object()) return "(no message)";
        EXPECT_EQ(result.message->size(), 1u);
        return result.message->value("device", "(no device)");
    }
    const std::vector<Platform::Testing::RecordingPresenter::Shown>& shown() {
        return host->presenter->screens();
    }
    /// Runs main-queue turns until the queue is idle; gives how many ran.
    std::size_t turns() { return mainQueue->runUntilIdle(); }

    Platform::Testing::ScopedManualMainQueue mainQueue;
    std::shared_ptr<SettableDeviceOrientation> device =
        std::make_shared<SettableDeviceOrientation>();
    Platform::ScopedService<Platform::DeviceOrientation> installed{
        Platform::DeviceOrientation::slot(), device};
    std::shared_ptr<testing_support::TestPluginHost> host =
        std::make_shared<testing_support::TestPluginHost>();
    std::unique_ptr<PluginHarness> harness;
};

TEST_F(VarnScreenOrientationTest, AnswersFirstThenPresentsTheForcedScreenAndTakesItAway) {
    EXPECT_EQ(request(QRLValue::array({QRLValue::object({{"ignored", true}}), "landscape"})),
              "portait");
    EXPECT_TRUE(shown().empty());  // nothing before the main queue's turn

    ASSERT_TRUE(mainQueue->runOne());  // the presentation
    ASSERT_EQ(shown().size(), 1u);
    const auto forced = std::dynamic_pointer_cast<ForcedViewController>(shown()[0].screen);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->calledWith(), "landscape");
    EXPECT_FALSE(shown()[0].coversPresenter);
    EXPECT_EQ(forced->modalPresentationStyle(), Platform::ModalPresentationStyle::overFullScreen);
    EXPECT_EQ(forced->view()->backgroundColor(), Platform::Color::clear());
    EXPECT_EQ(host->presenter->interfaceOrientation(), 3);  // turned while it is up

    ASSERT_TRUE(mainQueue->runOne());  // the completion
    EXPECT_EQ(shown().size(), 1u);     // still up: dismissed on the next turn
    ASSERT_TRUE(mainQueue->runOne());
    EXPECT_TRUE(shown().empty());
    // After the dismissal the main screen decides: the test host allows all, so it stays.
    EXPECT_EQ(host->presenter->interfaceOrientation(), 3);
    turns();

    // The main screen allows portrait only: the next dismissal turns back.
    host->orientation->mask = 2;
    EXPECT_EQ(request(QRLValue::array({nullptr, "landscape-primary"})), "portait");
    turns();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(host->presenter->interfaceOrientation(), 1);
}

TEST_F(VarnScreenOrientationTest, RequestedValuesAndTheDeviceDecideTheForcedMask) {
    const struct {
        long device;
        QRLValue arguments;
        std::string answer;
        std::string calledWith;
        unsigned long mask;
    } cases[] = {
        {5, QRLValue::array({nullptr, "unlocked"}), "portait", "portait", 30},  // lying flat
        {4, QRLValue::array({nullptr, "unlocked"}), "landscape-primary", "landscape-primary", 24},
        {3, QRLValue::array({nullptr, "portrait-secondary"}), "landscape-secondary",
         "portrait-secondary", 2},
        {1, QRLValue::array({nullptr, "sideways"}), "portrait-primary", "sideways", 30},
        {2, QRLValue::array(), "portrait-secondary", "", 30},  // missing value: ""
        {1, QRLValue::array({nullptr, 42}), "portrait-primary", "", 30},
        {0, QRLValue::array({nullptr, QRLValue::array({"portrait"})}), "portait", "", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        device->set(c.device);
        EXPECT_EQ(request(c.arguments), c.answer);
        ASSERT_TRUE(mainQueue->runOne());
        ASSERT_EQ(shown().size(), 1u);
        const auto forced = std::dynamic_pointer_cast<ForcedViewController>(shown()[0].screen);
        ASSERT_TRUE(forced);
        EXPECT_EQ(forced->calledWith(), c.calledWith);
        EXPECT_EQ(forced->supportedInterfaceOrientations(), c.mask);
        turns();
        EXPECT_TRUE(shown().empty());
    }
}

TEST_F(VarnScreenOrientationTest, TwoRequestsInOneBurstAreBothAnsweredAndStacked) {
    host->orientation->mask = 30;
    const auto first = harness->start("screenOrientation", "ScreenOrientation1",
                                      QRLValue::array({nullptr, "portrait"}));
    const auto second = harness->start("screenOrientation", "ScreenOrientation2",
                                       QRLValue::array({nullptr, "landscape"}));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(harness->delegate().waitForResults(2));
    ASSERT_TRUE(queued(2));
    // Both presentations wait for the main queue; the answers do not. One forced screen is up
    // at a time, each in the order asked.
    std::vector<std::string> presented;
    while (mainQueue->runOne()) {
        EXPECT_LE(shown().size(), 1u);
        if (shown().empty()) continue;
        const auto& forced = static_cast<const ForcedViewController&>(*shown()[0].screen);
        if (presented.empty() || presented.back() != forced.calledWith())
            presented.push_back(forced.calledWith());
    }
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(presented, (std::vector<std::string>{"portrait", "landscape"}));
    EXPECT_EQ(harness->delegate().results().size(), 2u);
    // The later lock was the last screen to decide while it was up.
    EXPECT_EQ(host->presenter->interfaceOrientation(), 3);
}

TEST_F(VarnScreenOrientationTest, NoScreenToPresentFromStillAnswers) {
    host->presenter->setWindowGone(true);
    EXPECT_EQ(request(QRLValue::array({nullptr, "landscape"})), "portait");
    turns();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(host->presenter->interfaceOrientation(), 1);
}

}  // namespace
