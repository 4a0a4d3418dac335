/*
 * Looks the identifier up in a settings store and creates it on a miss, all under one process-wide
 * lock whichever store is passed.
 */
#include "QuorvelLib/Classes/QRLAppInstanceIdentifier.h"

#include <mutex>

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UserDefaults.h"

std::string uniqueAppInstanceIdentifier(Platform::UserDefaults& defaults) {
    // Two first callers at once must not make two identifiers.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const auto stored = defaults.objectForKey(QRLAppInstanceIdentifierKey);
    // A stored value that is not a string counts as missing and is overwritten below with a new
    // identifier.
    if (stored && stored->is_string()) return stored->get<std::string>();
    const std::string identifier = Platform::UUID::UUIDWithRandomBytes().UUIDString();
    defaults.setObject(identifier, QRLAppInstanceIdentifierKey);
    defaults.synchronize();
    return identifier;
}

std::string uniqueAppInstanceIdentifier() {
    return uniqueAppInstanceIdentifier(*Platform::UserDefaults::standardUserDefaults());
}
