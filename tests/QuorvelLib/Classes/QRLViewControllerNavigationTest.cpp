// The controller's navigation decisions: the bridge signals, the pages it lets the web view
// load and the URLs it hands to other applications.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Application.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/RecordingWebView.h"
#include "support/TestBundle.h"

namespace {

using Platform::NavigationType;
using Platform::URLRequest;
using Platform::Testing::LogCapture;
using testing_support::RecordingWebView;

/// Records the commands it runs and answers each with its first argument; takes over the
/// navigations to one URL.
class NavigationProbe : public QRLPlugin {
  public:
    // The same text as the name registered in SetUp and the ios-package value in the config.
    // Commands use the feature name, Probe, instead.
    std::string className() const override { return "TestNavigationProbe"; }
    const ActionTable& actionTable() const override {
        // Built at the first call and shared by all instances; the key is the action name that a
        // command carries.
        static const ActionTable kActions = {{"record", action(&NavigationProbe::record)}};
        return kActions;
    }
    void record(const QRLInvokedUrlCommand& command) {
        // Stored before the answer is sent, because the answer reads it back from calls(). A
        // command without arguments counts as the empty text.
        calls().push_back(command.argumentAtIndex(0, "").get<std::string>());
        commandDelegate()->sendPluginResult(
            QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, calls().back()),
            command.callbackId());
    }
    // True takes the navigation away from the web view, so the controller answers false. The URL
    // lies on the allowed origin on purpose: the whitelist would let it pass, so a refusal can
    // come only from here.
    bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType) override {
        return request.URL() == "https://allowed.example/taken-over";
    }
    // Static because the controller creates the probe and the tests hold no pointer to it. The
    // list outlives a test, so SetUp empties it.
    static std::vector<std::string>& calls() {
        static std::vector<std::string> c;
        return c;
    }
};

/// Opens what it is told it can open.
class TestApplication : public Platform::Application {
  public:
    int run(std::shared_ptr<Platform::ApplicationDelegate>) override { return 0; }
    void terminate() override {}
    Platform::ApplicationState applicationState() const override {
        return Platform::ApplicationState::active;
    }
    std::shared_ptr<Platform::Window> makeWindow() override { return nullptr; }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    // Claims mailto: alone, so that an sms: URL still goes to the plugins while this application
    // is installed.
    bool canOpenURL(const std::string& url) override { return url.rfind("mailto:", 0) == 0; }
    std::vector<std::string> opened;
};

class ControllerNavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QRLUserAgentUtil::resetForTesting();
        // Registered before the controller loads its view, since the feature is marked onload and
        // the class must be known by then.
        QRLPluginFactory::shared().registerPluginClass<NavigationProbe>("TestNavigationProbe");
        NavigationProbe::calls().clear();
        bundle_.writePage("index.html", "<p>start</p>");
        bundle_.writeConfig(
            "<feature name='Probe'><param name='ios-package' value='TestNavigationProbe'/>"
            "<param name='onload' value='true'/></feature>"
            "<access origin='https://allowed.example'/>");
        controller_ = QRLViewController::create<>();
        controller_->setBaseUserAgent("TestAgent/1.0");
        controller_->setWebView(webView_);
        controller_->loadViewIfNeeded();
        // Scripts evaluated during the load are dropped, so the counts in the tests start at zero.
        webView_->scripts.clear();
        observer_ = std::make_shared<int>();
        // The null object accepts the notification whatever it is posted with, as the URL itself
        // is the object here.
        Platform::NotificationCenter::defaultCenter().addObserver(
            observer_, QRLPluginHandleOpenURLNotification, nullptr,
            [this](const Platform::Notification& n) {
                const auto url = n.objectAs<Platform::URL>();
                handedToPlugins_.push_back(url ? url->absoluteString() : "(none)");
            });
    }
    void TearDown() override {
        // The controller goes first, while its plugin's class is still registered and the lock it
        // may hold still exists.
        controller_.reset();
        // The installed application is process-wide; left in place, it would take the URLs of the
        // next test.
        Platform::Application::install(nullptr);
        QRLPluginFactory::shared().unregisterPluginClass("TestNavigationProbe");
        QRLUserAgentUtil::resetForTesting();
    }

    // Asks as the web view does before a load; true lets the load go on. The default stands for a
    // followed link, and the signal tests pass other.
    bool decide(const std::string& url, NavigationType type = NavigationType::linkClicked) {
        return controller_->webViewShouldStartLoadWithRequest(*webView_, URLRequest(url), type);
    }
    std::size_t scriptsContaining(const std::string& part) const {
        std::size_t n = 0;
        // Each comparison adds 0 or 1, so a script that contains the text twice still counts once.
        for (const auto& s : webView_->scripts) n += s.find(part) != std::string::npos;
        return n;
    }

    Platform::Testing::ScopedManualMainQueue queue_;
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<RecordingWebView> webView_ = std::make_shared<RecordingWebView>();
    // Created in SetUp and not here, because the bundle's page and config have to be written
    // first.
    std::shared_ptr<QRLViewController> controller_;
    std::shared_ptr<int> observer_;
    std::vector<std::string> handedToPlugins_;
};

// Each entry holds the callback id, the feature name, the action and the argument list. The ids
// differ so that the two answers can be told apart.
const char kBatch[] =
    R"([["Probe1","Probe","record",["one"]],["Probe2","Probe","record",["two"]]])";

