#pragma once
// The location provider the program uses when no fixed position is given on the command line.
//
// Main thread only.
#include <memory>
#include <string>

#include "Platform/Foundation/LocationManager.h"

namespace Platform {

/// The system's location provider for the application `desktopId` (its bundle identifier):
/// GeoClue 2 on the system bus. Where neither the bus nor the service can be reached it still
/// exists and reports location services disabled, until the service appears.
std::shared_ptr<LocationProvider> makeDefaultLocationProvider(const std::string& desktopId);

}  // namespace Platform
