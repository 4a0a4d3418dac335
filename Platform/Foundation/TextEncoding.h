#pragma once
// Text measures in the platform's units: character counts are UTF-16 code units.
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

/// Number of UTF-16 code units of UTF-8 text (a character above U+FFFF counts 2; each byte of
/// an invalid sequence counts as one replacement character).
std::size_t utf16Length(std::string_view utf8);

/// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace Platform
