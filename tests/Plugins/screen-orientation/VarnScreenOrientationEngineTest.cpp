// The screen-orientation plugin in the running application (AppDelegate, the GTK presenter and
// window, the real controller and bridge script): a page that holds its lock in
// window.shouldRotateToOrientation turns the window by asking for it, with no new window and no
// document event.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "App/AppDelegate.h"
#include "App/MainViewController.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/DeviceOrientation.h"
#include "Platform/UI/Presenter.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "support/TestBundle.h"

namespace {

const char kPage[] = R"JS(
    var lock = 'none', asked = [], answers = [], heard = [];
    window.shouldRotateToOrientation = function (degrees) {
        asked.push(degrees);
        if (lock === 'landscape') return degrees === 90 || degrees === -90;
        if (lock === 'portrait') return degrees === 0;
        return true;
    };
    ['resign', 'pause', 'resume', 'active'].forEach(function (name) {
        document.addEventListener(name, function () { heard.push(name); });
    });
    function request(value, tag) {
        quorvel.exec(function (message) { answers.push(tag + ':' + message.device); }, null,
                     'ScreenOrientation', 'screenOrientation', [null, value]);
    }
)JS";

class VarnScreenOrientationEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Platform::GtkWebEngine::initializeToolkit())
            << "the engine tests need a display";
        QRLUserAgentUtil::resetForTesting();
        bundle_.addBridgeScript();
        bundle_.writePage("index.html", testing_support::bridgePage(kPage));
        bundle_.writeConfig(
            "<feature name='ScreenOrientation'>"
            "<param name='ios-package' value='VarnScreenOrientation'/></feature>");
        Platform::MainQueue::install(queue_);
        Platform::GtkApplicationHost::Options options;
        options.engine.answersScriptDialogs = true;
        options.engine.cacheDirectory =
            Platform::URLCache::diskDirectoryForPath(AppDelegate::kURLCacheDiskPath);
        Platform::WebEngine::install(std::make_shared<Platform::GtkWebEngine>(options.engine));
        application_ = std::make_shared<Platform::GtkApplicationHost>(options);
        Platform::Application::install(application_);
    }
    void TearDown() override {
        delegate_.reset();
        Platform::Application::install(nullptr);
        application_.reset();
        Platform::WebEngine::install(nullptr);
        Platform::WebEngine::setUserAgent(std::nullopt);
        Platform::MainQueue::install(nullptr);
        Platform::URLCache::setSharedURLCache(nullptr);
        QRLUserAgentUtil::resetForTesting();
    }

    std::string js(const std::string& script) {
        return delegate_->viewController()->webView()->stringByEvaluatingJavaScriptFromString(
            script);
    }
    bool wide() const { return delegate_->window()->width() > delegate_->window()->height(); }
    bool tall() const { return delegate_->window()->height() > delegate_->window()->width(); }

    /// Runs `steps` one after the other: each waits (polling every 20 ms, at most 10 s) for its
    /// condition, then acts. Every poll also checks what must hold throughout.
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void runSteps(std::vector<Step> steps) {
        auto remaining = std::make_shared<std::vector<Step>>(std::move(steps));
        auto waited = std::make_shared<double>(0);
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [this, remaining, waited, poll] {
            watch();
            if (remaining->empty()) {
                application_->terminate();
                return;
            }
            if (!remaining->front().ready()) {
                *waited += 0.02;
                if (*waited > 10) {
                    ADD_FAILURE() << "a step waited in vain; " << remaining->size() << " left";
                    application_->terminate();
                    return;
                }
                queue_->after(0.02, *poll);
                return;
            }
            *waited = 0;
            const Step step = remaining->front();
            remaining->erase(remaining->begin());
            step.act();
            queue_->after(0.02, *poll);
        };
        auto observer = std::make_shared<int>();
        auto started = std::make_shared<bool>(false);
        Platform::NotificationCenter::defaultCenter().addObserver(
            observer, QRLPageDidLoadNotification, nullptr,
            [this, started, poll](const Platform::Notification&) {
                if (*started) return;
                *started = true;
                toplevels_ = g_list_model_get_n_items(gtk_window_get_toplevels());
                queue_->after(0.3, *poll);
            });
        queue_->after(90, [this] { application_->terminate(); });  // a run gone wrong still ends
        delegate_ = std::make_shared<AppDelegate>();
        EXPECT_EQ(application_->run(delegate_), 0);
        *poll = nullptr;
    }
    /// What holds throughout: no new toplevel window, at most one forced screen up.
    void watch() {
        if (!toplevels_) return;
        EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), *toplevels_);
        std::size_t depth = 0;
        if (const auto presenter = Platform::Presenter::shared())
            for (auto c = presenter->rootViewController()->presentedViewController(); c;
                 c = c->presentedViewController())
                ++depth;
        EXPECT_LE(depth, 1u);
    }

    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<Platform::GlibMainQueue> queue_ = std::make_shared<Platform::GlibMainQueue>();
    std::shared_ptr<Platform::GtkApplicationHost> application_;
    std::shared_ptr<AppDelegate> delegate_;
    std::optional<unsigned> toplevels_;
    const Platform::ScopedService<Platform::DeviceOrientation> noSensor_{
        Platform::DeviceOrientation::slot(), nullptr};
};

TEST_F(VarnScreenOrientationEngineTest, PageLockTurnsTheWindowThroughTheForcedScreen) {
    std::string askedAfterLandscape, heard = "<not read>";
    bool startedTall = false;
    runSteps({
        {[] { return true; },
         [&] {
             startedTall = tall();
             js("lock = 'landscape'; request('landscape', 'a');");
         }},
        {[&] { return js("answers.length") == "1" && wide(); },
         [&] {
             askedAfterLandscape = js("asked.join(',')");
             js("asked = []; lock = 'portrait'; request('portrait', 'b');");
         }},
        {[&] { return js("answers.length") == "2" && tall() && js("asked.length") == "4"; },
         [&] {
             // One burst: both commands in one batch; the later lock is the page's last word.
             js("lock = 'portrait'; request('portrait', 'c'); lock = 'landscape';"
                " request('landscape', 'd');");
         }},
        {[&] { return js("answers.length") == "4" && wide(); },
         [&] { heard = js("heard.join(',')"); }},
        // The last dismissal has run its rotation too: the window keeps its landscape shape.
        {[&] {
             return Platform::Presenter::shared() &&
                    !Platform::Presenter::shared()->rootViewController()->presentedViewController();
         },
         [] {}},
    });
    EXPECT_TRUE(startedTall);
    // Answers come from the background queue: the two of the burst in either order.
    EXPECT_EQ(js("answers.slice().sort().join(',')"), "a:portait,b:portait,c:portait,d:portait");
    // The page's hook is asked once the forced screen is gone, for each of the four.
    EXPECT_EQ(askedAfterLandscape, "0,180,90,-90");
    EXPECT_TRUE(wide());
    EXPECT_EQ(heard, "");
}

}  // namespace
