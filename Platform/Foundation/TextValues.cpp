/*
 * Reads text as a boolean, a double or a 64-bit integer by scanning its bytes, independently of
 * the process's locale. Each text reader skips white space, takes the longest prefix that fits its
 * rule and ignores the rest. The object readers apply these rules to strings and hand other
 * present values to boolValue, doubleValue or integerValue.
 */
#include "Platform/Foundation/TextValues.h"

#include <locale.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace Platform {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skipSpace(std::string_view text, std::size_t i = 0) {
    while (i < text.size() && isSpace(text[i])) ++i;
    return i;
}

// The length of the decimal number at the start of `text` (sign, digits, fraction, exponent), or
// 0 when there is none.
std::size_t decimalNumberLength(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // One digit on either side of the point is enough: ".5" and "5." both give 2, while "-." gives
    // 0.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is scanned with its own index and accepted only if it has a digit, so "2e+"
        // gives 1 and "2e+3" gives 4.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

locale_t cLocale() {
    // Created on the first call and shared by later ones.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

bool textBoolValue(std::string_view text) {
    std::size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    // The first character after the zeros decides alone, so "0.5" stops at "." and is false.
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double textDoubleValue(std::string_view text) {
    text.remove_prefix(skipSpace(text));
    const std::size_t n = decimalNumberLength(text);
    if (n == 0) return 0.0;
    // Only the checked decimal text reaches strtod, read in the C locale: no hexadecimal, no
    // words, and "." is always the decimal point. strtod gives ±HUGE_VAL on overflow.
    const std::string number(text.substr(0, n));
    return strtod_l(number.c_str(), nullptr, cLocale());
}

std::int64_t textIntegerValue(std::string_view text) {
    std::size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = 0;
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(kMax) + 1 : static_cast<std::uint64_t>(kMax);
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, so magnitude never passes limit. For "9223372036854775808"
        // the last digit compares 922337203685477580 with (limit - 8) / 10 = 922337203685477579
        // and saturates; after a "-" limit is one higher, the quotient equals magnitude and the
        // digit is accepted.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude of 2^63 does not fit a positive std::int64_t, so the minimum is returned without
    // negating.
    if (negative)
        return magnitude == static_cast<std::uint64_t>(kMax) + 1
                   ? std::numeric_limits<std::int64_t>::min()
                   : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

bool objectBoolValue(const std::optional<QRLValue>& value) {
    if (!value) return false;
    if (value->is_string()) return textBoolValue(value->get_ref<const std::string&>());
    return boolValue(*value);
}

double objectDoubleValue(const std::optional<QRLValue>& value) {
    if (!value) return 0.0;
    if (value->is_string()) return textDoubleValue(value->get_ref<const std::string&>());
    return doubleValue(*value);
}

std::int64_t objectIntegerValue(const std::optional<QRLValue>& value) {
    if (!value) return 0;
    // Strings are handled before integerValue is called, so "12abc" gives 12.
    if (value->is_string()) return textIntegerValue(value->get_ref<const std::string&>());
    return integerValue(*value);
}

}  // namespace Platform
