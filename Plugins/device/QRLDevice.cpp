/*
 * Answers the page's one device action with a record that mixes fixed maker and platform names
 * with values read at call time. getDeviceInfo wraps what deviceProperties builds in an OK result,
 * and the identifier and version helpers only forward to free functions.
 */
#include "Plugins/device/QRLDevice.h"

#include "Platform/UI/Device.h"
#include "Plugins/device/ModelVersion.h"
#include "QuorvelLib/Classes/QRLAppInstanceIdentifier.h"
#include "QuorvelLib/Classes/QRLVersion.h"

const QRLPlugin::ActionTable& QRLDevice::actionTable() const {
    static const ActionTable kActions = {{"getDeviceInfo", action(&QRLDevice::getDeviceInfo)}};
    return kActions;
}

void QRLDevice::getDeviceInfo(const QRLInvokedUrlCommand& command) {
    answer(command, QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                         deviceProperties()));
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

// The leading :: is needed: inside the class the plain name finds this member, which hides the
// free function.
std::string QRLDevice::uniqueAppInstanceIdentifier(const Platform::Device&) {
    return ::uniqueAppInstanceIdentifier();
}

std::string QRLDevice::quorvelVersion() {
    return QRLVersionText();
}
