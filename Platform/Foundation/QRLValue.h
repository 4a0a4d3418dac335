#pragma once
// The value type of everything that crosses the bridge: null, boolean, integer (signed or
// unsigned), floating-point, text, array, dictionary (keys in insertion order) and byte buffer
// (the library's binary kind). Reading and writing JSON text goes through JSONSerialization,
// never through the library's own dump/parse, which differ from the platform writer.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

using QRLValue = nlohmann::ordered_json;
using QRLData = std::vector<std::uint8_t>;

namespace Platform {

/// A byte buffer as a value (the binary kind, no subtype).
inline QRLValue makeData(QRLData bytes) {
    return QRLValue::binary(std::move(bytes));
}

/// The platform's number object covers booleans: a number is asked for, a boolean counts.
inline bool isNumber(const QRLValue& v) {
    return v.is_number() || v.is_boolean();
}

/// Boolean value of a number or boolean (non-zero is true); false for any other kind.
bool boolValue(const QRLValue& v);

/// Numeric value of a number or boolean; 0 for any other kind.
double doubleValue(const QRLValue& v);

/// Integer value of a number or boolean (floating-point truncated toward zero, saturating);
/// 0 for any other kind.
std::int64_t integerValue(const QRLValue& v);

}  // namespace Platform
