// The GeoClue provider against a GeoClue service mocked on a private bus, through libgeoclue's
// real client: what the service sees (client properties, the order of calls) and what the
// delegate gets (positions, failures, status reports).
#include "Platform/Gtk/GeoClueLocationProvider.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Testing/LogCapture.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"
#include "support/PluginHarness.h"
#include "support/PrivateBus.h"
#include "support/TestBundle.h"

namespace {

using namespace Platform;
using testing_support::PrivateBus;

// The tests start a mock service on a private bus, build a provider on that bus's address, start a
// manager with a recording delegate and turn the GLib main queue until the expected events arrive.
// What happened is read from two sides: the delegate's lists, and the mock's log as boiled down by
// clientCalls. Commands to the mock travel on a connection of their own, `control`, apart from the
// provider's traffic. Where a test shows that something does not happen, it lets the loop turn for
// a fixed time before it looks.
constexpr const char* kDesktopId = "org.example.where";

// Each callback fills a typed list for values and `events` for order. The single text list is what
// lets a test check that a status came before a failure, which separate vectors cannot show.
struct RecordingDelegate : LocationManagerDelegate {
    void locationManagerDidUpdateToLocation(LocationManager&, const Location& newLocation,
                                            const std::optional<Location>& oldLocation) override {
        // Checked inside the callback, so each delivered position in each test also proves that it
        // came on the main thread.
        EXPECT_TRUE(Platform::isMainThread());
        fixes.push_back(newLocation);
        // Pushed together with `fixes`, so olds[i] is the position that was reported as the
        // previous one for fixes[i].
        olds.push_back(oldLocation);
        events.push_back("fix");
    }
    void locationManagerDidFailWithError(LocationManager&, const PlatformError& error) override {
        failures.push_back(error);
        events.push_back("failure " + std::to_string(error.code()));
    }
    void locationManagerDidChangeAuthorizationStatus(LocationManager&,
                                                     AuthorizationStatus status) override {
        statuses.push_back(status);
        events.push_back("status " + std::to_string(status));
    }
    std::vector<Location> fixes;
    std::vector<std::optional<Location>> olds;
    std::vector<PlatformError> failures;
    std::vector<AuthorizationStatus> statuses;
    std::vector<std::string> events;
};

// The mock's log lines that show what the client did, in order: "Start …", "Stop",
// "Set DistanceThreshold N", "DeleteClient".
std::vector<std::string> clientCalls(const std::string& log) {
    // Reads the whole log from its start on each call, so results accumulate over a test: compare
    // counts before and after a step to see what that step added.
    std::vector<std::string> calls;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        // The last line may lack a newline; it is then taken to the end of the log, and `at` moves
        // to the end so that the loop stops.
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        const std::size_t space = line.find(' ');
        // Without a space there is nothing after a time stamp, so the line cannot be a call.
        if (space == std::string::npos) continue;
        line = line.substr(space + 1);  // drop the mock's time stamp
        // The slash in "Start /" limits matches to starts that name a client's object path, and
        // "Stop" has to be the whole line. Start and DeleteClient lines keep their arguments,
        // which the tests compare.
        if (line.starts_with("Start /") || line == "Stop" || line.starts_with("DeleteClient")) {
            calls.push_back(line);
        } else if (line.find(".Client.DistanceThreshold ") != std::string::npos &&
                   line.starts_with("Set ")) {
            // Drops the long property name and keeps the value after the last space: a line ending
            // in ".Client.DistanceThreshold 10" becomes "Set DistanceThreshold 10". Sets of other
            // properties are left out, so the expected lists stay short.
            calls.push_back("Set DistanceThreshold " + line.substr(line.rfind(' ') + 1));
        }
    }
    return calls;
}

class GeoClueLocationProviderTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a bus.
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so this connection is released while the
        // bus still exists. It stays null in tests that never call the mock.
        if (control) g_object_unref(control);
    }

    // `parameters` is JSON text for the mock's template. A fatal assertion here leaves only this
    // helper, not the calling test, whose next wait then fails.
    void startService(const std::string& parameters = "{}") {
        ASSERT_TRUE(bus.startMock(PrivateBus::templateFolder() + "/geoclue2.py", parameters));
    }
    std::shared_ptr<GeoClueLocationProvider> makeProvider() {
        return GeoClueLocationProvider::make(kDesktopId, bus.address());
    }
    // A manager whose delegate is `delegate`, started with `filter` metres.
    std::shared_ptr<LocationManager> startedManager(GeoClueLocationProvider& provider,
                                                    const std::shared_ptr<RecordingDelegate>& d,
                                                    double filter = 10) {
        // The delegate is set before the start so that it hears the first status report, and
        // filter and accuracy so that the first run already uses them. The caller has to hold on
        // to the returned manager: letting it go stops and deletes the client.
        auto manager = provider.makeManager();
        manager->setDelegate(d);
        manager->setDistanceFilter(filter);
        manager->setDesiredAccuracy(kCLLocationAccuracyNearestTenMeters);
        manager->startUpdatingLocation();
        return manager;
    }
    // Turns the loop until `done`; checked every few milliseconds too, since what it waits for
    // (the mock's log) may change without waking our loop.
    bool runUntil(const std::function<bool()>& done, double seconds = 10) {
        // Time is counted in slices of 0.05 s, so ten seconds are about 200 rounds. A condition
        // met within a slice ends the wait early.
        for (double waited = 0; waited < seconds; waited += 0.05)
            if (queue->runUntil(done, 0.05)) return true;
        // One last look, for a change that came at the very end of the final slice.
        return done();
    }
    // Lets the loop turn for a while, for checks that something does not happen.
    void settle(double seconds = 0.5) {
        // The condition is never true, so this uses up the full time while deliveries still get
        // their chance to arrive.
        queue->runUntil([] { return false; }, seconds);
    }
    // Calls a method of the mock's control interface on the manager object.
    void callMock(const char* method, GVariant* parameters) {
        // Opened on first use and kept for the later calls of the same test.
        if (!control) {
            // The address leads to a bus daemon and not to a single peer, so the connection has to
            // authenticate as a client and register on the bus before it can call by service name.
            // Errors are not collected; a failure shows as a null pointer.
            control = g_dbus_connection_new_for_address_sync(
                bus.address().c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        ASSERT_NE(control, nullptr);
        GError* error = nullptr;
        // Blocks for up to 5000 ms without turning our main context, so signals caused by the call
        // stay queued until a test turns the loop. The call takes over the floating `parameters`,
        // so the caller has nothing to free.
        GVariant* reply = g_dbus_connection_call_sync(
            control, "org.freedesktop.GeoClue2", "/org/freedesktop/GeoClue2/Manager",
            "org.freedesktop.DBus.Mock", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        ASSERT_NE(reply, nullptr) << (error ? error->message : "");
        g_variant_unref(reply);
    }
    // Moves the mocked position: `fields` are (name, value) pairs of doubles.
    void move(const std::vector<std::pair<std::string, GVariant*>>& fields) {
        // Building the message consumes both the builder and the floating values from
        // g_variant_new_double, so neither needs freeing and a value can serve one move only.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [name, value] : fields)
            g_variant_builder_add(&builder, "{sv}", name.c_str(), value);
        callMock("Move", g_variant_new("(a{sv})", &builder));
    }

    // Members are built in this order and destroyed in reverse: installedQueue needs `queue` to
    // exist already, and the bus outlives the installed queue.
    PrivateBus bus;
    std::shared_ptr<GlibMainQueue> queue = std::make_shared<GlibMainQueue>();
    ScopedService<MainQueue> installedQueue{MainQueue::slot(), queue};
    GDBusConnection* control = nullptr;  // owned; the test's own line to the mock
};

TEST_F(GeoClueLocationProviderTest, EnabledFollowsTheServiceName) {
    // No bus at all: disabled, and a start fails as the network would, after a status report.
    {
        // Nothing listens at this path, yet make() still has to return a usable provider; the
        // trouble surfaces as a failure to the delegate and not here.
        auto provider = GeoClueLocationProvider::make(kDesktopId, "unix:path=/nonexistent/bus");
        EXPECT_FALSE(provider->locationServicesEnabled());
        auto delegate = std::make_shared<RecordingDelegate>();
        auto manager = startedManager(*provider, delegate);
        ASSERT_TRUE(runUntil([&] { return !delegate->failures.empty(); }));
        EXPECT_EQ(delegate->failures[0].code(), kCLErrorNetwork);
        EXPECT_EQ(delegate->failures[0].domain(), kCLErrorDomain);
        EXPECT_EQ(delegate->statuses.front(), kCLAuthorizationStatusNotDetermined);
    }
    // A bus without the service (nothing can activate it there): disabled until it appears.
    auto provider = makeProvider();
    EXPECT_FALSE(provider->locationServicesEnabled());
    startService();
    // The running provider learns of the new name through the loop, so this needs a wait, while
    // the fresh provider below has to know at once.
    EXPECT_TRUE(runUntil([&] { return provider->locationServicesEnabled(); }));
    // Probed at creation when the service is already there.
    EXPECT_TRUE(makeProvider()->locationServicesEnabled());
}

TEST_F(GeoClueLocationProviderTest, NoServiceIsAFailureThatDisablesAndReportsTheStatus) {
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate);
    ASSERT_TRUE(runUntil([&] { return !delegate->failures.empty(); }));
    EXPECT_EQ(delegate->failures[0].code(), kCLErrorNetwork);
    // The bus answers ServiceUnknown; its text is the failure's reason.
    ASSERT_TRUE(delegate->failures[0].localizedFailureReason());
    EXPECT_NE(delegate->failures[0].localizedFailureReason()->find("org.freedesktop.GeoClue2"),
              std::string::npos);
    // In order: the status at the start, the same status repeated although it has not changed,
    // then the failure, whose code 2 is the kCLErrorNetwork checked above.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 0", "status 0", "failure 2"}));
    EXPECT_FALSE(provider->locationServicesEnabled());
}

TEST_F(GeoClueLocationProviderTest, ClientIsSetUpBeforeEachStartAndARestartIsStopSetStart) {
    startService();
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate, 10);
    // Waiting for the first position makes sure that the first run is really under way before the
    // restarts.
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 1; }));
    EXPECT_EQ(delegate->statuses,
              (std::vector<AuthorizationStatus>{kCLAuthorizationStatusNotDetermined,
                                                kCLAuthorizationStatusAuthorizedWhenInUse}));
    EXPECT_EQ(provider->authorizationStatus(), kCLAuthorizationStatusAuthorizedWhenInUse);

    // The high-accuracy restart as the geolocation plugin does it.
    manager->stopUpdatingLocation();
    // This run is stopped again before the loop turns, so it must yield no position. The new
    // filter is set while it runs, but the log below shows 5 reaching the service only after the
    // next Stop.
    manager->startUpdatingLocation();
    manager->setDistanceFilter(5);
    manager->setDesiredAccuracy(kCLLocationAccuracyBest);
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 2; }));
    const std::string client = "/org/freedesktop/GeoClue2/Client/1";
    // All three runs use the same client, number 1, and both desired accuracies ask for the same
    // level, so the distance threshold is all that differs between the expected lines.
    const std::string started =
        "Start " + client + " DesktopId=" + kDesktopId + " RequestedAccuracyLevel=8 ";
    // Three runs, each a Set followed by its Start, with a Stop between them. A threshold sent
    // after its Start would swap two entries and fail here.
    EXPECT_EQ(
        clientCalls(bus.mockLog()),
        (std::vector<std::string>{
            "Set DistanceThreshold 10", started + "DistanceThreshold=10 TimeThreshold=0", "Stop",
            "Set DistanceThreshold 10", started + "DistanceThreshold=10 TimeThreshold=0", "Stop",
            "Set DistanceThreshold 5", started + "DistanceThreshold=5 TimeThreshold=0"}));
    settle(0.3);
    EXPECT_EQ(delegate->fixes.size(), 2u);  // the run in between was dropped
}

