#pragma once
// The location provider the program uses when no fixed position is given on the command line.
//
// Main thread only.
#include <memory>
#include <string>

#include "Platform/Foundation/LocationManager.h"

namespace Platform {

/// The system's location provider for the application `desktopId` (its bundle identifier), or
/// null when the system offers none (location services disabled).
std::shared_ptr<LocationProvider> makeDefaultLocationProvider(const std::string& desktopId);

}  // namespace Platform
