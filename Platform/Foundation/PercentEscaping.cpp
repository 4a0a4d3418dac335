/*
 * Escapes text for use in URLs and turns it back, byte by byte. Escaping looks each byte up in a
 * table built at compile time; unescaping refuses a malformed escape, then checks the decoded
 * bytes as a whole for UTF-8.
 */
#include "Platform/Foundation/PercentEscaping.h"

#include <simdjson.h>

#include <array>

namespace Platform {
namespace {

constexpr std::array<bool, 256> kKept = [] {
    std::array<bool, 256> kept{};
    for (int c = 'a'; c <= 'z'; ++c) kept[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) kept[c] = true;
    for (int c = '0'; c <= '9'; ++c) kept[c] = true;
    for (unsigned char c : std::string_view(";/?:@&=+$,-_.!~*'()")) kept[c] = true;
    return kept;
}();

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string addPercentEscapes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so a byte from 0x80 up indexes the tables correctly instead of as a negative
    // number.
    for (unsigned char c : text) {
        if (kKept[c]) {
            out += static_cast<char>(c);
        } else {
            // High half first: a space, 0x20, becomes %20. '%' is not in the table, so it becomes
            // %25.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> removePercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow: "%41" passes as 2 < 3, "%4" fails as 2 >= 2.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only at the end, since one character may span several escapes, as in %C3%A9.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

bool isValidUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace Platform
