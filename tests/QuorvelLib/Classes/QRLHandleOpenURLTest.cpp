/*
 * Posts URL-opened and page-loaded notifications to the plugin and checks the scripts it evaluates
 * in a fake page. A URL that arrives before the page is ready is kept in url() and delivered on
 * the page-loaded notification; afterwards URLs go out at once. The expected script is built by
 * deliveryScript, and readLiteral decodes the string literal in it to show that the URL text
 * arrives unchanged and cannot leave the literal.
 */
#include "QuorvelLib/Classes/QRLHandleOpenURL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/WebView.h"

namespace {

using Platform::NotificationCenter;

// Answers the readyState question from a field and does not record it, so scripts holds just the
// deliveries.
class PageWebView : public Platform::WebView {
  public:
    std::string readyState = "complete";
    std::vector<std::string> scripts;
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override {
        if (script == "document.readyState") return readyState;
        scripts.push_back(script);
        return {};
    }
};

// The content is inserted as it is, without escaping, so this gives the right expectation only for
// URLs that need none.
std::string deliveryScript(const std::string& literalContent) {
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
           "'function') { "
           "handleOpenURL(\"" +
           literalContent + "\");}});";
}

// Reads the double-quoted JavaScript string literal that starts at `at` the way a script engine
// does; absent when the literal is not closed or the text after it is not the expected rest.
std::optional<std::string> readLiteral(const std::string& script, std::size_t at) {
    // The caller must point at the opening quote itself, not at the first character after it.
    if (at >= script.size() || script[at] != '"') return std::nullopt;
    std::string out;
    // For example, "a\x27" followed by the expected rest gives a'. The 'a' is copied, the escape
    // reads the two digits 27 as code 0x27, and the next bare quote closes the literal.
    for (std::size_t i = at + 1; i < script.size(); ++i) {
        const char c = script[i];
        // The first unescaped quote ends the literal. Requiring the exact rest of the script after
        // it is what exposes a URL that closed the literal early and added code of its own.
        if (c == '"')
            return script.substr(i) == "\");}});" ? std::optional<std::string>(out) : std::nullopt;
        if (c == '\n' || c == '\r')
            return std::nullopt;  // a raw line break ends the script in error
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the escaped character; a backslash at the very end has none.
        if (++i >= script.size()) return std::nullopt;
        const char e = script[i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x':
            case 'u': {
                const std::size_t n = e == 'x' ? 2 : 4;
                // The digits occupy i+1 to i+n, so i+n must still be a valid index.
                if (i + n >= script.size()) return std::nullopt;
                const unsigned long code = std::stoul(script.substr(i + 1, n), nullptr, 16);
                // Leaves i on the last digit; the loop's own increment moves past it.
                i += n;
                // A code below 0x80 is one byte in UTF-8 and can be appended directly.
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code == 0x2028 || code == 0x2029) {
                    // The line separators U+2028 and U+2029 are e2 80 a8 and e2 80 a9 in UTF-8, so
                    // they differ in the last byte alone.
                    out += "\xe2\x80";
                    out += static_cast<char>(code == 0x2028 ? 0xa8 : 0xa9);
                } else {
                    return std::nullopt;  // not produced for URL text
                }
                break;
            }
            default:
                out += e;
                break;  // \\ \' \" and any other escaped character stand for themselves
        }
    }
    // The text ran out before a closing quote.
    return std::nullopt;
}

class HandleOpenURLTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin_ = std::make_shared<QRLHandleOpenURL>();
        plugin_->initWithWebView(webView_);
        plugin_->pluginInitialize();
    }
    // The URL travels as a shared pointer in the notification's object. The parse result is
    // dereferenced unchecked, so pass only text that is a valid URL.
    void open(const std::string& text) {
        NotificationCenter::defaultCenter().post(
            QRLPluginHandleOpenURLNotification,
            std::make_shared<Platform::URL>(*Platform::URL::URLWithString(text)));
    }
    void pageLoaded() {
        NotificationCenter::defaultCenter().post(QRLPageDidLoadNotification, webView_);
    }

    std::shared_ptr<PageWebView> webView_ = std::make_shared<PageWebView>();
    std::shared_ptr<QRLHandleOpenURL> plugin_;
};

