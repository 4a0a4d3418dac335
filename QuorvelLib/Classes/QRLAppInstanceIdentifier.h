#pragma once
// The application-instance identifier: a random UUID made the first time it is asked for and kept
// in the settings store under "QRLUUID", so it stays the same for the life of the installation.
#include <string>

namespace Platform {
class UserDefaults;
}

/// The settings-store key that holds the identifier.
inline constexpr char QRLAppInstanceIdentifierKey[] = "QRLUUID";

/// The identifier kept in `defaults`; made, stored and written to disk at once when there is
/// none yet.
std::string uniqueAppInstanceIdentifier(Platform::UserDefaults& defaults);
/// The same with the application's settings store.
std::string uniqueAppInstanceIdentifier();
