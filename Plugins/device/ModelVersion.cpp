/*
 * Answers the model query with the device object's machine text unchanged.
 */
#include "Plugins/device/ModelVersion.h"

#include "Platform/UI/Device.h"

std::string modelVersion(const Platform::Device& device) {
    return device.machine();
}
