/*
 * Parses a position from text and serves it through managers that answer in blocks queued with
 * dispatchMain. makeManager copies the position into a new manager and queues one authorisation
 * report; each startUpdatingLocation queues one delivery. The blocks hold a weak pointer and ask
 * for the delegate when they run, so nothing is called for a manager or delegate that has gone by
 * then.
 */
#include "Platform/Foundation/FixedLocationProvider.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"

namespace Platform {

namespace {

std::optional<double> parseNumber(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [at, ec] = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so at must reach end: "12.5x" stops
    // before the x and is refused, as is a leading space or plus sign. It also accepts "inf" and
    // "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc() || at != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double secondsSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

class FixedLocationManager : public LocationManager,
                             public std::enable_shared_from_this<FixedLocationManager> {
  public:
    explicit FixedLocationManager(const FixedLocationProvider& provider)
        : location_(provider.locationAt(0)) {}

    void reportStatusLater(AuthorizationStatus status) {
        dispatchMain([weak = weak_from_this(), status] {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto delegate = self->liveDelegate())
                delegate->locationManagerDidChangeAuthorizationStatus(*self, status);
        });
    }

    void startUpdatingLocation() override {
        started_ = true;
        // A run is identified by its number, so that the delivery of an earlier run (stopped
        // before its turn came) is dropped.
        const unsigned run = ++run_;
        dispatchMain([weak = weak_from_this(), run] {
            const auto self = weak.lock();
            // Start, stop and start again before the queue gets its turn leave run_ at 3: the
            // block of run 1 returns here and that of run 3 delivers, so one position arrives and
            // not two.
            if (!self || !self->started_ || self->run_ != run) return;
            self->deliver();
        });
    }

    void stopUpdatingLocation() override {
        started_ = false;
        ++run_;
    }
    void stopUpdatingHeading() override {}
    void setDistanceFilter(double) override {}
    void setDesiredAccuracy(double) override {}
    void requestAlwaysAuthorization() override {}
    void requestWhenInUseAuthorization() override {}

  private:
    void deliver() {
        Location location = location_;
        location.timestamp = secondsSince1970();
        // The new location is stored and the one before it handed back. That is empty at a
        // manager's first delivery, and it is kept across stops.
        const std::optional<Location> previous = std::exchange(last_, location);
        if (const auto delegate = liveDelegate())
            delegate->locationManagerDidUpdateToLocation(*this, location, previous);
    }

    Location location_;
    std::optional<Location> last_;
    bool started_ = false;
    unsigned run_ = 0;
};

}  // namespace

std::optional<FixedLocationProvider::Position> FixedLocationProvider::parse(
    const std::string& text) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        // At the last field comma is npos, and substr cuts the huge length at the end of the text.
        // "1,2," gives three fields, the last one empty and refused by parseNumber.
        fields.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
    const auto latitude = parseNumber(fields[0]);
    const auto longitude = parseNumber(fields[1]);
    if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180)
        return std::nullopt;
    Position position{*latitude, *longitude, std::nullopt};
    if (fields.size() == 3) {
        position.altitude = parseNumber(fields[2]);
        if (!position.altitude) return std::nullopt;
    }
    return position;
}

Location FixedLocationProvider::locationAt(double timestamp) const {
    Location location;
    location.coordinate = {position_.latitude, position_.longitude};
    location.horizontalAccuracy = 0;
    if (position_.altitude) {
        location.altitude = *position_.altitude;
        location.verticalAccuracy = 0;
    }
    location.timestamp = timestamp;
    return location;
}

std::shared_ptr<LocationManager> FixedLocationProvider::makeManager() {
    auto manager = std::make_shared<FixedLocationManager>(*this);
    // This cannot move into the constructor, where weak_from_this is still empty and the report
    // would be dropped.
    manager->reportStatusLater(authorizationStatus());
    return manager;
}

}  // namespace Platform
