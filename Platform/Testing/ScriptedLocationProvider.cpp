/*
 * Makes location managers whose events come from the test and whose received operations are
 * written to the provider's call list. An event goes from the provider to each live manager, which
 * queues a main-queue task, and that task calls the delegate; nothing is heard until the queue
 * runs. Provider and managers hold each other weakly, so neither keeps the other alive.
 */
#include "Platform/Testing/ScriptedLocationProvider.h"

#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/QRLFormat.h"

namespace Platform::Testing {

class ScriptedLocationManager : public LocationManager,
                                public std::enable_shared_from_this<ScriptedLocationManager> {
  public:
    explicit ScriptedLocationManager(std::weak_ptr<ScriptedLocationProvider> provider)
        : provider_(std::move(provider)) {}

    void startUpdatingLocation() override {
        record("start");
        started_ = true;
        // Each start and stop begins a new run, and queued events remember theirs. Start (run 1),
        // deliver, stop (2), start (3): the queued position carries 1, so it is dropped although
        // the manager is started again.
        ++run_;
    }
    void stopUpdatingLocation() override {
        record("stop");
        started_ = false;
        ++run_;
    }
    void stopUpdatingHeading() override { record("stopHeading"); }
    void setDistanceFilter(double metres) override {
        record(QRLFormat("distanceFilter %@", metres));
    }
    void setDesiredAccuracy(double accuracy) override {
        // The comparison is exact: a value merely close to a constant is recorded as a number.
        if (accuracy == kCLLocationAccuracyBest)
            record("desiredAccuracy best");
        else if (accuracy == kCLLocationAccuracyNearestTenMeters)
            record("desiredAccuracy nearestTenMeters");
        else
            record(QRLFormat("desiredAccuracy %@", accuracy));
    }
    void requestAlwaysAuthorization() override { record("requestAlways"); }
    void requestWhenInUseAuthorization() override { record("requestWhenInUse"); }

    bool started() const { return started_; }

    // Unlike positions and failures, a status also reaches a manager that is not started.
    void reportStatusLater(AuthorizationStatus status) {
        dispatchMain([weak = weak_from_this(), status] {
            const auto self = weak.lock();
            if (!self) return;
            // The delegate is looked up when the task runs, so one set after makeManager returns
            // still hears the first status.
            if (const auto delegate = self->liveDelegate())
                delegate->locationManagerDidChangeAuthorizationStatus(*self, status);
        });
    }

    void deliverLater(const Location& location) {
        // Nothing is queued for a stopped manager, so starting it afterwards does not bring this
        // position.
        if (!started_) return;
        dispatchMain([weak = weak_from_this(), run = run_, location] {
            const auto self = weak.lock();
            if (!self || !self->started_ || self->run_ != run) return;
            // The position is remembered even without a delegate and survives a stop. Delivering A
            // and then B reports A with no previous position, then B with A.
            const std::optional<Location> previous = std::exchange(self->last_, location);
            if (const auto delegate = self->liveDelegate())
                delegate->locationManagerDidUpdateToLocation(*self, location, previous);
        });
    }

    void failLater(const PlatformError& error) {
        if (!started_) return;
        dispatchMain([weak = weak_from_this(), run = run_, error] {
            const auto self = weak.lock();
            if (!self || !self->started_ || self->run_ != run) return;
            if (const auto delegate = self->liveDelegate())
                delegate->locationManagerDidFailWithError(*self, error);
        });
    }

  private:
    void record(std::string call) {
        // A manager that outlives its provider keeps working, but its operations are no longer
        // recorded.
        if (const auto provider = provider_.lock()) provider->record(std::move(call));
    }

    std::weak_ptr<ScriptedLocationProvider> provider_;
    std::optional<Location> last_;
    bool started_ = false;
    unsigned run_ = 0;
};

std::shared_ptr<LocationManager> ScriptedLocationProvider::makeManager() {
    // The provider must be owned by a shared_ptr; otherwise this weak pointer is empty and no
    // operation is recorded.
    auto manager = std::make_shared<ScriptedLocationManager>(weak_from_this());
    std::erase_if(managers_, [](const auto& weak) { return weak.expired(); });
    managers_.push_back(manager);
    // The status is copied now, so a setStatus before the task's turn does not change this first
    // report.
    manager->reportStatusLater(status_);
    return manager;
}

// Expired entries are skipped here and removed only in makeManager. The strong pointers keep the
// managers alive while the caller loops over them.
std::vector<std::shared_ptr<ScriptedLocationManager>> ScriptedLocationProvider::managers() const {
    std::vector<std::shared_ptr<ScriptedLocationManager>> live;
    for (const auto& weak : managers_)
        if (auto manager = weak.lock()) live.push_back(std::move(manager));
    return live;
}

void ScriptedLocationProvider::changeStatus(AuthorizationStatus status) {
    status_ = status;
    for (const auto& manager : managers()) manager->reportStatusLater(status);
}

void ScriptedLocationProvider::deliver(const Location& location) {
    for (const auto& manager : managers()) manager->deliverLater(location);
}

void ScriptedLocationProvider::fail(const PlatformError& error) {
    for (const auto& manager : managers()) manager->failLater(error);
}

std::size_t ScriptedLocationProvider::liveManagers() const {
    return managers().size();
}

std::size_t ScriptedLocationProvider::startedManagers() const {
    const auto live = managers();
    return static_cast<std::size_t>(
        std::count_if(live.begin(), live.end(), [](const auto& m) { return m->started(); }));
}

Location ScriptedLocationProvider::makeLocation(double latitude, double longitude,
                                                double timestamp) {
    Location location;
    location.coordinate = {latitude, longitude};
    location.altitude = 12.5;
    location.horizontalAccuracy = 30;
    location.verticalAccuracy = 8;
    location.course = 90;
    location.speed = 1.5;
    location.timestamp = timestamp;
    return location;
}

}  // namespace Platform::Testing
