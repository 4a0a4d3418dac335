#include "Platform/Foundation/PhotoLibrary.h"

namespace Platform {

ServiceSlot<PhotoLibrary>& PhotoLibrary::slot() {
    static ServiceSlot<PhotoLibrary> library;
    return library;
}

}  // namespace Platform
