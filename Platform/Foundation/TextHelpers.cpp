/*
 * Helpers for ASCII case, hex, Latin-1, UTF-8 and percent escapes, all working on bytes and
 * without regard to the locale. They hold no state between calls. Strict decoders, for hex and
 * percent escapes, give an absent result at the first fault, whereas validUtf8 and utf16Length
 * accept any bytes and count or write a fault as one U+FFFD.
 */
#include "Platform/Foundation/TextHelpers.h"

#include <simdjson.h>

#include <array>

namespace Platform {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Bytes from 0x80 up pass unchanged, so changing the case of UTF-8 text cannot break a sequence;
// accented letters keep their case.
char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upperASCII(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isAlphanumericASCII(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid there.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test also keeps the reads
    // below in range.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Surrogates are refused although their three bytes are well formed: ED A0 80 decodes to
    // 0xD800, which UTF-8 does not allow.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Punctuation that addPercentEscapes leaves alone. "%" is not among it, so text that is already
// escaped is escaped again: %20 becomes %2520.
constexpr std::string_view kURLCharacters = ";/?:@&=+$,-_.!~*'()";

}  // namespace

std::string lowercaseString(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerASCII(c);
    return out;
}

std::string uppercaseString(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperASCII(c);
    return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    // Folding never changes a length, so texts of different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    }
    return true;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexString(std::span<const std::uint8_t> bytes, HexCase letterCase) {
    const char* digits = letterCase == HexCase::Upper ? kUpperDigits : kLowerDigits;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Accepts pairs of digits in either case and nothing else, neither spaces nor a prefix. "4f" gives
// 4 * 16 + 15 = 79; empty text gives an empty vector, which is present.
std::optional<std::vector<std::uint8_t>> dataFromHexString(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: E9 gives C0 |
            // 3 = C3 and 80 | 29 = A9, in hex.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string latin1ToUtf8(std::string_view bytes) {
    return latin1ToUtf8(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool isValidUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        if (len == 0) {
            // Each bad byte gets its own U+FFFD: E2 82 41 gives two of them and then "A". The
            // result can thus grow to three times the input, past the reserved size.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        // ASCII bytes are counted without the call to sequenceLength; the result would be the
        // same.
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++units;
            ++i;
            continue;
        }
        const std::size_t len = sequenceLength(s, i);
        if (len == 0) {
            ++units;
            ++i;
        } else {
            units += len == 4 ? 2 : 1;
            i += len;
        }
    }
    return units;
}

std::string percentEscaped(std::string_view text, std::string_view keep) {
    std::array<bool, 256> kept{};
    // The table is indexed by unsigned bytes; a signed char would give a negative index from 0x80
    // up. A non-ASCII character in keep marks its separate bytes, not the character as a whole.
    for (const unsigned char c : keep) kept[c] = true;
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (isAlphanumericASCII(c) || kept[c]) {
            out += static_cast<char>(c);
            continue;
        }
        // Escapes are made byte by byte, so a two-byte character such as C3 A9 becomes %C3%A9.
        out += '%';
        out += kUpperDigits[c >> 4];
        out += kUpperDigits[c & 15];
    }
    return out;
}

std::optional<std::string> percentUnescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%41" passes with 2 < 3, while "%4" gives an absent result. A
        // "+" is copied as it is, not turned into a space.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    return out;
}

std::string addPercentEscapes(std::string_view text) {
    return percentEscaped(text, kURLCharacters);
}

std::optional<std::string> removePercentEscapes(std::string_view text) {
    auto out = percentUnescaped(text);
    // The check must follow the decoding, since escapes can spell any byte: "%FF" decodes well but
    // is not UTF-8, so the result is absent.
    if (!out || !isValidUtf8(*out)) return std::nullopt;
    return out;
}

}  // namespace Platform
