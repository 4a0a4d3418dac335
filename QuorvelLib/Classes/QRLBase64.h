#pragma once
// Base64 for byte buffers crossing the bridge: RFC 4648 alphabet, "=" padding, no line breaks.
// Decoding skips every byte outside the alphabet and never fails.
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"

std::string qrl_base64EncodedString(const QRLData& data);
QRLData qrl_dataFromBase64String(std::string_view text);

inline std::string base64EncodedString(const QRLData& data) { return qrl_base64EncodedString(data); }
inline QRLData dataFromBase64String(std::string_view text) { return qrl_dataFromBase64String(text); }
