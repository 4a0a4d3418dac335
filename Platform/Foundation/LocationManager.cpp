/*
 * Answers the static calls of LocationManager by forwarding them to the provider in the slot at
 * that moment, with a fixed answer when there is none. The local shared_ptr keeps that provider
 * alive until the call returns.
 */
#include "Platform/Foundation/LocationManager.h"

namespace Platform {

ServiceSlot<LocationProvider>& LocationProvider::slot() {
    static ServiceSlot<LocationProvider> provider;
    return provider;
}

std::shared_ptr<LocationManager> LocationManager::make() {
    const auto provider = LocationProvider::shared();
    return provider ? provider->makeManager() : nullptr;
}

bool LocationManager::locationServicesEnabled() {
    const auto provider = LocationProvider::shared();
    return provider && provider->locationServicesEnabled();
}

AuthorizationStatus LocationManager::authorizationStatus() {
    const auto provider = LocationProvider::shared();
    return provider ? provider->authorizationStatus() : kCLAuthorizationStatusNotDetermined;
}

}  // namespace Platform
