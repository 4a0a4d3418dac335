#pragma once
// Percent escapes of URL text, in UTF-8 both ways.
//
// Adding escapes keeps ASCII letters, digits and the characters ;/?:@&=+$,-_.!~*'() and writes
// every other byte as "%" and two upper-case hexadecimal digits, so "%" itself becomes "%25"
// and a space "%20". Removing them turns every "%" and two hexadecimal digits back into the
// byte; it fails on a "%" not followed by two hexadecimal digits and on a result that is not
// valid UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

std::string addPercentEscapes(std::string_view text);

std::optional<std::string> removePercentEscapes(std::string_view text);

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace Platform