TEST_F(GeoClueLocationProviderTest, PositionsMapToThePlatformsValuesAndMarkers) {
    // Whole seconds and microseconds are sent apart and have to come out as one number: 1800000000
    // + 250000 / 1000000 = 1800000000.25.
    startService(R"({"Latitude": 52.3676, "Longitude": 4.9041, "Accuracy": 30.5,
                     "Speed": 1.25, "Heading": 90.0, "TimestampSeconds": 1800000000,
                     "TimestampMicroseconds": 250000})");
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 1; }));
    // A copy and not a reference, because `fixes` grows further down and may move its elements.
    const Location first = delegate->fixes[0];
    EXPECT_DOUBLE_EQ(first.coordinate.latitude, 52.3676);
    EXPECT_DOUBLE_EQ(first.coordinate.longitude, 4.9041);
    EXPECT_DOUBLE_EQ(first.horizontalAccuracy, 30.5);
    // Tested with isnan because NaN is not equal even to itself.
    EXPECT_TRUE(std::isnan(first.altitude));  // GeoClue's -DBL_MAX: not known
    EXPECT_EQ(first.verticalAccuracy, -1);
    EXPECT_EQ(first.speed, 1.25);
    EXPECT_EQ(first.course, 90.0);
    EXPECT_DOUBLE_EQ(first.timestamp, 1800000000.25);
    EXPECT_FALSE(delegate->olds[0]);

    // A move: the new fix comes with the previous one as where it came from.
    move({{"Latitude", g_variant_new_double(52.5)}, {"Altitude", g_variant_new_double(-2.5)}});
    // The altitude is negative here, which shows that a value below zero is a real altitude and is
    // not taken for a missing one.
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 2; }));
    EXPECT_EQ(delegate->fixes[1].coordinate.latitude, 52.5);
    EXPECT_EQ(delegate->fixes[1].altitude, -2.5);
    ASSERT_TRUE(delegate->olds[1]);
    EXPECT_EQ(delegate->olds[1]->coordinate.latitude, 52.3676);

    // Values that JSON cannot carry: a coordinate drops the fix, any other field becomes -1.
    Testing::LogCapture log;
    // Two moves but one new fix: if this one were delivered, fixes[2] would hold its NaN and not
    // the 1.0 of the move that follows.
    move({{"Latitude", g_variant_new_double(NAN)}});
    move({{"Latitude", g_variant_new_double(1.0)},
          {"Speed", g_variant_new_double(INFINITY)},
          {"Heading", g_variant_new_double(NAN)},
          {"Accuracy", g_variant_new_double(-INFINITY)},
          {"Altitude", g_variant_new_double(NAN)}});
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 3; }));
    EXPECT_TRUE(log.contains("dropped a position whose coordinate is not a number"));
    const Location& odd = delegate->fixes[2];
    EXPECT_EQ(odd.coordinate.latitude, 1.0);
    EXPECT_EQ(odd.speed, -1);
    EXPECT_EQ(odd.course, -1);
    EXPECT_EQ(odd.horizontalAccuracy, -1);
    // Differs from the first fix: an altitude the service marks as unknown stays NaN, while a NaN
    // sent as the altitude itself becomes -1.
    EXPECT_EQ(odd.altitude, -1);
    ASSERT_TRUE(delegate->olds[2]);
    EXPECT_EQ(delegate->olds[2]->coordinate.latitude, 52.5);  // the dropped one never counted
}

