/*
 * Ties the choice of location source to GeoClue, so callers need not know it.
 */
#include "Platform/Gtk/DefaultLocationProvider.h"

#include "Platform/Gtk/GeoClueLocationProvider.h"

namespace Platform {

std::shared_ptr<LocationProvider> makeDefaultLocationProvider(const std::string& desktopId) {
    return GeoClueLocationProvider::make(desktopId);
}

}  // namespace Platform
