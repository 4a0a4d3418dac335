// The shared plugin harness runs actions by their exact name and turns a mistyped action into a
// test failure instead of a crash.
#include "support/PluginHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/BridgeTestHost.h"

namespace {

using testing_support::EchoPlugin;
using testing_support::PluginHarness;

TEST(PluginHarness, RunsAnActionAndGivesItsOneAnswer) {
    PluginHarness harness(std::make_shared<EchoPlugin>(), "Echo");
    const auto result = harness.call("echo", QRLValue::array({"hello"}));
    EXPECT_EQ(result.callbackId, "Echo1");
    EXPECT_EQ(result.message, QRLValue("hello"));
}

TEST(PluginHarness, AnUnknownActionFailsTheTestWithoutRunningAnything) {
    PluginHarness harness(std::make_shared<EchoPlugin>(), "Echo");
    EXPECT_NONFATAL_FAILURE(harness.call("ecoh"), "has no action 'ecoh'");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(harness.start("Echo", "id")), "has no action 'Echo'");
    EXPECT_TRUE(harness.delegate().results().empty());
}

}  // namespace
