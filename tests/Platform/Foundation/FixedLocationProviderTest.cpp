// The provider behind "--location": what it accepts, and that each start delivers the one
// position once, a turn later, and nothing after a stop.
#include "Platform/Foundation/FixedLocationProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Platform/Testing/ManualMainQueue.h"

namespace {

using Platform::FixedLocationProvider;

// Each text either parses to exactly the numbers listed or gives no value. The limits themselves
// are accepted: latitude 90 and -90 and longitude 180 and -180 pass, while 90.0001 and -180.5 do
// not. A space after the comma, a trailing comma and a fourth number each refuse the whole text.
TEST(FixedLocationProvider, ParsesTwoOrThreeFiniteNumbersWithinTheGlobe) {
    struct Case {
        const char* text;
        bool accepted;
        double latitude = 0, longitude = 0;
        std::optional<double> altitude = std::nullopt;
    };
    for (const Case& c :
         {Case{"52.3676,4.9041", true, 52.3676, 4.9041}, Case{"-90,180,-2.5", true, -90, 180, -2.5},
          Case{"90,-180,0", true, 90, -180, 0.0}, Case{"1e1,2", true, 10, 2},
          Case{"90.0001,0", false}, Case{"0,-180.5", false}, Case{"nan,0", false},
          Case{"0,inf", false}, Case{"1,2,nan", false}, Case{"1,2,3,4", false}, Case{"1, 2", false},
          Case{"1,2,", false}, Case{"a,b", false}, Case{"", false}, Case{"52.1", false}}) {
        SCOPED_TRACE(c.text);
        const auto position = FixedLocationProvider::parse(c.text);
        ASSERT_EQ(position.has_value(), c.accepted);
        // Refused texts have no position to compare; the assertion above has already checked that
        // this one was meant to be refused.
        if (!position) continue;
        EXPECT_EQ(position->latitude, c.latitude);
        EXPECT_EQ(position->longitude, c.longitude);
        EXPECT_EQ(position->altitude, c.altitude);
    }
}

// Keeps every callback in arrival order, so that fixes[i] and previous[i] come from the same call.
class Recorder : public Platform::LocationManagerDelegate {
  public:
    void locationManagerDidUpdateToLocation(Platform::LocationManager&,
                                            const Platform::Location& newLocation,
                                            const std::optional<Platform::Location>& old) override {
        fixes.push_back(newLocation);
        previous.push_back(old);
    }
    void locationManagerDidFailWithError(Platform::LocationManager&,
                                         const Platform::PlatformError&) override {
        ++failures;
    }
    void locationManagerDidChangeAuthorizationStatus(Platform::LocationManager&,
                                                     Platform::AuthorizationStatus s) override {
        statuses.push_back(s);
    }
    std::vector<Platform::Location> fixes;
    std::vector<std::optional<Platform::Location>> previous;
    std::vector<Platform::AuthorizationStatus> statuses;
    int failures = 0;
};

// Seconds since the Unix epoch on the system clock, the scale on which a fix's timestamp is
// compared.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Work for the main queue waits here until runUntilIdle, so the test can look at the recorder
// between a request and its delivery. An empty recorder before the run and a filled one after it
// show that the callback was queued and not made inside the call.
TEST(FixedLocationProvider, EachStartDeliversThePositionOnceATurnLater) {
    Platform::Testing::ScopedManualMainQueue queue;
    FixedLocationProvider provider({52.3676, 4.9041, -2.5});
    EXPECT_TRUE(provider.locationServicesEnabled());
    auto recorder = std::make_shared<Recorder>();
    auto manager = provider.makeManager();
    manager->setDelegate(recorder);
    // Setting the delegate also queues its first status callback; it must not arrive during
    // setDelegate itself.
    EXPECT_TRUE(recorder->statuses.empty());
    queue->runUntilIdle();
    EXPECT_EQ(recorder->statuses, std::vector<Platform::AuthorizationStatus>{
                                      Platform::kCLAuthorizationStatusAuthorizedWhenInUse});

    manager->requestWhenInUseAuthorization();  // asks nobody
    // Taken before the start, so that the timestamp can be held between this moment and the one
    // after delivery.
    const double before = now();
    manager->startUpdatingLocation();
    EXPECT_TRUE(recorder->fixes.empty());
    queue->runUntilIdle();
    ASSERT_EQ(recorder->fixes.size(), 1u);
    const auto fix = recorder->fixes[0];  // a copy: later fixes grow the vector
    EXPECT_EQ(fix.coordinate.latitude, 52.3676);
    EXPECT_EQ(fix.coordinate.longitude, 4.9041);
    EXPECT_EQ(fix.altitude, -2.5);
    EXPECT_EQ(fix.horizontalAccuracy, 0);
    EXPECT_EQ(fix.verticalAccuracy, 0);
    // A negative course or speed means that the value is not known, unlike the accuracies of 0
    // above, which mark an exact position.
    EXPECT_EQ(fix.course, -1);
    EXPECT_EQ(fix.speed, -1);
    EXPECT_GE(fix.timestamp, before);
    EXPECT_LE(fix.timestamp, now());
    EXPECT_FALSE(recorder->previous[0]);
    queue->runUntilIdle();
    EXPECT_EQ(recorder->fixes.size(), 1u);  // once per start

    // A stop drops the delivery already on its way; the next start delivers again.
    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    queue->runUntilIdle();
    EXPECT_EQ(recorder->fixes.size(), 1u);
    manager->startUpdatingLocation();
    queue->runUntilIdle();
    ASSERT_EQ(recorder->fixes.size(), 2u);
    // The stop in between does not forget the last fix: the second delivery passes the first one
    // as the old location. Both have the same coordinates, so the timestamp is what identifies it.
    ASSERT_TRUE(recorder->previous[1]);
    EXPECT_EQ(recorder->previous[1]->timestamp, fix.timestamp);

    // Nothing reaches a delegate after the manager is gone.
    manager->startUpdatingLocation();
    // Destroyed while a delivery is still queued, so running the queue must not reach the delegate
    // through it.
    manager.reset();
    queue->runUntilIdle();
    EXPECT_EQ(recorder->fixes.size(), 2u);
    EXPECT_EQ(recorder->failures, 0);
}

// A missing altitude becomes NaN with a vertical accuracy of -1, where a given one has accuracy 0.
// NaN never equals itself, so isnan is needed here. The argument of locationAt becomes the
// timestamp unchanged.
TEST(FixedLocationProvider, WithoutAltitudeTheAltitudeIsUnknown) {
    const auto fix = FixedLocationProvider({1, 2, std::nullopt}).locationAt(5);
    EXPECT_TRUE(std::isnan(fix.altitude));
    EXPECT_EQ(fix.verticalAccuracy, -1);
    EXPECT_EQ(fix.timestamp, 5);
}

}  // namespace
