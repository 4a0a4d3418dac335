// The geolocation plugin over the scripted location provider, driven turn by turn: which
// commands start and stop the manager, who receives positions and errors, and what they say.
#include "Plugins/geolocation/QRLLocation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Foundation/LocationManager.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/ScriptedLocationProvider.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "support/PluginHarness.h"
#include "support/TestBundle.h"

namespace {

using Calls = std::vector<std::string>;
using Platform::Testing::ScriptedLocationProvider;
using testing_support::PluginHarness;
using testing_support::RecordedResult;

// Matched against the log as one exact line, since adjacent literals join into a single string.
// The fixture's own Info.plist defines one of the two keys, so a test that wants this warning has
// to write a plist without either.
constexpr const char* kNoUsageWarning =
    "[Warning] No NSLocationAlwaysUsageDescription or NSLocationWhenInUseUsageDescription key is "
    "defined in the Info.plist file.";

// Compared as a whole vector, so the order counts: a start first stops the manager, then starts
// it, then sets the filter and accuracy. A restart while running therefore looks the same as a
// start from idle.
const Calls kStartNormal = {"stop", "start", "distanceFilter 10",
                            "desiredAccuracy nearestTenMeters"};
// Differs from the normal start in both settings, so comparing the calls tells which mode was
// chosen as well as that a start happened.
const Calls kStartHigh = {"stop", "start", "distanceFilter 5", "desiredAccuracy best"};

// Time moves by hand here: work for the main queue waits until a test calls turn(), so a test can
// look at the state between a request and its effects. The plugin harness is a local of each test
// and is destroyed before the queue, provider and bundle below, which it relies on.
class QRLLocationTest : public testing::Test {
  protected:
    // Gives every test a usage description before a plugin exists. The permission test overwrites
    // this plist for each of its cases.
    QRLLocationTest() {
        QRLValue info = QRLValue::object();
        info["NSLocationWhenInUseUsageDescription"] = "To show where you are.";
        bundle.writeInfoPlist(info);
    }

    /// A plugin made the way the registry makes it, with its creation report still to come.
    std::unique_ptr<PluginHarness> makePlugin() {
        auto plugin = QRLPluginFactory::shared().createPlugin("QRLLocation");
        // This check is what makes the static_cast in location() valid. It does not stop the test,
        // so later failures may merely follow from this one.
        EXPECT_TRUE(std::dynamic_pointer_cast<QRLLocation>(plugin));
        return std::make_unique<PluginHarness>(plugin, "Geolocation");
    }
    /// A plugin whose creation report has run and whose manager has stopped again: idle.
    std::unique_ptr<PluginHarness> makeIdlePlugin() {
        auto harness = makePlugin();
        // The creation report must run before the reset. Left in the queue, it would run at the
        // test's first turn and mix its own start into the calls being checked.
        turn();
        location(*harness).onReset();
        // Drops the calls made by the creation report and the reset, so the next recorded call
        // comes from the test's own first request.
        provider->clearCalls();
        return harness;
    }
    // The reference is good only while the harness lives, so fetch it again for each use and not
    // after harness.reset().
    static QRLLocation& location(PluginHarness& harness) {
        return static_cast<QRLLocation&>(harness.plugin());
    }
    void turn() { queue->runUntilIdle(); }
    // Handing the fix to the provider is not enough: the plugin receives it in a later turn, so
    // the turn is run here too. Tests that need the fix still on its way call provider->deliver
    // themselves.
    void deliverFix(double latitude = 52.37, double longitude = 4.89) {
        provider->deliver(ScriptedLocationProvider::makeLocation(latitude, longitude));
        turn();
    }

    static QRLValue arguments(QRLValue first) { return QRLValue::array({std::move(first)}); }
    // The order is fixed by the command: the watch id first, then the high accuracy flag. One-shot
    // requests carry just the flag.
    static QRLValue watchArguments(const std::string& id, bool high) {
        return QRLValue::array({id, high});
    }

