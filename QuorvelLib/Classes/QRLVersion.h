#pragma once
// The framework's version: one place for the numbers the start-up banner and the device plugin
// both report.
#include <string>

inline constexpr int kQRLVersionMajor = 3;
inline constexpr int kQRLVersionMinor = 8;
inline constexpr int kQRLVersionPatch = 0;

/// The version as text, "3.8.0" (made with "%d.%d.%d"); any thread.
std::string QRLVersionText();
