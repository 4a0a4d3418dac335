// The web view's script-message channels on the real engine: the page's console on the log, a
// channel of a world of our own, and the scroll view's delegate fed by one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Platform/Testing/LogCapture.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"

namespace {

using namespace engine_testing;
using GtkWebViewMessagesEngineTest = GtkEngineTest;

TEST_F(GtkWebViewMessagesEngineTest, PageConsoleAndUncaughtExceptionsAreLoggedWithTheirLevel) {
    Platform::Testing::LogCapture log;
    loadPage(
        "<p>page</p>\n"
        "<script>console.log('hello', 2, {a: [1]}); console.error('bad %d %@');</script>\n"
        "<script>\n"
        "  missingFunction();\n"
        "</script>\n"
        "<script>Promise.reject(new TypeError('nope'));</script>\n");
    ASSERT_TRUE(spinUntil([&] { return log.contains("Unhandled promise rejection"); }));
    EXPECT_EQ(log.count("[console.log] hello 2 {\"a\":[1]}"), 1u);
    EXPECT_EQ(log.count("[console.error] bad %d %@"), 1u);
    EXPECT_EQ(log.count("[uncaught exception] ReferenceError: Can't find variable: "
                        "missingFunction (qrltest://host/index.html:4)"),
              1u);
    EXPECT_EQ(log.count("[uncaught exception] Unhandled promise rejection: TypeError: nope"), 1u);
    // The page's console still works as before: the wrapper hands the call on.
    EXPECT_EQ(eval("typeof console.warn"), "function");

    // A line written during an evaluation arrives after it, never inside it.
    log.clear();
    EXPECT_EQ(eval("console.warn('inside'); 'done'"), "done");
    EXPECT_TRUE(spinUntil([&] { return log.count("[console.warn] inside") == 1; }));

    // What the page posts to the channel by hand is only printed as text.
    log.clear();
    eval("window.webkit.messageHandlers.quorvelConsole.postMessage(42)");
    EXPECT_TRUE(spinUntil([&] { return log.contains("not a console line: 42"); }));
    eval(
        "window.webkit.messageHandlers.quorvelConsole.postMessage("
        "{level: 'exception', text: 'odd', source: 'here', line: 1e300})");
    EXPECT_TRUE(spinUntil([&] { return log.count("[uncaught exception] odd (here:0)") == 1; }));
}

TEST_F(GtkWebViewMessagesEngineTest, ChannelOfItsOwnWorldIsHiddenFromThePageAndSurvivesLoads) {
    loadPage("<p>one</p>");
    std::vector<QRLValue> messages;
    const std::string script =
        "window.webkit.messageHandlers.probe.postMessage("
        "{page: document.body ? document.body.textContent : null});";
    ASSERT_TRUE(webView_->addScriptMessageChannel(
        "probe", "probeWorld", script, [&](const QRLValue& body) { messages.push_back(body); }));
    EXPECT_FALSE(webView_->addScriptMessageChannel("probe", "", script, [](const QRLValue&) {}));
    ASSERT_TRUE(spinUntil([&] { return messages.size() == 1; }));  // run in the page shown
    EXPECT_EQ(messages[0], QRLValue::object({{"page", "one"}}));
    EXPECT_EQ(eval("typeof window.webkit.messageHandlers.probe"), "undefined");

    server_->pages["/index.html"].body = "<body></body>";
    webView_->reload();
    ASSERT_TRUE(spinUntil([&] { return messages.size() == 2; }));  // at the next document start
    EXPECT_EQ(messages[1], QRLValue::object({{"page", QRLValue(nullptr)}}));

    webView_->removeScriptMessageChannel("probe");
    delegate_->events.clear();
    webView_->reload();
    ASSERT_TRUE(spinUntil([&] { return delegate_->count("finish") == 1; }));
    spinFor(0.2);
    EXPECT_EQ(messages.size(), 2u);
}

class CountingScrollDelegate : public Platform::ScrollViewDelegate {
  public:
    void scrollViewDidScroll(Platform::ScrollView&) override { ++scrolls; }
    int scrolls = 0;
};

TEST_F(GtkWebViewMessagesEngineTest, ScrollDelegateHearsEveryScrollWhileItIsSet) {
    // The page fires scroll events as it renders, which it does only on screen.
    const std::unique_ptr<GtkWindow, void (*)(GtkWindow*)> window(GTK_WINDOW(gtk_window_new()),
                                                                  gtk_window_destroy);
    gtk_window_set_default_size(window.get(), 320, 480);
    gtk_window_set_child(window.get(), GTK_WIDGET(webView_->widget()));
    gtk_window_present(window.get());
    loadPage("<div style='height: 5000px'>tall</div>");
    auto& scroll = *webView_->scrollView();
    const auto scrollDelegate = std::make_shared<CountingScrollDelegate>();
    scroll.setDelegate(scrollDelegate);
    spinFor(0.1);  // the listener is in place before the page moves
    scroll.setContentOffset(0, 300);
    ASSERT_TRUE(spinUntil([&] { return scrollDelegate->scrolls > 0; }));
    EXPECT_EQ(eval("String(window.scrollY)"), "300");
    eval("window.scrollTo(0, 900)");
    ASSERT_TRUE(spinUntil([&] { return scrollDelegate->scrolls > 1; }));

    scroll.setDelegate(nullptr);
    spinFor(0.1);
    const int heard = scrollDelegate->scrolls;
    eval("window.scrollTo(0, 50)");
    spinFor(0.2);
    EXPECT_EQ(scrollDelegate->scrolls, heard);
    EXPECT_EQ(eval("String(window.scrollY)"), "50");
}

TEST_F(GtkWebViewMessagesEngineTest, EndEditingBlursTheFocusedField) {
    loadPage("<input id='field'>");
    EXPECT_EQ(eval("document.getElementById('field').focus(); document.activeElement.id"), "field");
    webView_->endEditing(true);
    EXPECT_TRUE(spinUntil([&] { return eval("document.activeElement.id") == ""; }));
    EXPECT_FALSE(webView_->hackishlyHidesInputAccessoryView());
    webView_->setHackishlyHidesInputAccessoryView(true);
    EXPECT_TRUE(webView_->hackishlyHidesInputAccessoryView());
}

}  // namespace
