#include "Platform/Gtk/DefaultLocationProvider.h"

namespace Platform {

// No system provider is wired in yet: location services stay disabled. The GeoClue provider
// replaces this body.
std::shared_ptr<LocationProvider> makeDefaultLocationProvider(const std::string&) {
    return nullptr;
}

}  // namespace Platform
