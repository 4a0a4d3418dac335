// The keyboard plugin behind the real controller, bridge script and WebKitGTK web view: frozen
// scrolling against everything that moves a page, the keyboard events as the page hears them,
// and closing the keyboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Platform/Testing/KeyboardNotifier.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/TestBundle.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"

namespace {

using namespace engine_testing;
using Platform::Testing::KeyboardNotifier;
using testing_support::bridgePage;

const char kPage[] = R"JS(
    var seen = [];
    ['native.keyboardshow', 'native.showkeyboard', 'native.keyboardhide', 'native.hidekeyboard']
        .forEach(function (name) {
            window.addEventListener(name, function (event) {
                seen.push(name + ':' + (event.keyboardHeight === undefined ? '-' : event.keyboardHeight)
                          + ':' + quorvel.plugins.Keyboard.isVisible);
            });
        });
)JS";

const char kBody[] =
    "<div id='top' style='height: 4000px'>tall</div>"
    "<input id='far'><div id='end' style='height: 10px'>end</div><div style='height: "
    "2000px'></div>";

class PellarKeyboardEngineTest : public GtkEngineTest {
  protected:
    void SetUp() override {
        GtkEngineTest::SetUp();
        QRLUserAgentUtil::resetForTesting();
        bundle_.addBridgeScript();
        bundle_.writePage("index.html", bridgePage(kPage, kBody));
        bundle_.writeConfig(
            "<feature name='Keyboard'><param name='ios-package' value='PellarKeyboard'/>"
            "<param name='onload' value='true'/></feature>");
        controller_ = QRLViewController::create<>();
        controller_->loadViewIfNeeded();
        // The page fires scroll events as it renders, which it does only on screen.
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, 320, 480);
        auto gtkView = std::dynamic_pointer_cast<GtkWebView>(controller_->webView());
        ASSERT_TRUE(gtkView);
        gtk_window_set_child(window_, GTK_WIDGET(gtkView->widget()));
        gtk_window_present(window_);
        gtk_widget_grab_focus(GTK_WIDGET(gtkView->widget()));  // a focused field is revealed
        // The page's own script has run in the loaded document (the blank one before it is
        // "complete" too, and the bridge is there before the page's script).
        ASSERT_TRUE(spinUntil([&] {
            return js("typeof quorvel") == "object" && js("typeof seen") == "object" &&
                   js("document.readyState") == "complete";
        }));
    }

    void TearDown() override {
        controller_.reset();
        if (window_) gtk_window_destroy(window_);
        QRLUserAgentUtil::resetForTesting();
        GtkEngineTest::TearDown();
    }

    std::string js(const std::string& script) {
        return controller_->webView()->stringByEvaluatingJavaScriptFromString(script);
    }
    std::string scrollY() { return js("String(window.scrollY)"); }
    /// Moves the page by `script`, waits until a listener of the page's own has seen it away
    /// from the top, then until it is back there; false when either never happens.
    bool comesBackToTop(const std::string& script) {
        spinFor(0.3);  // resets owed to an earlier move are done
        js("if (!window.moved) { window.moved = 0; window.addEventListener('scroll', function () {"
           " if (window.scrollY > 0) window.moved++; }); }");
        const std::string before = js("String(window.moved)");
        js(script);
        return spinUntil([&] { return js("String(window.moved)") != before; }, 5) &&
               spinUntil([&] { return scrollY() == "0"; }, 5);
    }

    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<QRLViewController> controller_;
    GtkWindow* window_ = nullptr;
};

TEST_F(PellarKeyboardEngineTest, FrozenScrollingComesBackToTheTopWhateverMovesThePage) {
    js("quorvel.plugins.Keyboard.disableScroll(true)");
    spinFor(0.2);
    const char* const movers[] = {
        "document.getElementById('far').focus()",
        "window.scrollTo(0, 500)",
        "document.getElementById('end').scrollIntoView()",
    };
    for (const char* mover : movers) {
        SCOPED_TRACE(mover);
        EXPECT_TRUE(comesBackToTop(mover));
        js("document.activeElement.blur()");
    }

    // A reload keeps the page frozen.
    const auto loaded = js("String(performance.timeOrigin)");
    controller_->webView()->reload();
    ASSERT_TRUE(spinUntil([&] {
        return js("String(performance.timeOrigin)") != loaded &&
               js("document.readyState") == "complete";
    }));
    EXPECT_TRUE(comesBackToTop("window.scrollTo(0, 500)"));

    js("quorvel.plugins.Keyboard.disableScroll(false)");
    spinFor(0.2);
    js("window.scrollTo(0, 500)");
    spinFor(0.2);
    EXPECT_EQ(scrollY(), "500");
}

TEST_F(PellarKeyboardEngineTest, KeyboardEventsReachThePageAndCloseBlursTheField) {
    // Made with the view (onload): it observes before the page has used it.
    KeyboardNotifier::postWillShow(Platform::Rect{0, 264, 320, 216});
    ASSERT_TRUE(spinUntil([&] { return js("String(seen.length)") == "2"; }));
    EXPECT_EQ(js("seen.join(',')"), "native.keyboardshow:216:true,native.showkeyboard:216:true");
    KeyboardNotifier::postWillHide(Platform::Rect{0, 480, 320, 216});
    ASSERT_TRUE(spinUntil([&] { return js("String(seen.length)") == "4"; }));
    EXPECT_EQ(js("seen.slice(2).join(',')"),
              "native.keyboardhide:-:false,native.hidekeyboard:-:false");

    EXPECT_EQ(js("document.getElementById('far').focus(); document.activeElement.id"), "far");
    js("quorvel.plugins.Keyboard.close()");
    EXPECT_TRUE(spinUntil([&] { return js("document.activeElement.id") == ""; }));
}

}  // namespace
