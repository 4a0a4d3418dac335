#pragma once
// A test double for the platform's location service. A test sets whether services are enabled
// and the authorisation status, and delivers positions, failures and status changes; every
// operation the managers receive is recorded, in order, as text ("start", "stop",
// "stopHeading", "distanceFilter 5", "desiredAccuracy best", "desiredAccuracy nearestTenMeters",
// "requestAlways", "requestWhenInUse"). Like every provider it reports the status to a new
// manager a turn after making it and delivers everything as main-queue tasks; a position or
// failure reaches only managers that are started when it is delivered and still are when its
// turn comes.
//
// Threads: main thread only (the test's thread, which runs a ManualMainQueue).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/LocationManager.h"

namespace Platform::Testing {

class ScriptedLocationManager;

class ScriptedLocationProvider : public LocationProvider,
                                 public std::enable_shared_from_this<ScriptedLocationProvider> {
  public:
    std::shared_ptr<LocationManager> makeManager() override;
    bool locationServicesEnabled() const override { return enabled_; }
    AuthorizationStatus authorizationStatus() const override { return status_; }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    /// Changes the status without telling anybody (the state before a manager is made).
    void setStatus(AuthorizationStatus status) { status_ = status; }
    /// Changes the status and reports it to every live manager, a turn later.
    void changeStatus(AuthorizationStatus status);

    /// A position for every started manager, a turn later.
    void deliver(const Location& location);
    /// A failure for every started manager, a turn later.
    void fail(const PlatformError& error);

    /// The operations the managers received so far, in order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    /// Managers still alive, and of those the started ones.
    std::size_t liveManagers() const;
    std::size_t startedManagers() const;

    /// A position at `latitude`, `longitude` with all other values set to plain numbers.
    static Location makeLocation(double latitude, double longitude, double timestamp = 1000.5);

  private:
    friend class ScriptedLocationManager;
    void record(std::string call) { calls_.push_back(std::move(call)); }
    std::vector<std::shared_ptr<ScriptedLocationManager>> managers() const;

    bool enabled_ = true;
    AuthorizationStatus status_ = kCLAuthorizationStatusAuthorizedWhenInUse;
    std::vector<std::string> calls_;
    std::vector<std::weak_ptr<ScriptedLocationManager>> managers_;
};

}  // namespace Platform::Testing
