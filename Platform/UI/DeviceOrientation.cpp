/*
 * Answers the current orientation from the one source in a process-wide slot, or unknown while it
 * is empty.
 */
#include "Platform/UI/DeviceOrientation.h"

namespace Platform {

ServiceSlot<DeviceOrientation>& DeviceOrientation::slot() {
    static ServiceSlot<DeviceOrientation> source;
    return source;
}

long DeviceOrientation::current() {
    const auto source = slot().get();
    return source ? source->orientation() : UIDeviceOrientationUnknown;
}

}  // namespace Platform