TEST_F(GeoClueLocationProviderTest, DenialMakesTheStatusDeniedAndFailsAStartedManager) {
    startService(R"({"AccessDenied": true})");
    auto provider = makeProvider();
    auto started = std::make_shared<RecordingDelegate>();
    auto waiting = std::make_shared<RecordingDelegate>();
    // Has a delegate but is never started, so it shows which reports go to managers that asked for
    // nothing.
    auto idle = provider->makeManager();
    idle->setDelegate(waiting);
    auto manager = startedManager(*provider, started);
    ASSERT_TRUE(runUntil([&] { return !started->failures.empty(); }));
    // Leaves time for surplus events, since the comparisons below want the exact lists.
    settle(0.2);
    // The denied status comes before the failure. The idle manager gets the same two statuses and
    // no failure, as it had no start that could fail.
    EXPECT_EQ(started->events, (std::vector<std::string>{"status 0", "status 2", "failure 1"}));
    EXPECT_EQ(waiting->events, (std::vector<std::string>{"status 0", "status 2"}));
    EXPECT_EQ(provider->authorizationStatus(), kCLAuthorizationStatusDenied);
    EXPECT_TRUE(provider->locationServicesEnabled());  // refused, not broken
}

TEST_F(GeoClueLocationProviderTest, ARequestStartsAndStopsAtOnceAndDeliversNoPosition) {
    struct Case {
        bool always;
        AuthorizationStatus granted;
    };
    // Both passes use the same mock with the same settings, so the different status granted comes
    // from which request was made.
    for (const Case& c : {Case{false, kCLAuthorizationStatusAuthorizedWhenInUse},
                          Case{true, kCLAuthorizationStatusAuthorizedAlways}}) {
        SCOPED_TRACE(c.always ? "always" : "when in use");
        // A bus for each pass, so the log and its count of calls start from nothing.
        PrivateBus privateBus;
        ASSERT_TRUE(privateBus.startMock(PrivateBus::templateFolder() + "/geoclue2.py"));
        auto provider = GeoClueLocationProvider::make(kDesktopId, privateBus.address());
        auto delegate = std::make_shared<RecordingDelegate>();
        auto manager = provider->makeManager();
        manager->setDelegate(delegate);
        c.always ? manager->requestAlwaysAuthorization() : manager->requestWhenInUseAuthorization();
        // Two reports: the status before the request, then the one granted.
        ASSERT_TRUE(runUntil([&] { return delegate->statuses.size() == 2; }));
        EXPECT_EQ(delegate->statuses.back(), c.granted);
        // The three calls are the threshold's Set, the Start and the Stop. The Stop can reach the
        // log after the status has been reported, hence the wait.
        EXPECT_TRUE(runUntil([&] { return clientCalls(privateBus.mockLog()).size() == 3; }));
        const auto calls = clientCalls(privateBus.mockLog());
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_TRUE(calls[1].starts_with("Start "));
        EXPECT_EQ(calls[2], "Stop");
        settle(0.2);
        EXPECT_TRUE(delegate->fixes.empty());
    }
}

