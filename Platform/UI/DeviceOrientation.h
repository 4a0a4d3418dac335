#pragma once
// The device's physical orientation, as the platform numbers it, from one process-wide source.
// Without a source installed the orientation is unknown (0).
//
// Threads: the slot, current() and every source's orientation() may be used from any thread
// (the orientation plugin asks on the global queue).
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

enum UIDeviceOrientation : long {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,   // the home button on the right
    UIDeviceOrientationLandscapeRight = 4,  // the home button on the left
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

class DeviceOrientation {
  public:
    virtual ~DeviceOrientation() = default;

    /// The orientation now, 0–6.
    virtual long orientation() const = 0;

    static ServiceSlot<DeviceOrientation>& slot();
    /// The installed source's orientation; 0 without one.
    static long current();
};

}  // namespace Platform
