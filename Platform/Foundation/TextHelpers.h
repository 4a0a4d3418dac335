#pragma once
// The byte-level text helpers every layer shares: ASCII letter case, hexadecimal digits,
// Latin-1 and UTF-8, and percent escapes. Each exists once, here, so that two places that must
// agree on a rule (a header name matched without regard to case, a byte written as two digits)
// cannot drift apart. All functions are pure and may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// ---- ASCII letter case -------------------------------------------------------------------
// Only A–Z and a–z change; every other byte (UTF-8 sequences included) stays as it is, so the
// result never depends on the process's locale.

/// The text with ASCII letters lower-cased: the one form in which names that are matched without
/// regard to letter case (service names, preference names, timer names) are stored and looked up.
std::string lowercaseString(std::string_view text);
/// The text with ASCII letters upper-cased.
std::string uppercaseString(std::string_view text);
/// Whether two texts are equal when ASCII letter case is ignored (header names, MIME types).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// ---- Hexadecimal -------------------------------------------------------------------------

enum class HexCase { Lower, Upper };

/// The value of one hexadecimal digit (either case), or -1 when `c` is not one.
int hexDigitValue(char c);
/// Each byte as two hexadecimal digits, no separators.
std::string hexString(std::span<const std::uint8_t> bytes, HexCase letterCase = HexCase::Lower);
/// The bytes of a text of hexadecimal digit pairs (either case); absent for an odd length or a
/// character that is not a hexadecimal digit.
std::optional<std::vector<std::uint8_t>> dataFromHexString(std::string_view text);

// ---- Latin-1 and UTF-8 -------------------------------------------------------------------

/// Each byte read as the Latin-1 character of the same code, written as UTF-8: every byte
/// survives as a character, so any data can be shown as text.
std::string latin1ToUtf8(std::string_view bytes);
std::string latin1ToUtf8(std::span<const std::uint8_t> bytes);

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);
/// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);
/// Number of UTF-16 code units of UTF-8 text (a character above U+FFFF counts 2; each byte of
/// an invalid sequence counts as one replacement character).
std::size_t utf16Length(std::string_view utf8);

// ---- Percent escapes ---------------------------------------------------------------------

/// Keeps ASCII letters, digits and the bytes of `keep`; writes every other byte as "%" and two
/// upper-case hexadecimal digits (so "%" itself becomes "%25" unless `keep` holds it).
std::string percentEscaped(std::string_view text, std::string_view keep);
/// Every "%" and two hexadecimal digits turned back into the byte; absent on a "%" not followed
/// by two hexadecimal digits. The result is bytes: callers that need text check it.
std::optional<std::string> percentUnescaped(std::string_view text);

/// The URL flavour of the two above: keeps ;/?:@&=+$,-_.!~*'() besides letters and digits, and
/// removing also fails when the result is not valid UTF-8.
std::string addPercentEscapes(std::string_view text);
std::optional<std::string> removePercentEscapes(std::string_view text);

}  // namespace Platform