    Platform::Testing::ScopedManualMainQueue queue;
    std::shared_ptr<ScriptedLocationProvider> provider =
        std::make_shared<ScriptedLocationProvider>();
    // Puts the scripted provider in the service slot for the fixture's lifetime. It is declared
    // after provider because it is initialised from it, and members are built in declaration
    // order.
    Platform::ScopedService<Platform::LocationProvider> installed{
        Platform::LocationProvider::slot(), provider};
    testing_support::TestBundle bundle;
    Platform::Testing::LogCapture log;
};

// Compares the complete message object, so an extra or missing key fails as well as a wrong value.
// Pass keep as true for a watch, whose callback must survive the error, and false for a one-shot,
// which ends with it.
void expectPositionError(const RecordedResult& result, const std::string& callbackId, int code,
                         const std::string& message, bool keep) {
    SCOPED_TRACE(callbackId);
    EXPECT_EQ(result.callbackId, callbackId);
    EXPECT_EQ(result.status, static_cast<int>(QRLResultStatus::ERROR));
    // A failed ASSERT leaves this helper but not the calling test. It guards the dereference in
    // the next check.
    ASSERT_TRUE(result.message);
    EXPECT_EQ(*result.message, (QRLValue{{"code", code}, {"message", message}}));
    EXPECT_EQ(result.keepCallback, keep);
}

// The default latitude is the one deliverFix uses, so pass it only when the test delivers another.
// Latitude stands for the whole fix here; the full record has its own test.
void expectPosition(const RecordedResult& result, const std::string& callbackId, bool keep,
                    double latitude = 52.37) {
    SCOPED_TRACE(callbackId);
    EXPECT_EQ(result.callbackId, callbackId);
    EXPECT_EQ(result.status, static_cast<int>(QRLResultStatus::OK));
    ASSERT_TRUE(result.message && result.message->is_object());
    EXPECT_EQ((*result.message)["latitude"], latitude);
    EXPECT_EQ(result.keepCallback, keep);
}

// This answer has a code but no "message" key, which sets it apart from what expectPositionError
// accepts. An absent message also fails the comparison, so no separate check is needed before it.
void expectNoPositionYet(const RecordedResult& result, const std::string& callbackId) {
    EXPECT_EQ(result.callbackId, callbackId);
    EXPECT_EQ(result.status, static_cast<int>(QRLResultStatus::ERROR));
    EXPECT_EQ(result.message, (QRLValue{{"code", 2}}));
    EXPECT_FALSE(result.keepCallback);
}

TEST_F(QRLLocationTest, CreationReportStartsTheManagerAndTheFirstFixStopsItWithNothingSent) {
    auto harness = makePlugin();
    EXPECT_TRUE(provider->calls().empty());  // the report comes a turn later
    turn();
    EXPECT_EQ(provider->calls(), kStartNormal);
    EXPECT_TRUE(location(*harness).locationStarted());
    provider->clearCalls();
    deliverFix();
    // With no watch registered there is no reason to go on, so a single fix ends the run that the
    // creation report began.
    EXPECT_EQ(provider->calls(), Calls{"stop"});
    EXPECT_FALSE(location(*harness).locationStarted());
    EXPECT_TRUE(harness->delegate().results().empty());
}

TEST_F(QRLLocationTest, OneShotWaitsForTheFixAndASecondAtTheSameAccuracyGetsTheLastPosition) {
    auto harness = makeIdlePlugin();
    harness->start("getLocation", "first", arguments(false));
    EXPECT_EQ(provider->calls(), kStartNormal);
    // The manager runs at this accuracy now, so the second is answered from the last position,
    // of which there is none yet.
    harness->start("getLocation", "second", arguments(false));
    // One result, not two: "first" is still waiting for its fix although it was asked earlier. The
    // count is asserted before indexing so that a missing answer cannot read past the end.
    ASSERT_EQ(harness->delegate().results().size(), 1u);
    expectNoPositionYet(harness->delegate().results()[0], "second");

    provider->clearCalls();
    deliverFix();
    const auto results = harness->delegate().results();
    ASSERT_EQ(results.size(), 2u);
    expectPosition(results[1], "first", false);
    EXPECT_EQ(provider->calls(), Calls{"stop"});  // no watch: stopped again

    // Once running, a request at the same accuracy answers at once from the stored position.
    harness->start("addWatch", "watch", watchArguments("w", false));
    harness->start("getLocation", "third", arguments(false));
    // Two earlier answers plus "third" make three. Had the new watch been sent the stored position
    // on registering, there would be four; a watch waits for the next fix, while a one-shot takes
    // the stored one.
    ASSERT_EQ(harness->delegate().results().size(), 3u);
    expectPosition(harness->delegate().lastResult(), "third", false);
}

TEST_F(QRLLocationTest, PositionRecordHasEightKeysInOrderWithTheTimestampInMilliseconds) {
    auto harness = makeIdlePlugin();
    harness->start("getLocation", "one", arguments(true));
    auto fix = ScriptedLocationProvider::makeLocation(-33.5, 151.25, 1700000000.123456);
    // Delivered directly because deliverFix has no way to set a timestamp, and the conversion from
    // seconds to milliseconds is under test.
    provider->deliver(fix);
    turn();
    const auto result = harness->delegate().lastResult();
    ASSERT_TRUE(result.message);
    // Compares the serialised text, which pins key order and number formatting together with the
    // values. Altitude, the accuracies, heading and velocity are the ones makeLocation fills in.
    EXPECT_EQ(result.message->dump(), QRLValue({{"latitude", -33.5},
                                                {"longitude", 151.25},
                                                {"altitude", 12.5},
                                                {"accuracy", 30.0},
                                                {"altitudeAccuracy", 8.0},
                                                {"heading", 90.0},
                                                {"velocity", 1.5},
                                                {"timestamp", 1700000000.123456 * 1000.0}})
                                          .dump());
    // Multiplying by 1000 in floating point may miss the decimal literal by a last digit, so this
    // check allows a few units of rounding where exact equality could fail.
    EXPECT_DOUBLE_EQ((*result.message)["timestamp"].get<double>(), 1700000000123.456);
}

TEST_F(QRLLocationTest, PositionRecordWritesValuesJsonCannotHoldAsTheUnknownMarkers) {
    // Built by hand, with vertical accuracy left at its default, because the aim is values that a
    // delivered fix would not normally hold. JSON has no NaN or infinity, so each needs a finite
    // substitute.
    Platform::Location fix;  // altitude NaN
    fix.coordinate = {1, 2};
    fix.horizontalAccuracy = 0;
    fix.course = INFINITY;
    fix.speed = NAN;
    fix.timestamp = 2;
    const auto record = QRLLocation::positionRecord(fix);
    // Altitude falls back to 0, whereas accuracy, heading and velocity fall back to -1, a value
    // those readings cannot really have.
    EXPECT_EQ(record["altitude"], 0.0);
    EXPECT_EQ(record["altitudeAccuracy"], -1.0);
    EXPECT_EQ(record["heading"], -1.0);
    EXPECT_EQ(record["velocity"], -1.0);
    // Two seconds become 2000 milliseconds; an ordinary value in the same record is still
    // converted.
    EXPECT_EQ(record["timestamp"], 2000.0);
    EXPECT_NO_THROW((void)record.dump());
}

TEST_F(QRLLocationTest, HighAccuracyRestartsTheRunningManagerAndWatchesShareItsPositions) {
    auto harness = makeIdlePlugin();
    harness->start("addWatch", "watchA", watchArguments("a", false));
    harness->start("addWatch", "watchB", watchArguments("b", false));
    EXPECT_EQ(provider->calls(), kStartNormal);  // the second watch joins the running manager
    provider->clearCalls();
    harness->start("getLocation", "oneShot", arguments(true));
    // A differing accuracy is not answered from the last position: the manager is stopped and
    // started again at high accuracy, and the one-shot waits for the fix.
    EXPECT_EQ(provider->calls(), kStartHigh);
    EXPECT_TRUE(location(*harness).highAccuracyEnabled());
    provider->clearCalls();

    deliverFix();
    const auto results = harness->delegate().results();
    ASSERT_EQ(results.size(), 3u);
    // The waiting one-shot is answered before the watches, although both watches were registered
    // earlier.
    expectPosition(results[0], "oneShot", false);
    expectPosition(results[1], "watchA", true);  // watches in the order they were registered
    expectPosition(results[2], "watchB", true);
    EXPECT_TRUE(provider->calls().empty());  // watches keep it running
    EXPECT_TRUE(location(*harness).locationStarted());

    // Registering a watch again replaces its callback and keeps its place.
    harness->start("addWatch", "watchA2", watchArguments("a", true));
    // Latitude 10 tells this fix from the previous one, so a replayed old position would fail the
    // checks below.
    deliverFix(10);
    const auto later = harness->delegate().results();
    // Three earlier results plus one for each of the two watches. The one-shot has been used up,
    // and the replaced callback "watchA" gets nothing.
    ASSERT_EQ(later.size(), 5u);
    expectPosition(later[3], "watchA2", true, 10);
    expectPosition(later[4], "watchB", true, 10);
}

TEST_F(QRLLocationTest, ClearWatchStopsWithTheLastWatchEvenWhenAOneShotWaits) {
    auto harness = makeIdlePlugin();
    harness->start("addWatch", "watchA", watchArguments("a", false));
    harness->start("addWatch", "watchB", watchArguments("b", false));
    harness->start("getLocation", "oneShot", arguments(true));
    provider->clearCalls();

    // An unknown id is ignored, and removing "a" still leaves "b", so neither command may touch
    // the manager. Only the third one empties the list.
    harness->start("clearWatch", "c1", arguments("unknown"));
    harness->start("clearWatch", "c2", arguments("a"));
    EXPECT_TRUE(provider->calls().empty());
    harness->start("clearWatch", "c3", arguments("b"));
    EXPECT_EQ(provider->calls(), Calls{"stop"});
    EXPECT_FALSE(location(*harness).locationStarted());
    // A deliberate stop also drops the high accuracy flag that the one-shot had set. A stop caused
    // by a failure keeps it, as a later test shows.
    EXPECT_FALSE(location(*harness).highAccuracyEnabled());
    EXPECT_TRUE(harness->delegate().results().empty());  // clearWatch never answers
    ASSERT_TRUE(location(*harness).locationData()->locationCallbacks);
    // The waiting request is neither answered nor discarded by the stop; it stays in the list for
    // a later start.
    EXPECT_EQ(*location(*harness).locationData()->locationCallbacks, Calls{"oneShot"});

    provider->clearCalls();
    harness->start("stopLocation", "s", QRLValue::array());
    EXPECT_TRUE(provider->calls().empty());  // already stopped
}

TEST_F(QRLLocationTest, WatchArgumentsReadByTheToolkitRules) {
    auto harness = makeIdlePlugin();
    // A missing watch id is refused and registers nothing.
    harness->start("addWatch", "noId", QRLValue::array());
    const auto refused = harness->delegate().lastResult();
    EXPECT_EQ(refused.status, static_cast<int>(QRLResultStatus::ERROR));
    // The refusal is a plain string, not the object with a code and message that position errors
    // use.
    EXPECT_TRUE(refused.message && refused.message->is_string());
    EXPECT_TRUE(provider->calls().empty());
    // An odd accuracy flag counts as false.
    harness->start("addWatch", "odd", QRLValue::array({"w", "yes"}));
    EXPECT_EQ(provider->calls(), kStartNormal);
    EXPECT_FALSE(location(*harness).highAccuracyEnabled());
}

TEST_F(QRLLocationTest, ServicesOffAnswersOnlyTheRequestAndKeepsTheWatch) {
    // Must come before the plugin is made, since the creation report tries a start of its own and
    // would otherwise succeed.
    provider->setEnabled(false);
    auto harness = makePlugin();
    turn();  // the creation report finds services off: nothing waits, nothing is sent
    EXPECT_TRUE(harness->delegate().results().empty());

    harness->start("addWatch", "watch", watchArguments("w", false));
    harness->start("getLocation", "oneShot", arguments(false));
    auto results = harness->delegate().results();
    ASSERT_EQ(results.size(), 2u);
    expectPositionError(results[0], "watch", 1, "Location services are disabled.", true);
    expectPositionError(results[1], "oneShot", 1, "Location services are disabled.", false);
    EXPECT_TRUE(provider->calls().empty());

    // The watch stayed registered: once services are on, it gets the positions.
    provider->setEnabled(true);
    // Switching services on starts nothing in this test; this request does, and the watch then
    // shares its fix.
    harness->start("getLocation", "again", arguments(false));
    deliverFix();
    results = harness->delegate().results();
    // Two errors and two positions. The earlier "oneShot" ended with its error, so it gets no
    // position now.
    ASSERT_EQ(results.size(), 4u);
    expectPosition(results[2], "again", false);
    expectPosition(results[3], "watch", true);
}

// Each request made while permission is undecided asks again and then waits. When the status
// changes, the manager starts in the mode last requested and one fix serves all the waiters.
TEST_F(QRLLocationTest, PermissionRequestFollowsTheInfoPlistAndTheAnswerStartsTheManager) {
    struct Case {
        const char* name;
        bool always;
        bool whenInUse;
        Calls request;
    };
    // With both keys present the request for "always" wins. With neither, no permission request is
    // made at all, yet a later status change still starts the manager.
    for (const Case& c :
         {Case{"always", true, false, {"requestAlways"}},
          Case{"when in use", false, true, {"requestWhenInUse"}},
          Case{"both", true, true, {"requestAlways"}}, Case{"neither", false, false, {}}}) {
        SCOPED_TRACE(c.name);
        QRLValue info = QRLValue::object();
        if (c.always) info["NSLocationAlwaysUsageDescription"] = "Always.";
        if (c.whenInUse) info["NSLocationWhenInUseUsageDescription"] = "In use.";
        bundle.writeInfoPlist(info);
        provider->setStatus(Platform::kCLAuthorizationStatusNotDetermined);
        log.clear();
        auto harness = makePlugin();
        turn();
        provider->clearCalls();  // the creation report asked already; start afresh

        // Both wait for the answer and get the first position, in the order they were made.
        harness->start("getLocation", "first", arguments(true));
        harness->start("getLocation", "second", arguments(true));
        // Two one-shots mean the expected request appears twice. For "neither" both halves are
        // empty and no call is expected.
        Calls asked = c.request;
        asked.insert(asked.end(), c.request.begin(), c.request.end());
        EXPECT_EQ(provider->calls(), asked);
        // Three warnings come from the creation report and the two requests, as the log was
        // cleared before the plugin was made but not after its report.
        EXPECT_EQ(log.count(kNoUsageWarning), c.request.empty() ? 3u : 0u);
        EXPECT_FALSE(location(*harness).locationStarted());
        // The flag is set on asking, before anything runs. This is how the start after the answer
        // knows to use high accuracy.
        EXPECT_TRUE(location(*harness).highAccuracyEnabled());
        provider->clearCalls();

        // Unlike setStatus, which only sets the stage, this also notifies the plugin, and the
        // notice arrives in the next turn.
        provider->changeStatus(Platform::kCLAuthorizationStatusAuthorizedWhenInUse);
        turn();
        EXPECT_EQ(provider->calls(), kStartHigh);
        deliverFix();
        const auto results = harness->delegate().results();
        ASSERT_EQ(results.size(), 2u);
        expectPosition(results[0], "first", false);
        expectPosition(results[1], "second", false);
    }
}

TEST_F(QRLLocationTest, RefusedStartsReachEveryWaiterAndEveryWatch) {
    struct Case {
        const char* name;
        Platform::AuthorizationStatus status;
        bool enabled;
        std::string message;
    };
    // The third case is authorised but services went off during the wait, so the start itself is
    // refused. Its wording differs from the "disabled" message a request gets when services are
    // off from the beginning.
    for (const Case& c :
         {Case{"restricted", Platform::kCLAuthorizationStatusRestricted, true,
               "Application's use of location services is restricted."},
          Case{"denied", Platform::kCLAuthorizationStatusDenied, true, ""},
          Case{"switched off meanwhile", Platform::kCLAuthorizationStatusAuthorizedAlways, false,
               "Location services are not enabled."}}) {
        SCOPED_TRACE(c.name);
        provider->setEnabled(true);
        // Permission must be undecided when the requests are made; otherwise they would start or
        // be refused at once and there would be nobody waiting.
        provider->setStatus(Platform::kCLAuthorizationStatusNotDetermined);
        auto harness = makePlugin();
        turn();
        // Both wait for permission; the answer then refuses the start.
        harness->start("addWatch", "watch", watchArguments("w", false));
        harness->start("getLocation", "oneShot", arguments(false));
        provider->setEnabled(c.enabled);
        provider->changeStatus(c.status);
        turn();
        const auto results = harness->delegate().results();
        ASSERT_EQ(results.size(), 2u);
        // The watch was registered first, yet the one-shot is answered first, the same order as
        // for positions.
        expectPositionError(results[0], "oneShot", 1, c.message, false);
        expectPositionError(results[1], "watch", 1, c.message, true);
        EXPECT_FALSE(location(*harness).locationStarted());
        // The one-shot is done; the watch stays.
        EXPECT_TRUE(location(*harness).locationData()->locationCallbacks->empty());
        EXPECT_EQ(location(*harness).locationData()->watchCallbacks->size(), 1u);
    }
}

// A failure is sent to the waiting one-shot and to the watch alike. Denied is reported as code 1,
// unknown location and network as 2, and of these three only the unknown location leaves the
// manager running.
TEST_F(QRLLocationTest, ManagerFailuresReportTheirCodeAndStopUnlessThePositionIsOnlyUnknown) {
    struct Case {
        long platformCode;
        std::optional<std::string> reason;
        int code;
        bool keepsRunning;
        std::string logLine;
    };
    // The reason goes only to the log, where an absent one is written as "(null)". The page gets
    // the description, "It failed.", in each case.
    for (const Case& c : {Case{Platform::kCLErrorLocationUnknown, std::nullopt, 2, true,
                               "locationManager::didFailWithError (null)"},
                          Case{Platform::kCLErrorDenied, "the user said no", 1, false,
                               "locationManager::didFailWithError the user said no"},
                          Case{Platform::kCLErrorNetwork, "no service", 2, false,
                               "locationManager::didFailWithError no service"}}) {
        SCOPED_TRACE(c.platformCode);
        log.clear();
        auto harness = makeIdlePlugin();
        harness->start("addWatch", "watch", watchArguments("w", true));
        // The watch had started at high accuracy, so this differing request restarts the manager
        // and clears the flag, which is why it is expected to be false after the failure.
        harness->start("getLocation", "oneShot", arguments(false));  // restarts at normal
        provider->clearCalls();
        provider->fail(Platform::PlatformError(Platform::kCLErrorDomain, c.platformCode,
                                               "It failed.", std::nullopt, c.reason));
        turn();
        EXPECT_EQ(log.count(c.logLine), 1u);
        const auto results = harness->delegate().results();
        ASSERT_EQ(results.size(), 2u);
        expectPositionError(results[0], "oneShot", c.code, "It failed.", false);
        expectPositionError(results[1], "watch", c.code, "It failed.", true);
        EXPECT_EQ(location(*harness).locationStarted(), c.keepsRunning);
        EXPECT_EQ(provider->calls(), c.keepsRunning ? Calls{} : Calls{"stop"});
        EXPECT_FALSE(location(*harness).highAccuracyEnabled());  // the flag is kept as it was
        // Counts managers across the provider. Each round's harness is destroyed at the end of its
        // round, so earlier cases add nothing here.
        EXPECT_EQ(provider->startedManagers(), c.keepsRunning ? 1u : 0u);
    }
}

TEST_F(QRLLocationTest, HighAccuracyFlagSurvivesAFailureThatStops) {
    auto harness = makeIdlePlugin();
    harness->start("addWatch", "watch", watchArguments("w", true));
    // A network failure is used because it stops the manager; an unknown location would leave it
    // running and there would be no restart to observe.
    provider->fail(
        Platform::PlatformError(Platform::kCLErrorDomain, Platform::kCLErrorNetwork, "Gone."));
    turn();
    EXPECT_FALSE(location(*harness).locationStarted());
    // The kept flag decides the restart below: with it lost, the status change would produce the
    // normal start calls.
    EXPECT_TRUE(location(*harness).highAccuracyEnabled());
    // A status change restarts in the mode that was running.
    provider->clearCalls();
    provider->changeStatus(Platform::kCLAuthorizationStatusAuthorizedWhenInUse);
    turn();
    EXPECT_EQ(provider->calls(), kStartHigh);
}

TEST_F(QRLLocationTest, ResetStopsButKeepsWaitersAndWatchesForTheNextStart) {
    auto harness = makeIdlePlugin();
    harness->start("addWatch", "watch", watchArguments("w", false));
    harness->start("getLocation", "oneShot", arguments(true));
    provider->clearCalls();
    location(*harness).onReset();
    // A reset also stops heading updates, a call that stopping through clearWatch does not make.
    EXPECT_EQ(provider->calls(), (Calls{"stop", "stopHeading"}));
    EXPECT_FALSE(location(*harness).locationStarted());
    deliverFix();  // the stopped manager delivers nothing
    EXPECT_TRUE(harness->delegate().results().empty());

    harness->start("getLocation", "next", arguments(false));
    deliverFix();
    const auto results = harness->delegate().results();
    // One fix answers the old waiter, the new one and the watch. "oneShot" comes before "next"
    // because waiters are served in the order they asked, across the reset.
    ASSERT_EQ(results.size(), 3u);
    expectPosition(results[0], "oneShot", false);
    expectPosition(results[1], "next", false);
    expectPosition(results[2], "watch", true);
}

TEST_F(QRLLocationTest, NothingArrivesAfterThePluginIsGone) {
    auto harness = makeIdlePlugin();
    // Shares ownership of the delegate so its results can still be read once the harness is gone.
    auto delegate = harness->sharedDelegate();
    harness->start("addWatch", "watch", watchArguments("w", false));
    provider->deliver(ScriptedLocationProvider::makeLocation(1, 2));  // on its way
    provider->changeStatus(Platform::kCLAuthorizationStatusDenied);
    // Destroys the plugin while a fix and a status change are still queued, so the turn below runs
    // with their receiver already gone.
    harness.reset();
    // The manager goes with the plugin; one that outlived it could still call back into a
    // destroyed object.
    EXPECT_EQ(provider->liveManagers(), 0u);
    turn();
    EXPECT_TRUE(delegate->results().empty());
}

}  // namespace
