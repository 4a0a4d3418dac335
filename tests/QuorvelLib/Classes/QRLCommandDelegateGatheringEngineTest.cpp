// Gathered answers and page loads in the real engine: what a run gathered reaches the page that
// asked before the run's own reload replaces it, and a result still waiting when the next page
// starts loading reaches neither page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Testing/LogCapture.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "tests/QuorvelLib/Classes/ControllerEngineFixture.h"

namespace {

using namespace engine_testing;
using Platform::Testing::LogCapture;

// The page keeps what its callbacks saw in session storage, which outlives a reload.
constexpr char kPage[] =
    "function ask(action) {"
    "  quorvel.exec(function (m) { sessionStorage.setItem('seen', (sessionStorage.getItem('seen')"
    "    || '') + m + ';'); }, null, 'Echo', action, ['a']);"
    "}";

TEST_F(ControllerEngineTest, AnswersGatheredBeforeTheRunReloadsReachThePageThatAsked) {
    bundle_.writePage("index.html", bridgePage(kPage));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));
    echo_->onCall = [&](const QRLInvokedUrlCommand& command) {
        if (*command.methodName() == "record") controller->webView()->reload();
    };
    js(*controller, "ask('echo'); ask('echo'); quorvel.exec(null, null, 'Echo', 'record', []);");
    ASSERT_TRUE(waitForLoads(*controller, 2));
    EXPECT_EQ(js(*controller, "sessionStorage.getItem('seen')"), "a;a;");
}

TEST_F(ControllerEngineTest, AResultWaitingWhenTheNextPageStartsReachesNeitherPage) {
    bundle_.writePage("index.html", bridgePage(kPage));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));
    std::optional<std::string> callbackId;
    echo_->onCall = [&](const QRLInvokedUrlCommand& command) { callbackId = command.callbackId(); };
    js(*controller, "ask('record')");
    ASSERT_TRUE(spinUntil([&] { return callbackId.has_value(); }));

    // As the reload starts, a background queue answers the old page's call.
    LogCapture log;
    const auto delegate = controller->commandDelegate();
    auto subscriber = std::make_shared<int>();
    Platform::NotificationCenter::defaultCenter().addObserver(
        subscriber, QRLPluginResetNotification, nullptr, [&](const Platform::Notification&) {
            std::thread([&] {
                delegate->sendPluginResult(
                    QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "late"),
                    callbackId);
            }).join();
        });
    controller->webView()->reload();
    ASSERT_TRUE(waitForLoads(*controller, 2));
    spinFor(0.2);
    EXPECT_EQ(js(*controller, "String(sessionStorage.getItem('seen'))"), "null");
    EXPECT_EQ(log.count("Dropped 1 results sent for a page that has gone"), 1u);
}

}  // namespace
