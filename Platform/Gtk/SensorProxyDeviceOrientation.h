#pragma once
// The device's orientation from the accelerometer of iio-sensor-proxy (net.hadess.SensorProxy)
// on the system bus, or on the bus whose address is given (for tests). While the service is
// there and has an accelerometer, the source claims it and follows its AccelerometerOrientation;
// it claims again whenever the service (re)appears or gains an accelerometer, and releases the
// claim when it is destroyed. "normal" is portrait (1), "bottom-up" upside down (2), "right-up"
// (the right edge up) landscape left (3) and "left-up" landscape right (4); "undefined", no
// accelerometer, no service and no bus are unknown (0).
//
// Threads: made and destroyed on the main thread, whose GLib context receives the bus's replies
// and signals; orientation() may be read from any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UI/DeviceOrientation.h"

namespace Platform {

class SensorProxyDeviceOrientation : public DeviceOrientation {
  public:
    /// Never null: a bus that cannot be reached makes a source that stays unknown.
    static std::shared_ptr<SensorProxyDeviceOrientation> make(
        const std::optional<std::string>& busAddress = {});
    ~SensorProxyDeviceOrientation() override;
    SensorProxyDeviceOrientation(const SensorProxyDeviceOrientation&) = delete;
    SensorProxyDeviceOrientation& operator=(const SensorProxyDeviceOrientation&) = delete;

    long orientation() const override;

    /// The platform's number for one of the service's orientation texts.
    static long orientationForText(std::string_view text);

    struct State;  // the connection, the watch and the orientation, shared with the callbacks

  private:
    explicit SensorProxyDeviceOrientation(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace Platform
