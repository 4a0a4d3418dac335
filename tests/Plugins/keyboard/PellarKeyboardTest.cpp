// The keyboard plugin over the doubles: the scripts the keyboard's notifications produce, the
// frozen scroll view, the accessory-bar flag and the actions that only end editing or log.
#include "Plugins/keyboard/PellarKeyboard.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Testing/KeyboardNotifier.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "support/PluginHarness.h"
#include "support/RecordingWebView.h"
#include "support/TestPluginHost.h"

namespace {

using Platform::Rect;
using Platform::Testing::KeyboardNotifier;
using testing_support::PluginHarness;

// isVisible is assigned before the event fires, so a listener that reads it already sees the new
// state. The trailing space counts, because the scripts are compared as whole strings.
const std::string kHide =
    "quorvel.plugins.Keyboard.isVisible = false; "
    "quorvel.fireWindowEvent('native.keyboardhide'); ";
// Carries no isVisible assignment of its own, so it has to follow kHide for its listeners to see
// the keyboard as hidden.
const std::string kHideOld = "quorvel.fireWindowEvent('native.hidekeyboard'); ";

// The two scripts for one will-show notification, in the order the plugin must evaluate them. The
// height is spliced in as text, so a case also fixes how the number is printed: "216" without
// decimals, "216.5" with one.
std::vector<std::string> showScripts(const std::string& height) {
    return {
        "quorvel.plugins.Keyboard.isVisible = true; quorvel.fireWindowEvent("
        "'native.keyboardshow', { 'keyboardHeight': " +
            height + " }); ",
        "quorvel.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " + height + " }); "};
}

// Runs the plugin with no web engine: the harness starts actions on it, its delegate keeps the
// evaluated scripts and the results, and the recording web view keeps what the plugin did to it.
class PellarKeyboardTest : public testing::Test {
  protected:
    // The plugin is made by its registered name, as a configuration would ask for it, and the cast
    // check is what keyboard() later relies on. The host already holds the web view when the
    // plugin is given its controller.
    PellarKeyboardTest() {
        host->webViewValue = webView;
        auto plugin = QRLPluginFactory::shared().createPlugin("PellarKeyboard");
        EXPECT_TRUE(std::dynamic_pointer_cast<PellarKeyboard>(plugin));
        plugin->setViewController(host);
        harness = std::make_unique<PluginHarness>(plugin, "Keyboard");
    }

    PellarKeyboard& keyboard() { return static_cast<PellarKeyboard&>(harness->plugin()); }
    void run(const std::string& action, QRLValue arguments = QRLValue::array()) {
        harness->start(action, "Keyboard1", arguments);
    }