TEST_F(GeoClueLocationProviderTest, NothingArrivesAfterStopEvenAFixOnItsWay) {
    // The mock sends one more fix while it handles each Stop.
    startService(R"({"FixOnStop": true})");
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 1; }));
    // Also one the service had sent before the stop and that is still queued for us.
    move({{"Latitude", g_variant_new_double(10.0)}});
    // The loop has not turned since the move, so its position can still be waiting when the
    // manager stops.
    manager->stopUpdatingLocation();
    // The space and newline around the word match a complete Stop line after its time stamp. Once
    // it is logged, the mock has received the Stop, and settle() gives late positions time to show
    // up.
    ASSERT_TRUE(runUntil([&] { return bus.mockLog().find(" Stop\n") != std::string::npos; }));
    settle();
    EXPECT_EQ(delegate->fixes.size(), 1u);
    EXPECT_TRUE(delegate->failures.empty());
}

TEST_F(GeoClueLocationProviderTest, ClientIsDeletedWhenTheManagerGoes) {
    startService();
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 1; }));
    // The provider stays alive, so the deletion is brought about by the manager's end alone.
    manager.reset();
    ASSERT_TRUE(runUntil([&] {
        return bus.mockLog().find("DeleteClient \"/org/freedesktop/GeoClue2/Client/1\"") !=
               std::string::npos;
    }));
    const auto calls = clientCalls(bus.mockLog());
    // The second entry from the end: the client is stopped first and deleted last.
    EXPECT_EQ(calls.end()[-2], "Stop");
    settle(0.2);
    EXPECT_EQ(delegate->fixes.size(), 1u);
}

TEST_F(GeoClueLocationProviderTest, ServiceKilledWhileRunningFailsAndDisables) {
    startService();
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 1; }));
    // Comes after the first position, so the service is lost in mid-run and not during the start.
    bus.killMock();
    ASSERT_TRUE(runUntil([&] { return !delegate->failures.empty(); }));
    EXPECT_EQ(delegate->failures[0].code(), kCLErrorNetwork);
    EXPECT_FALSE(provider->locationServicesEnabled());
    // The status is reported again, so a waiter hears that services are off.
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"status 0", "status 4", "fix", "status 4", "failure 2"}));

    // Back when the name returns; a new start makes a new client.
    startService();
    ASSERT_TRUE(runUntil([&] { return provider->locationServicesEnabled(); }));
    // The manager is the one from before the loss, so it is stopped and started again to ask for a
    // new run.
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    // The delegate is also the old one: one position from before the loss plus one from the new
    // client makes two.
    EXPECT_TRUE(runUntil([&] { return delegate->fixes.size() == 2; }));
}

TEST_F(GeoClueLocationProviderTest, DeliveriesWaitWhileTheMainQueueIsHeld) {
    startService();
    auto provider = makeProvider();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto manager = startedManager(*provider, delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->fixes.size() == 1; }));
    // As during a synchronous script evaluation: the GLib context turns, our tasks wait.
    queue->hold();
    move({{"Latitude", g_variant_new_double(3.0)}});
    // GLib counts in microseconds, so this is half a second. The context is turned directly and
    // without blocking, not through the queue's own runUntil, so only the hold keeps the position
    // back.
    const auto deadline = g_get_monotonic_time() + 500000;
    while (g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(delegate->fixes.size(), 1u);
    queue->release();
    // A held delivery is postponed and not lost.
    EXPECT_TRUE(runUntil([&] { return delegate->fixes.size() == 2; }));
}

