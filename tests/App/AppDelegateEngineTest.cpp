// The application as the program runs it, in-process: the GTK application loop with AppDelegate,
// a bundle whose page writes through the console plugin, and the normal termination path.
#include "App/AppDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "App/MainViewController.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Window.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "support/EngineEnvironment.h"
#include "support/TestBundle.h"

namespace fs = std::filesystem;

namespace {

using testing_support::bridgePage;

// Each note goes through the Console plugin into the log that the test captures, so the log shows
// what the page heard. The callbacks are null because the page needs no answer. A pause event, for
// example, becomes the line "page heard pause".
const char kLoggingPage[] =
    "function note(text) { quorvel.exec(null, null, 'Console', 'logLevel', ['LOG', text]); }"
    "['resign', 'pause', 'resume', 'active'].forEach(function (name) {"
    "  document.addEventListener(name, function () { note('page heard ' + name); }); });"
    "document.addEventListener('deviceready', function () { note('page is ready'); });";

// Runs a real engine and application over a temporary bundle. A failed display check in SetUp
// skips the test body but not TearDown, so the pointers may still be null there, which reset
// accepts.
class AppDelegateEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::EngineEnvironment::displayAvailable())
            << "the engine tests need a display";
        QRLUserAgentUtil::resetForTesting();
        testing_support::EngineEnvironment::Options options;
        // The engine gets the folder derived from AppDelegate's own disk path constant, so the two
        // agree on where the cache lies.
        options.cacheDirectory =
            Platform::URLCache::diskDirectoryForPath(AppDelegate::kURLCacheDiskPath);
        environment_ = std::make_unique<testing_support::EngineEnvironment>(options);
        application_ = environment_->runtime().sharedApplication();
    }
    void TearDown() override {
        // The delegate goes first, then this fixture's hold on the application, and last the
        // environment that supplied it.
        delegate_.reset();
        application_.reset();
        environment_.reset();
        QRLUserAgentUtil::resetForTesting();
    }

    // Declared first, so it is built before the other members and destroyed after them.
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::unique_ptr<testing_support::EngineEnvironment> environment_;
    std::shared_ptr<Platform::GtkApplicationHost> application_;
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(AppDelegateEngineTest, ApplicationShowsThePageAndEndsThroughTheTerminationPath) {
    bundle_.addBridgeScript();
    // The page calls its plugin by the name Console, and this feature entry ties that name to
    // QRLLogger.
    bundle_.writeConfig(
        "<feature name='Console'><param name='ios-package' value='QRLLogger'/></feature>");
    bundle_.writeInfoPlist(
        {{"CFBundleIdentifier", "org.quorvel.enginetest"}, {"CFBundleDisplayName", "Engine Test"}});
    bundle_.writePage("index.html", bridgePage(kLoggingPage, "<p>running</p>"));
    const fs::path leftover =
        fs::path(sandbox_.sandbox().temporaryDirectory()) / "qrl_photo_001.jpg";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the application starts.
    std::ofstream(leftover) << "jpeg";

    Platform::Testing::LogCapture log;
    delegate_ = std::make_shared<AppDelegate>();
    // Once the page is ready, end the application the way a closed window or SIGTERM does.
    auto observer = std::make_shared<int>();
    bool activeAtTheEnd = false;
    Platform::NotificationCenter::defaultCenter().addObserver(
        observer, QRLPageDidLoadNotification, nullptr, [&](const Platform::Notification&) {
            // The state is read just before terminate, because it decides below whether a resign
            // event must come before the pause. The captured locals outlive the callback, since
            // run returns within this scope.
            Platform::MainQueue::shared().after(0.3, [&] {
                activeAtTheEnd =
                    application_->applicationState() == Platform::ApplicationState::active;
                application_->terminate();
            });
        });
    // Blocks until the callback above terminates the application, so everything below looks at the
    // finished run.
    EXPECT_EQ(application_->run(delegate_), 0);

    ASSERT_TRUE(delegate_->window());
    EXPECT_TRUE(delegate_->window()->isVisible());
    ASSERT_TRUE(delegate_->viewController());
    EXPECT_EQ(log.count("page is ready"), 1u);
    // Leaving the foreground, the page hears "resign" (unless the window had already lost the
    // focus to another window of the display) and then "pause", last, before the application ends.
    std::vector<std::string> heard;
    // A match at position 0 keeps only lines that begin with the prefix; "page is ready" is left
    // out.
    for (const auto& line : log.lines())
        if (line.rfind("page heard ", 0) == 0) heard.push_back(line);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "page heard pause");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "page heard pause"), 1);
    if (activeAtTheEnd) {
        // The size check guards the index below: with two lines, size - 2 is 0, the line just
        // before the pause.
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard[heard.size() - 2], "page heard resign");
    }
    // The temporary folder was emptied at termination.
    EXPECT_FALSE(fs::exists(leftover));
    // Only the contents go; the folder itself must remain.
    EXPECT_TRUE(fs::is_directory(sandbox_.sandbox().temporaryDirectory()));
}

}  // namespace
