#pragma once
// The platform's rules for reading text as a boolean or a number, which configuration
// preferences and settings rely on (a preference is stored as text and read as whatever its
// reader needs).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"
// Names read without regard to letter case go through lowercaseString, declared there.
#include "Platform/Foundation/TextHelpers.h"

namespace Platform {

/// Skips leading white space, then an optional sign and leading zeros; true when the next
/// character is "Y", "y", "T", "t" or a digit 1–9. So "true", "YES", "1", " +007" are true;
/// "false", "no", "0", "" are false.
bool textBoolValue(std::string_view text);

/// The leading decimal number of the text (after white space: sign, digits, an optional fraction
/// and exponent), 0 when there is none. Overflow gives ±infinity; no hexadecimal, no "inf"/"nan".
double textDoubleValue(std::string_view text);

/// The leading decimal integer of the text (after white space and an optional sign), saturated
/// to the 64-bit range; 0 when there is none. "12.7" gives 12.
std::int64_t textIntegerValue(std::string_view text);

/// A setting's value read as a boolean or number: text by the rules above, a number or boolean
/// by its value, anything else (absent included) false / 0.
bool objectBoolValue(const std::optional<QRLValue>& value);
double objectDoubleValue(const std::optional<QRLValue>& value);
std::int64_t objectIntegerValue(const std::optional<QRLValue>& value);

}  // namespace Platform
