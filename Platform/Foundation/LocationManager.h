#pragma once
// The platform's location service: a process-wide provider (absent = location services
// disabled) that makes location managers and answers whether services are enabled and what the
// application's authorisation status is; a manager that delivers positions to a delegate while
// it is started.
//
// What every provider guarantees:
// - a new manager reports the authorisation status once, a turn after it was made;
// - every delegate call is a task on Platform::MainQueue, never a call from inside the
//   operation that caused it;
// - nothing reaches the delegate after stopUpdatingLocation() or after the manager is destroyed
//   (destroying a manager stops it);
// - an authorisation status change reaches every live manager.
//
// Threads: the provider slot may be read and installed from any thread; every other call, of
// provider and manager alike, is made on the main thread, and delegates are called there.
#include <memory>
#include <optional>

#include "Platform/Foundation/Location.h"
#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

/// Desired accuracies: the best the device can do, and within about ten metres.
inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLLocationAccuracyNearestTenMeters = 10;

/// The application's authorisation to use location services.
using AuthorizationStatus = int;
inline constexpr AuthorizationStatus kCLAuthorizationStatusNotDetermined = 0;
inline constexpr AuthorizationStatus kCLAuthorizationStatusRestricted = 1;
inline constexpr AuthorizationStatus kCLAuthorizationStatusDenied = 2;
inline constexpr AuthorizationStatus kCLAuthorizationStatusAuthorizedAlways = 3;
inline constexpr AuthorizationStatus kCLAuthorizationStatusAuthorizedWhenInUse = 4;

/// The domain and codes of a manager's failures.
inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";
/// No position for now; the manager keeps trying.
inline constexpr long kCLErrorLocationUnknown = 0;
/// The user (or the system) refused the application the position.
inline constexpr long kCLErrorDenied = 1;
/// The service that finds the position could not be reached.
inline constexpr long kCLErrorNetwork = 2;

class LocationManager;

class LocationManagerDelegate {
  public:
    virtual ~LocationManagerDelegate() = default;
    /// A new position; `oldLocation` is the one delivered before it by this manager, if any.
    virtual void locationManagerDidUpdateToLocation(LocationManager& manager,
                                                    const Location& newLocation,
                                                    const std::optional<Location>& oldLocation) = 0;
    virtual void locationManagerDidFailWithError(LocationManager& manager,
                                                 const PlatformError& error) = 0;
    virtual void locationManagerDidChangeAuthorizationStatus(LocationManager& manager,
                                                             AuthorizationStatus status) = 0;
};

class LocationManager {
  public:
    virtual ~LocationManager() = default;

    /// The delegate is held weakly: once it is gone, nothing is delivered.
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    /// Starts delivering positions (again, when already started, with the current settings).
    virtual void startUpdatingLocation() = 0;
    /// Stops delivering positions; nothing arrives after this returns.
    virtual void stopUpdatingLocation() = 0;
    /// Stops heading updates (none are ever started here; kept so callers can stop them).
    virtual void stopUpdatingHeading() = 0;
    /// Metres of movement before a new position is delivered; read at the next start.
    virtual void setDistanceFilter(double metres) = 0;
    /// kCLLocationAccuracyBest or kCLLocationAccuracyNearestTenMeters; read at the next start.
    virtual void setDesiredAccuracy(double accuracy) = 0;

    /// Ask the user for permission; the answer arrives later as a status change.
    virtual void requestAlwaysAuthorization() = 0;
    virtual void requestWhenInUseAuthorization() = 0;

    /// A manager of the installed provider, null when none is installed.
    static std::shared_ptr<LocationManager> make();
    /// The installed provider's answers; false and not determined without one.
    static bool locationServicesEnabled();
    static AuthorizationStatus authorizationStatus();

  protected:
    /// The delegate while it lives; every provider's manager delivers through it.
    std::shared_ptr<LocationManagerDelegate> liveDelegate() const { return delegate_.lock(); }

  private:
    std::weak_ptr<LocationManagerDelegate> delegate_;
};

class LocationProvider {
  public:
    virtual ~LocationProvider() = default;

    virtual std::shared_ptr<LocationManager> makeManager() = 0;
    virtual bool locationServicesEnabled() const = 0;
    virtual AuthorizationStatus authorizationStatus() const = 0;

    /// The slot of the process's provider (no default: without one, services are disabled).
    static ServiceSlot<LocationProvider>& slot();
    static std::shared_ptr<LocationProvider> shared() { return slot().get(); }
    static void install(std::shared_ptr<LocationProvider> provider) {
        slot().install(std::move(provider));
    }
};

}  // namespace Platform
