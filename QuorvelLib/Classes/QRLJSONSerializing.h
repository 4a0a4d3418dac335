#pragma once
// The JSON text operations every component uses on arrays, dictionaries and strings. Each
// failure writes one log line naming the operation and gives nothing.
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"

/// Array: compact text; dictionary: indented text.
std::optional<std::string> qrl_JSONString(const QRLValue& arrayOrDictionary);
/// Text whose top level is an array or an object; the result is modifiable at every level.
std::optional<QRLValue> qrl_JSONObject(std::string_view text);
/// Text of any JSON value, a bare string, number, boolean or null included.
std::optional<QRLValue> qrl_JSONFragment(std::string_view text);

inline std::optional<std::string> JSONString(const QRLValue& v) {
    return qrl_JSONString(v);
}
inline std::optional<QRLValue> JSONObject(std::string_view text) {
    return qrl_JSONObject(text);
}
inline std::optional<QRLValue> JSONFragment(std::string_view text) {
    return qrl_JSONFragment(text);
}