// Delivery clears the kept URL, so a second page load has nothing to send again.
TEST_F(HandleOpenURLTest, AUrlOpenedBeforeThePageLoadsIsDeliveredOnceAfterIt) {
    open("demo://launch?x=1");
    EXPECT_TRUE(webView_->scripts.empty());
    ASSERT_TRUE(plugin_->url());
    pageLoaded();
    EXPECT_EQ(webView_->scripts, (std::vector<std::string>{deliveryScript("demo://launch?x=1")}));
    EXPECT_FALSE(plugin_->url());
    EXPECT_TRUE(plugin_->pageLoaded());
    pageLoaded();
    EXPECT_EQ(webView_->scripts.size(), 1u);
}

TEST_F(HandleOpenURLTest, AUrlOpenedWhileAPageIsShownIsDeliveredAtOnce) {
    pageLoaded();
    open("demo://now");
    open("demo://again");
    EXPECT_EQ(webView_->scripts, (std::vector<std::string>{deliveryScript("demo://now"),
                                                           deliveryScript("demo://again")}));
}

TEST_F(HandleOpenURLTest, ProcessingWaitsWhileTheDocumentIsStillLoading) {
    webView_->readyState = "loading";
    // With false as the second argument the document's readyState decides: "loading" keeps the URL
    // for later, while "loaded" and "complete" both deliver it.
    plugin_->processOpenUrl(*Platform::URL::URLWithString("demo://later"), false);
    EXPECT_TRUE(webView_->scripts.empty());
    ASSERT_TRUE(plugin_->url());
    EXPECT_EQ(plugin_->url()->absoluteString(), "demo://later");
    for (const char* state : {"loaded", "complete"}) {
        webView_->readyState = state;
        plugin_->processOpenUrl(*Platform::URL::URLWithString("demo://ready"), false);
    }
    EXPECT_EQ(webView_->scripts.size(), 2u);
}

// An opened URL is outside text: whatever it holds, the page receives exactly that text and no
// script of its own.
TEST_F(HandleOpenURLTest, TheUrlReachesThePageAsExactlyItsTextInsideTheLiteral) {
    pageLoaded();
    const std::string prefix = deliveryScript("");
    // With empty content the literal is two quotes in a row, so this finds the index of the
    // opening quote; everything before it is the same for any URL.
    const std::size_t literalAt = prefix.find("\"\");}});");
    std::size_t checked = 0;
    for (const char* text :
         {"demo://x?q=');alert(1);//", "demo://x?q='+document.cookie+'", "demo://x/%5C%22#%27",
          "demo://x?q=\");alert(1);//", "demo://a\\\");evil();(\""}) {
        auto parsed = Platform::URL::URLWithString(text);
        if (!parsed) continue;  // texts the URL type refuses can never be opened
        ++checked;
        // Cleared for each text, so that scripts[0] is the delivery of this one.
        webView_->scripts.clear();
        NotificationCenter::defaultCenter().post(QRLPluginHandleOpenURLNotification,
                                                 std::make_shared<Platform::URL>(*parsed));
        ASSERT_EQ(webView_->scripts.size(), 1u);
        const std::string& script = webView_->scripts[0];
        ASSERT_EQ(script.substr(0, literalAt), prefix.substr(0, literalAt)) << script;
        // Compares with the parsed URL's own text, since that is what the plugin receives. An
        // absent result from readLiteral equals no string, so a literal that ends early or stays
        // open fails here.
        EXPECT_EQ(readLiteral(script, literalAt), parsed->absoluteString()) << script;
    }
    // Refused texts are skipped above; at least three of the five must really be tested, or the
    // loop could pass without checking anything.
    EXPECT_GE(checked, 3u);
}

// The object may be of another type or missing altogether; both are ignored even though the page
// is loaded and a URL would go out at once.
TEST_F(HandleOpenURLTest, NotificationsWithoutAUrlDeliverNothing) {
    pageLoaded();
    NotificationCenter::defaultCenter().post(QRLPluginHandleOpenURLNotification,
                                             std::make_shared<std::string>("x"));
    NotificationCenter::defaultCenter().post(std::string(QRLPluginHandleOpenURLNotification));
    EXPECT_TRUE(webView_->scripts.empty());
}

}  // namespace
