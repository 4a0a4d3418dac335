#pragma once
// A location provider with one position given by whoever runs the program ("--location
// LAT,LON[,ALT]"): services are enabled and the application authorised when in use. Each start
// of a manager delivers the position once, a turn later, stamped with the time of delivery;
// then nothing arrives until the next start. Asking for permission does nothing: the person
// who gave the position has already consented.
//
// Threads: main thread only, like every provider (see LocationManager.h).
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/LocationManager.h"

namespace Platform {

class FixedLocationProvider : public LocationProvider {
  public:
    struct Position {
        double latitude = 0;
        double longitude = 0;
        std::optional<double> altitude;
    };

    /// "LAT,LON" or "LAT,LON,ALT" in decimal degrees and metres: latitude within ±90, longitude
    /// within ±180, every value finite. Absent for anything else.
    static std::optional<Position> parse(const std::string& text);

    explicit FixedLocationProvider(Position position) : position_(position) {}

    std::shared_ptr<LocationManager> makeManager() override;
    bool locationServicesEnabled() const override { return true; }
    AuthorizationStatus authorizationStatus() const override {
        return kCLAuthorizationStatusAuthorizedWhenInUse;
    }

    /// The position as delivered at `timestamp`: horizontal accuracy 0; with an altitude a
    /// vertical accuracy of 0, without one an unknown altitude; course and speed unknown.
    Location locationAt(double timestamp) const;

  private:
    Position position_;
};

}  // namespace Platform
