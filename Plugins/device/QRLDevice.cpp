#include "Plugins/device/QRLDevice.h"

#include "Platform/Foundation/QRLFormat.h"
#include "Platform/UI/Device.h"
#include "Plugins/device/ModelVersion.h"
#include "QuorvelLib/Classes/QRLAppInstanceIdentifier.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

const QRLPlugin::ActionTable& QRLDevice::actionTable() const {
    static const ActionTable kActions = {{"getDeviceInfo", action(&QRLDevice::getDeviceInfo)}};
    return kActions;
}

void QRLDevice::getDeviceInfo(const QRLInvokedUrlCommand& command) {
    const auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                             deviceProperties());
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}

QRLValue QRLDevice::deviceProperties() {
    const auto& device = Platform::Device::current();
    QRLValue record = QRLValue::object();
    record["manufacturer"] = "Apple";
    record["model"] = modelVersion(device);
    record["platform"] = "iOS";
    record["version"] = device.systemVersion();
    record["uuid"] = uniqueAppInstanceIdentifier(device);
    record["quorvel"] = quorvelVersion();
    return record;
}

std::string QRLDevice::uniqueAppInstanceIdentifier(const Platform::Device&) {
    return ::uniqueAppInstanceIdentifier();
}

std::string QRLDevice::quorvelVersion() {
    return QRLFormat("%d.%d.%d", 3, 8, 0);
}