TEST_F(ControllerNavigationTest, VexNavigationFetchesAndRunsTheQueuedCommandsAtOnce) {
    // Only the exact fetch script is given the batch, so a change in its wording would leave the
    // calls empty.
    webView_->responder = [](const std::string& script) {
        return script == "quorvel.require('quorvel/exec').nativeFetchMessages()"
                   ? std::string(kBatch)
                   : std::string();
    };
    // False because the URL is a signal and not a page; the commands have run by the time the
    // decision returns.
    EXPECT_FALSE(decide("vex://ready", NavigationType::other));
    EXPECT_EQ(NavigationProbe::calls(), (std::vector<std::string>{"one", "two"}));
    // The answers went back during the run, not on a later turn.
    EXPECT_EQ(scriptsContaining("nativeCallback('Probe1',1,\"one\",0)"), 1u);
    // The 1 is the number sent for QRLResultStatus::OK, and the text travels as JSON, hence its
    // double quotes.
    EXPECT_EQ(scriptsContaining("nativeCallback('Probe2',1,\"two\",0)"), 1u);
}

TEST_F(ControllerNavigationTest, FragmentSignalsCarryTheBatchOrAskForIt) {
    // "%01" followed by the percent-encoded batch: taken from the URL, nothing fetched.
    const std::string encoded =
        "%5B%5B%22Probe1%22%2C%22Probe%22%2C%22record%22%2C%5B%22caf%C3%A9%22%5D%5D%5D";
    // The batch decodes to [["Probe1","Probe","record",["café"]]]. The é is the two bytes %C3%A9,
    // so the bytes must be joined before the text is read as UTF-8.
    EXPECT_FALSE(decide("file:///app/www/index.html#%01" + encoded, NavigationType::other));
    EXPECT_EQ(NavigationProbe::calls(), std::vector<std::string>{"café"});
    EXPECT_EQ(scriptsContaining("nativeFetchMessages"), 0u);
    // Answers of a fragment run wait for a later turn.
    EXPECT_EQ(scriptsContaining("nativeCallback"), 0u);
    // Plays the later turn by hand; the vex test needs none.
    queue_->runUntilIdle();
    EXPECT_EQ(scriptsContaining("nativeCallback('Probe1',1,\"café\",0)"), 1u);

    // The bare "%02": the batch is fetched.
    webView_->responder = [](const std::string& script) {
        return script.find("nativeFetchMessages") != std::string::npos ? std::string(kBatch)
                                                                       : std::string();
    };
    EXPECT_FALSE(decide("file:///app/www/index.html#%02", NavigationType::other));
    // The list grows over the whole test, so café from the first signal still leads it.
    EXPECT_EQ(NavigationProbe::calls(), (std::vector<std::string>{"café", "one", "two"}));

    // A batch that is not percent-encoded UTF-8 is dropped with a line; the page stays.
    LogCapture log;
    // Fails at the percent-decoding: ZZ is not a hexadecimal number.
    EXPECT_FALSE(decide("file:///app/www/index.html#%01%5B%ZZ", NavigationType::other));
    // Decodes to bytes but not to UTF-8: C3 opens a two-byte character, and 28 is a plain '(' that
    // cannot continue it.
    EXPECT_FALSE(decide("file:///app/www/index.html#%01%C3%28", NavigationType::other));
    EXPECT_EQ(log.countContaining("is not percent-encoded UTF-8"), 2u);
    EXPECT_EQ(NavigationProbe::calls().size(), 3u);
}

TEST_F(ControllerNavigationTest, PagesTheWebViewMayLoad) {
    struct Case {
        const char* url;
        bool allowed;
        bool rejectionLine;
    };
    // A refusal and its log line are checked apart, as about:blank and the URL the plugin takes
    // are refused without one. File and data pages pass with no access entry, while http to the
    // allowed host fails because the scheme is part of the origin.
    const std::vector<Case> cases = {
        {"file:///app/www/other.html", true, false},
        {"file:///app/www/index.html#section", true, false},  // a fragment that is no signal
        {"about:blank", false, false},
        {"data:text/html,hello", true, false},
        {"https://allowed.example/page", true, false},
        {"https://elsewhere.example/page", false, true},
        {"http://allowed.example/page", false, true},
        {"https://allowed.example/taken-over", false, false},  // a plugin takes it over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new capture for each case, so a line about an earlier URL cannot count for this one.
        LogCapture log;
        EXPECT_EQ(decide(c.url), c.allowed);
        EXPECT_EQ(log.contains(c.url), c.rejectionLine);
    }
    // Refused web pages are simply dropped; they are not offered to the plugins as URLs for other
    // applications.
    EXPECT_TRUE(handedToPlugins_.empty());
}

TEST_F(ControllerNavigationTest, URLsForOtherApplicationsLeaveThePage) {
    // A phone number is never shown in the web view (it would fail the page): it leaves too.
    EXPECT_FALSE(decide("tel:+15551234"));
    EXPECT_EQ(handedToPlugins_, std::vector<std::string>{"tel:+15551234"});
    handedToPlugins_.clear();

    // Nothing can open it: the plugins hear of it.
    EXPECT_FALSE(decide("mailto:someone@example.org"));
    EXPECT_EQ(handedToPlugins_, std::vector<std::string>{"mailto:someone@example.org"});

    // An application that can open it gets it instead.
    auto application = std::make_shared<TestApplication>();
    // From here the same mailto: URL goes to the application, and sms:, which it does not claim,
    // still reaches the plugins.
    Platform::Application::install(application);
    EXPECT_FALSE(decide("mailto:someone@example.org"));
    EXPECT_FALSE(decide("sms:12345"));
    EXPECT_EQ(application->opened, std::vector<std::string>{"mailto:someone@example.org"});
    // The mailto: entry dates from before the application was installed; only sms: has been added
    // since.
    EXPECT_EQ(handedToPlugins_,
              (std::vector<std::string>{"mailto:someone@example.org", "sms:12345"}));
}

}  // namespace
