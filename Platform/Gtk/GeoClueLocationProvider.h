#pragma once
// Location services from GeoClue 2 on the system bus (or on a bus whose address is given, for
// tests). Services are enabled while the service's name is owned or can be activated: that is
// probed once, without starting the service, and then followed by a name watch. Each manager
// gets its own GeoClue client on the provider's own connection, identified by the application's
// desktop id, and deletes it when it goes.
//
// The authorisation status is not determined until GeoClue has answered a start or a request:
// a granted start makes it "when in use" ("always" once the application asked for that), a
// refused one "denied". When GeoClue cannot be reached or goes away, services are disabled
// until its name appears again; running managers are told with a network failure and every
// manager gets a status report, so code waiting for permission learns the news.
//
// Threads: main thread only, every call of provider and managers alike. D-Bus replies and
// signals arrive in the GLib default context (which also turns inside a synchronous script
// evaluation); they are handed on as Platform::MainQueue tasks, so delegates are called on the
// main queue's turns only.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/LocationManager.h"

namespace Platform {

class GeoClueLocationProvider : public LocationProvider,
                                public std::enable_shared_from_this<GeoClueLocationProvider> {
  public:
    /// `desktopId` is what GeoClue shows the user and keys its permissions on (the bundle
    /// identifier). Without `busAddress` the system bus is used (DBUS_SYSTEM_BUS_ADDRESS is
    /// honoured). Never null: a bus that cannot be reached makes a provider that is disabled.
    static std::shared_ptr<GeoClueLocationProvider> make(
        const std::string& desktopId, const std::optional<std::string>& busAddress = {});
    ~GeoClueLocationProvider() override;
    GeoClueLocationProvider(const GeoClueLocationProvider&) = delete;
    GeoClueLocationProvider& operator=(const GeoClueLocationProvider&) = delete;

    std::shared_ptr<LocationManager> makeManager() override;
    bool locationServicesEnabled() const override;
    AuthorizationStatus authorizationStatus() const override;

    struct State;  // the provider's GLib objects and status, shared with its managers

  private:
    explicit GeoClueLocationProvider(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace Platform
