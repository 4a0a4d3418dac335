#pragma once
// The device extension that supplies the hardware model code. This platform has no model code of
// its own ("hw.machine" on the phone); the kernel's machine type stands in ("x86_64", "aarch64").
#include <string>

namespace Platform {
class Device;
}

std::string modelVersion(const Platform::Device& device);
