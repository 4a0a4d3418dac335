#pragma once
// The fixture of the controller's engine tests: the real WebKitGTK web view, the real bridge
// script and a test bundle, an echo plugin served as "Echo", and a record of the page events
// each controller's web view posts. Needs a display (tools/with-display).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/BridgeTestHost.h"
#include "support/TestBundle.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"

namespace engine_testing {

using testing_support::bridgePage;
using testing_support::EchoPlugin;

/// A local port nothing listens on (taken from the system, then given back).
inline int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline constexpr char kEchoFeature[] =
    "<feature name='Echo'><param name='ios-package' value='TestEchoPlugin'/></feature>";

/// A page whose call(value) sends value to Echo's "echo" and collects the answers in results.
inline constexpr char kEchoPage[] =
    "window.results = [];"
    "function call(value) {"
    "  quorvel.exec(function (r) { results.push(r); }, function (e) { results.push('failed ' + e); "
    "},"
    "               'Echo', 'echo', [value]);"
    "}";

class ControllerEngineTest : public GtkEngineTest {
  protected:
    void SetUp() override {
        GtkEngineTest::SetUp();
        QRLUserAgentUtil::resetForTesting();
        // One controller per test makes the plugin: the factory hands out this test's own.
        QRLPluginFactory::shared().registerPluginClass("TestEchoPlugin",
                                                       [echo = echo_] { return echo; });
        echo_->onCall = [this](const QRLInvokedUrlCommand&) { noteTurn(); };
        echo_->onAnswered = [this](const QRLInvokedUrlCommand&) {
            if (echo_->callCount == 1) firstActionMs_ = msSince(firstActionBegan_);
        };
        bundle_.addBridgeScript();
        observer_ = std::make_shared<int>();
        auto& center = Platform::NotificationCenter::defaultCenter();
        for (const char* name : {QRLPluginResetNotification, QRLPageDidLoadNotification}) {
            center.addObserver(observer_, name, nullptr, [this](const Platform::Notification& n) {
                pageEvents_.push_back({n.object().get(), n.name()});
            });
        }
    }

    void TearDown() override {
        controllers_.clear();
        QRLPluginFactory::shared().unregisterPluginClass("TestEchoPlugin");
        QRLUserAgentUtil::resetForTesting();
        GtkEngineTest::TearDown();
    }

    std::shared_ptr<QRLViewController> start(const std::string& configBody) {
        bundle_.writeConfig(configBody);
        auto controller = QRLViewController::create<>();
        controller->loadViewIfNeeded();
        controllers_.push_back(controller);
        return controller;
    }

    /// Page events of one controller's web view, by name, in order.
    std::vector<std::string> eventsOf(const QRLViewController& controller) const {
        std::vector<std::string> names;
        for (const auto& [object, name] : pageEvents_)
            if (object == controller.webView().get())
                names.push_back(name == QRLPageDidLoadNotification ? "loaded" : "reset");
        return names;
    }
    std::size_t loads(const QRLViewController& controller) const {
        const auto names = eventsOf(controller);
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), "loaded"));
    }
    bool waitForLoads(const QRLViewController& controller, std::size_t count) {
        return spinUntil([&] { return loads(controller) >= count; });
    }
    static std::string js(const QRLViewController& controller, const std::string& script) {
        return controller.webView()->stringByEvaluatingJavaScriptFromString(script);
    }
    std::string fileURL(const std::string& page) const {
        return "file://" + bundle_.wwwPath() + "/" + page;
    }

    /// Notes whether a main-queue task queued by the first call of the test had already run
    /// (which would mean a later turn).
    void noteTurn() {
        sawLaterTurn_.push_back(*turnEnded_);
        if (echo_->callCount != 1) return;
        firstActionBegan_ = std::chrono::steady_clock::now();
        Platform::MainQueue::shared().async([ended = turnEnded_] { *ended = true; });
    }
    static double msSince(std::chrono::steady_clock::time_point began) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
            .count();
    }

    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    const std::shared_ptr<EchoPlugin> echo_ = std::make_shared<EchoPlugin>();
    std::vector<bool> sawLaterTurn_;
    std::shared_ptr<bool> turnEnded_ = std::make_shared<bool>(false);
    std::chrono::steady_clock::time_point firstActionBegan_;
    /// How long the first action took, its answer's evaluation included.
    double firstActionMs_ = 0;
    std::shared_ptr<int> observer_;
    std::vector<std::pair<const void*, std::string>> pageEvents_;
    std::vector<std::shared_ptr<QRLViewController>> controllers_;
};

}  // namespace engine_testing
