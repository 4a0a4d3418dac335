// The sensor-proxy orientation source against python-dbusmock's iio-sensors-proxy template on a
// private bus: the orientation texts, changes followed, no sensor and no service, and the claim
// from creation to destruction and across a restart of the service.
#include "Platform/Gtk/SensorProxyDeviceOrientation.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "support/PrivateBus.h"

namespace {

using namespace Platform;
using testing_support::PrivateBus;

// Checks the orientation source against a mock sensor service on a private bus. A test starts the
// mock, makes a source for the bus address and then changes or inspects the mock over a second
// connection, control, apart from the source's own. What the source hears arrives through the main
// queue, so the queue has to be run before a new orientation can be seen. The claim on the
// accelerometer is followed from the mock's side, by its list of owners and its log.
class SensorProxyDeviceOrientationTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }
    void TearDown() override {
        if (control) g_object_unref(control);
    }

    // Writes the template's parameters as JSON, for example {"has_accelerometer": true,
    // "accelerometer_orientation": "left-up"}. The orientation goes in unescaped, so it must hold
    // no quotes.
    void startService(bool accelerometer, const std::string& orientation = "normal") {
        ASSERT_TRUE(bus.startMock("iio-sensors-proxy", std::string("{\"has_accelerometer\": ") +
                                                           (accelerometer ? "true" : "false") +
                                                           ", \"accelerometer_orientation\": \"" +
                                                           orientation + "\"}"));
    }
    // Runs the queue in slices of 0.05 seconds, about 200 of them for the default of 10, and asks
    // the condition one last time when the time is up.
    bool runUntil(const std::function<bool()>& done, double seconds = 10) {
        for (double waited = 0; waited < seconds; waited += 0.05)
            if (queue->runUntil(done, 0.05)) return true;
        return done();
    }
    // The condition never holds, so the queue runs for the full time; meant for cases where
    // nothing is expected to change.
    void settle(double seconds = 0.3) {
        queue->runUntil([] { return false; }, seconds);
    }
    // The caller owns the reply and must unref it; on failure it is null and the test is marked as
    // failed. Floating parameters are consumed by the call.
    GVariant* callMock(const char* method, GVariant* parameters) {
        if (!control) {
            // Opened on first use. The message bus flag makes GIO introduce itself to the bus,
            // without which calls to a named service would not be routed.
            control = g_dbus_connection_new_for_address_sync(
                bus.address().c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        EXPECT_NE(control, nullptr);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            control, "net.hadess.SensorProxy", "/net/hadess/SensorProxy",
            "org.freedesktop.DBus.Mock", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        EXPECT_NE(reply, nullptr) << (error ? error->message : "");
        if (error) g_error_free(error);
        return reply;
    }
    void turnTo(const std::string& orientation) {
        GVariant* reply =
            callMock("SetInternalProperty",
                     g_variant_new("(ssv)", "net.hadess.SensorProxy", "AccelerometerOrientation",
                                   g_variant_new_string(orientation.c_str())));
        if (reply) g_variant_unref(reply);
    }
    // Counts the owners the mock has recorded; a failed call gives 0.
    std::size_t claimers() {
        GVariant* reply =
            callMock("GetInternalProperty", g_variant_new("(s)", "AccelerometerOwners"));
        if (!reply) return 0;
        GVariant* owners = g_variant_get_child_value(reply, 0);
        // The list may come wrapped in a variant. Both branches yield a reference of our own, so
        // the unref below is right for either.
        GVariant* list = g_variant_is_of_type(owners, G_VARIANT_TYPE_VARIANT)
                             ? g_variant_get_variant(owners)
                             : g_variant_ref(owners);
        const std::size_t count = g_variant_n_children(list);
        g_variant_unref(list);
        g_variant_unref(owners);
        g_variant_unref(reply);
        return count;
    }

    PrivateBus bus;
    std::shared_ptr<GlibMainQueue> queue = std::make_shared<GlibMainQueue>();
    // Declared after queue, which it is initialised from, and so taken out of the slot before the
    // queue is released.
    ScopedService<MainQueue> installedQueue{MainQueue::slot(), queue};
    GDBusConnection* control = nullptr;  // owned; the test's own line to the mock
};

TEST_F(SensorProxyDeviceOrientationTest, FollowsTheAccelerometerItClaimsAndReleasesIt) {
    startService(true, "left-up");
    auto source = SensorProxyDeviceOrientation::make(bus.address());
    ASSERT_TRUE(runUntil([&] { return source->orientation() == 4; }));
    EXPECT_EQ(claimers(), 1u);

    // Starting from left-up, every entry differs from the one before it (4, 1, 2, 3, 4, 0, 1), so
    // no step can pass on a stale value.
    const struct {
        const char* text;
        long orientation;
    } cases[] = {{"normal", 1},  {"bottom-up", 2}, {"right-up", 3},
                 {"left-up", 4}, {"undefined", 0}, {"normal", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        turnTo(c.text);
        EXPECT_TRUE(runUntil([&] { return source->orientation() == c.orientation; }));
    }

    source.reset();
    // Asked without running the queue: the release must have reached the service by the time the
    // source is destroyed.
    EXPECT_EQ(claimers(), 0u);
    EXPECT_NE(bus.mockLog().find("ReleaseAccelerometer"), std::string::npos);
}

TEST_F(SensorProxyDeviceOrientationTest, NoSensorNoServiceAndNoBusAreUnknown) {
    {
        auto noBus = SensorProxyDeviceOrientation::make("unix:path=/nonexistent/bus");
        EXPECT_EQ(noBus->orientation(), 0);
    }
    auto source = SensorProxyDeviceOrientation::make(bus.address());
    settle();
    EXPECT_EQ(source->orientation(), 0);  // nobody serves the name

    startService(false);
    settle();
    EXPECT_EQ(source->orientation(), 0);
    EXPECT_EQ(claimers(), 0u);
    // Without a sensor the source must not even try to claim one.
    EXPECT_EQ(bus.mockLog().find("ClaimAccelerometer"), std::string::npos);
}

TEST_F(SensorProxyDeviceOrientationTest, ClaimsAgainWhenTheServiceReturns) {
    startService(true, "bottom-up");
    auto source = SensorProxyDeviceOrientation::make(bus.address());
    ASSERT_TRUE(runUntil([&] { return source->orientation() == 2; }));
    bus.killMock();
    EXPECT_TRUE(runUntil([&] { return source->orientation() == 0; }));
    if (control) g_object_unref(control);
    control = nullptr;

    // Another orientation than before the restart, so that 3 cannot be left over from the first
    // service.
    startService(true, "right-up");
    EXPECT_TRUE(runUntil([&] { return source->orientation() == 3; }));
    EXPECT_EQ(claimers(), 1u);
}

TEST(SensorProxyDeviceOrientation, DeviceOrientationIsUnknownWithoutASource) {
    ScopedService<DeviceOrientation> none(DeviceOrientation::slot(), nullptr);
    EXPECT_EQ(DeviceOrientation::current(), 0);
}

}  // namespace