    // Declared first, so it is in place before the plugin exists and is destroyed only after the
    // harness has gone.
    Platform::Testing::ScopedManualMainQueue mainQueue;
    std::shared_ptr<testing_support::TestPluginHost> host =
        std::make_shared<testing_support::TestPluginHost>();
    std::shared_ptr<testing_support::RecordingWebView> webView =
        std::make_shared<testing_support::RecordingWebView>();
    // A pointer rather than a plain member, so that a test can end the plugin early with reset().
    std::unique_ptr<PluginHarness> harness;
};

TEST_F(PellarKeyboardTest, KeyboardNotificationsEvaluateTheFourScriptsInOrder) {
    struct Case {
        std::optional<Rect> frame;
        std::string height;
    };
    // The height goes into the scripts and the origin does not. A notification without a frame
    // still produces all four scripts, with height 0.
    const Case cases[] = {
        {Rect{0, 0, 320, 216}, "216"},
        {Rect{0, 0, 320, 216.5}, "216.5"},
        {Rect{10, 264, 320, 216}, "216"},  // the origin moves, the height stays
        {std::nullopt, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // The delegate keeps scripts from earlier cases, so only those after this index belong to
        // the current one.
        const std::size_t before = harness->delegate().scripts().size();
        KeyboardNotifier::postWillShow(c.frame);
        EXPECT_EQ(harness->delegate().scripts().size(), before);  // posted on a later turn
        mainQueue->runUntilIdle();
        KeyboardNotifier::postWillHide(c.frame);
        mainQueue->runUntilIdle();
        auto expected = showScripts(c.height);
        expected.push_back(kHide);
        expected.push_back(kHideOld);
        // One copy is taken so that both iterators below come from the same vector.
        const auto scripts = harness->delegate().scripts();
        EXPECT_EQ(std::vector<std::string>(scripts.begin() + before, scripts.end()), expected);
    }
    EXPECT_TRUE(harness->delegate().results().empty());
}

// Compares counts before and after rather than absolute ones, as other observers may be registered
// with the same default center.
TEST_F(PellarKeyboardTest, ObservationsEndWithThePlugin) {
    auto& center = Platform::NotificationCenter::defaultCenter();
    const std::size_t observing = center.observerCount();
    // Kept alive past the harness, so that scripts arriving after the plugin's end could still be
    // seen.
    const auto delegate = harness->sharedDelegate();
    harness.reset();
    EXPECT_EQ(center.observerCount(), observing - 2);  // will show, will hide
    KeyboardNotifier::postWillShow(Rect{0, 0, 320, 216});
    mainQueue->runUntilIdle();
    EXPECT_TRUE(delegate->scripts().empty());
}

TEST_F(PellarKeyboardTest, DisableScrollFreezesTheMainScrollViewAtItsTopLeft) {
    auto& scroll = webView->scroll;
    struct Step {
        QRLValue arguments;
        bool frozen;
    };
    // The steps act on one plugin, so each starts from the state the last one left. An empty array
    // changes nothing and stays frozen, while an array holding null or a string counts as false
    // and thaws the page, and the number 1 counts as true.
    const Step steps[] = {
        {QRLValue::array({true}), true},     {QRLValue::array({true}), true},
        {QRLValue::array({false}), false},   {QRLValue::array({true}), true},
        {QRLValue::array(), true},  // no arguments: nothing
        {QRLValue::array({nullptr}), false}, {QRLValue::array({true}), true},
        {QRLValue::array({"x"}), false},     {QRLValue::array({1}), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.arguments.dump());
        run("disableScroll", step.arguments);
        EXPECT_EQ(keyboard().disableScrollFlag(), step.frozen);
        EXPECT_EQ(scroll.isScrollEnabled(), !step.frozen);
        EXPECT_EQ(scroll.delegate() != nullptr, step.frozen);
        // A thawed step leaves the offset at 500, so it is put back directly; otherwise the next
        // frozen step would not start from the top.
        scroll.offset = {0, 0};
        scroll.scrollBy(0, 500);
        EXPECT_EQ(scroll.offset.y, step.frozen ? 0 : 500);
    }
    EXPECT_TRUE(harness->delegate().results().empty());
}

// The web view records each setting it receives. The second true adds no entry, and the object at
// the end reads as false, which is already the state, so the list stays at two.
TEST_F(PellarKeyboardTest, AccessoryBarFlagReachesTheWebViewOnlyWhenItChanges) {
    run("hideKeyboardAccessoryBar", QRLValue::array({true}));
    run("hideKeyboardAccessoryBar", QRLValue::array({true}));
    EXPECT_EQ(webView->accessoryBarSettings, std::vector<bool>{true});
    EXPECT_TRUE(webView->hackishlyHidesInputAccessoryView());
    run("hideKeyboardAccessoryBar");  // no arguments: nothing
    run("hideKeyboardAccessoryBar", QRLValue::array({false}));
    EXPECT_EQ(webView->accessoryBarSettings, (std::vector<bool>{true, false}));
    EXPECT_FALSE(webView->hackishlyHidesInputAccessoryView());
    run("hideKeyboardAccessoryBar", QRLValue::array({QRLValue::object()}));  // odd kind: false
    EXPECT_EQ(webView->accessoryBarSettings.size(), 2u);
}

TEST_F(PellarKeyboardTest, CloseEndsEditingAndShowOnlyLogs) {
    Platform::Testing::LogCapture log;
    run("close");
    EXPECT_EQ(webView->endEditingCalls, std::vector<bool>{true});
    run("show", QRLValue::array({true}));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "Showing keyboard not supported in iOS due to platform limitations."});
    // Still the single call made by close: show adds none, even with an argument.
    EXPECT_EQ(webView->endEditingCalls.size(), 1u);
    EXPECT_TRUE(harness->delegate().scripts().empty());
    EXPECT_TRUE(harness->delegate().results().empty());
}

}  // namespace
