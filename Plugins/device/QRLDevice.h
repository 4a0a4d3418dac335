#pragma once
// The device plugin: tells the page who made the device, its model, the platform and its
// version, the installation's unique identifier and the framework's version.
#include <string>

#include "Platform/Foundation/QRLValue.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace Platform {
class Device;
}

class QRLDevice : public QRLPlugin {
  public:
    std::string className() const override { return "QRLDevice"; }
    const ActionTable& actionTable() const override;

    /// OK with the device record, callback not kept.
    void getDeviceInfo(const QRLInvokedUrlCommand& command);

    /// {"manufacturer", "model", "platform", "version", "uuid", "quorvel"}, in that order. Web
    /// content relies on "Apple" and "iOS" as the maker and platform.
    QRLValue deviceProperties();
    /// The application-instance identifier kept under "QRLUUID" (made and stored on first use);
    /// the device is not used.
    std::string uniqueAppInstanceIdentifier(const Platform::Device& device);
    /// The framework version text, "3.8.0".
    static std::string quorvelVersion();
};
