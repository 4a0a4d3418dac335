/*
 * Walks bytes as UTF-8, either to count the UTF-16 units they would take or to copy them with
 * faults replaced. Both loops step by sequenceLength and treat an invalid byte as one U+FFFD, so
 * the count is the same for a text and for its repaired form.
 */
#include "Platform/Foundation/TextEncoding.h"

#include <cstdint>

namespace Platform {
namespace {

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
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs each length, indexed by that length. It rejects overlong
    // forms: C0 80 decodes to 0, below 0x80.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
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
            // Four-byte sequences are code points from 0x10000 up, which take a surrogate pair in
            // UTF-16.
            units += len == 4 ? 2 : 1;
            i += len;
        }
    }
    return units;
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // kept.
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace Platform
