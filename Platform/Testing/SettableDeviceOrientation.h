#pragma once
// Test double of the device's orientation: whatever the test last set (unknown at first).
// Any thread.
#include <atomic>

#include "Platform/UI/DeviceOrientation.h"

namespace Platform::Testing {

class SettableDeviceOrientation : public DeviceOrientation {
  public:
    long orientation() const override { return orientation_.load(); }
    void set(long orientation) { orientation_.store(orientation); }

  private:
    std::atomic<long> orientation_{UIDeviceOrientationUnknown};
};

}  // namespace Platform::Testing
