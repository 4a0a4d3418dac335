/*
 * Prints an error as one log line, leaving out its URL, reason and suggestion.
 */
#include "Platform/Foundation/PlatformError.h"

#include "Platform/Foundation/QRLFormat.h"

namespace Platform {

std::string PlatformError::description() const {
    return QRLFormat("Error Domain=%@ Code=%ld \"%@\"", domain_, code_, description_);
}

}  // namespace Platform