TEST_F(GeoClueLocationProviderTest, TheGeolocationPluginRunsEndToEndOnIt) {
    // The plugin reports milliseconds: 1800000000 s and 500000 microseconds become 1800000000500
    // in the answer.
    startService(R"({"Latitude": 52.3676, "Longitude": 4.9041, "Accuracy": 12.0,
                     "TimestampSeconds": 1800000000, "TimestampMicroseconds": 500000})");
    testing_support::TestBundle bundle;
    QRLValue info = QRLValue::object();
    info["NSLocationWhenInUseUsageDescription"] = "To show where you are.";
    // Written before the harness below creates the plugin, since creation already leads to a
    // request for authorization.
    bundle.writeInfoPlist(info);
    // Also in place before the plugin exists, so LocationProvider::shared() gives the provider on
    // the private bus.
    ScopedService<LocationProvider> installed{LocationProvider::slot(), makeProvider()};
    testing_support::PluginHarness harness(QRLPluginFactory::shared().createPlugin("QRLLocation"),
                                           "Geolocation");
    auto& results = harness.delegate();
    // The creation report asks GeoClue (a start, stopped at once), then the plugin runs
    // the manager once and stops it at the first position: nothing is sent.
    ASSERT_TRUE(runUntil([&] {
        // Lets the creation report finish first, so getLocation starts from a settled status.
        return LocationProvider::shared()->authorizationStatus() ==
               kCLAuthorizationStatusAuthorizedWhenInUse;
    }));

    harness.start("getLocation", "one", QRLValue::array({true}));
    ASSERT_TRUE(runUntil([&] { return results.results().size() == 1; }));
    // A copy, since later answers are added to the same list.
    const auto answer = results.results()[0];
    EXPECT_EQ(answer.callbackId, "one");
    EXPECT_EQ(answer.status, static_cast<std::int32_t>(QRLResultStatus::OK));
    ASSERT_TRUE(answer.message && answer.message->is_object());
    EXPECT_EQ((*answer.message)["latitude"], 52.3676);
    EXPECT_EQ((*answer.message)["longitude"], 4.9041);
    EXPECT_EQ((*answer.message)["accuracy"], 12.0);
    EXPECT_EQ((*answer.message)["altitude"], 0.0);  // not known: NaN, which the record writes as 0
    EXPECT_EQ((*answer.message)["altitudeAccuracy"], -1.0);
    EXPECT_EQ((*answer.message)["heading"], -1.0);
    EXPECT_EQ((*answer.message)["velocity"], -1.0);
    EXPECT_EQ((*answer.message)["timestamp"], 1800000000500.0);
    // A single request is finished with its one answer, unlike the watch below.
    EXPECT_FALSE(answer.keepCallback);

    // A watch gets the next position and every move after it, its callback kept.
    harness.start("addWatch", "watching", QRLValue::array({"w1", true}));
    // Answers accumulate: the second is the watch's first position and the third is the move.
    ASSERT_TRUE(runUntil([&] { return results.results().size() == 2; }));
    move({{"Latitude", g_variant_new_double(52.4)}});
    ASSERT_TRUE(runUntil([&] { return results.results().size() == 3; }));
    const auto moved = results.results()[2];
    EXPECT_EQ(moved.callbackId, "watching");
    EXPECT_TRUE(moved.keepCallback);
    EXPECT_EQ((*moved.message)["latitude"], 52.4);

    // Clearing the last watch stops the client; later moves reach nobody.
    const auto before = clientCalls(bus.mockLog());
    // The log already holds Stops from the creation report and from getLocation, so the wait looks
    // for one more and not just for any.
    const auto stopsBefore = std::count(before.begin(), before.end(), "Stop");
    harness.start("clearWatch", "clear", QRLValue::array({"w1"}));
    ASSERT_TRUE(runUntil([&] {
        const auto calls = clientCalls(bus.mockLog());
        return std::count(calls.begin(), calls.end(), "Stop") > stopsBefore;
    }));
    // Sent once the Stop is in the log, so an answer to it would mean that the watch is still
    // alive.
    move({{"Latitude", g_variant_new_double(53.0)}});
    settle(0.3);
    // Still three, so clearWatch adds no answer of its own either.
    EXPECT_EQ(results.results().size(), 3u);
    for (const auto& call : clientCalls(bus.mockLog())) {
        if (!call.starts_with("Start ")) continue;
        // The spaces on both sides make the id match as a whole and not as part of a longer one.
        // It is checked on the plugin's runs too, not just on the one-shot authorization.
        EXPECT_NE(call.find(" DesktopId=org.example.where "), std::string::npos);
    }
}

}  // namespace
