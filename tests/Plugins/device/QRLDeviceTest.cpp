/*
 * Asks the device plugin for its record through the "getDeviceInfo" action and compares it with
 * the platform's own values. It then follows the identifier through the places it must agree: a
 * second call, the settings store, the free function and a second plugin object.
 */
#include "Plugins/device/QRLDevice.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Device.h"
#include "QuorvelLib/Classes/QRLAppInstanceIdentifier.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "support/RecordingCommandDelegate.h"
#include "support/TestBundle.h"

namespace {

using testing_support::makeCommand;
using testing_support::RecordingCommandDelegate;

// Goes through the factory, so the registered name is tested as well as the class. The check
// inside is EXPECT because gtest's ASSERT returns without a value and cannot be used here; the
// caller must test for null itself.
std::shared_ptr<QRLDevice> makeDevice(const std::shared_ptr<RecordingCommandDelegate>& delegate) {
    auto plugin =
        std::dynamic_pointer_cast<QRLDevice>(QRLPluginFactory::shared().createPlugin("QRLDevice"));
    EXPECT_TRUE(plugin);
    if (plugin) plugin->setCommandDelegate(delegate);
    return plugin;
}

TEST(QRLDevice, DeviceRecordHasItsSixKeysInOrderAndAStableIdentifier) {
    // Sandbox and bundle come before the plugin, so the identifier is created in a fresh store and
    // not in one left by another run.
    Platform::Testing::TemporarySandbox sandbox;
    testing_support::TestBundle bundle;
    auto delegate = std::make_shared<RecordingCommandDelegate>();
    auto device = makeDevice(delegate);
    ASSERT_TRUE(device);
    const auto* action = device->actionFor("getDeviceInfo");
    ASSERT_TRUE(action);
    (*action)(*device, makeCommand("Device1", "Device", "getDeviceInfo"));
    (*action)(*device, makeCommand("Device2", "Device", "getDeviceInfo"));

    const auto results = delegate->results();
    ASSERT_EQ(results.size(), 2u);
    const auto& first = results[0];
    EXPECT_EQ(first.callbackId, "Device1");
    EXPECT_EQ(first.status, 1);
    EXPECT_FALSE(first.keepCallback);
    ASSERT_TRUE(first.message && first.message->is_object());
    std::vector<std::string> keys;
    // Collects the keys as iteration yields them, because comparing the objects themselves might
    // not show a changed order.
    for (const auto& [key, value] : first.message->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"manufacturer", "model", "platform", "version",
                                              "uuid", "quorvel"}));
    const auto& system = Platform::Device::current();
    EXPECT_EQ((*first.message)["manufacturer"], "Apple");
    EXPECT_EQ((*first.message)["model"], system.machine());
    EXPECT_EQ((*first.message)["platform"], "iOS");
    EXPECT_EQ((*first.message)["version"], system.systemVersion());
    // The version is pinned as text in both checks, so raising it means changing both lines.
    EXPECT_EQ((*first.message)["quorvel"], "3.8.0");
    EXPECT_EQ(QRLDevice::quorvelVersion(), "3.8.0");

    // The same identifier on every call, in the settings store under "QRLUUID", and after a
    // restart (a new plugin reading the store file anew).
    const std::string uuid = (*first.message)["uuid"].get<std::string>();
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ((*results[1].message)["uuid"], uuid);
    // A new settings object opened on the path sees what was really stored, not what the plugin
    // holds in memory.
    EXPECT_EQ(Platform::UserDefaults(Platform::UserDefaults::standardUserDefaultsPath())
                  .stringForKey("QRLUUID"),
              uuid);
    EXPECT_EQ(uniqueAppInstanceIdentifier(), uuid);
    auto restarted = makeDevice(delegate);
    EXPECT_EQ(restarted->deviceProperties()["uuid"], uuid);
}

}  // namespace
