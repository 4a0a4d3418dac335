/*
 * Checks the lenient reading of text as a boolean, a double or a 64-bit integer. The readers skip
 * leading blanks, take what they can from the front and ignore the rest; text with nothing usable
 * gives false or zero, not an error. The last test applies these readings to QRLValue objects
 * according to their kind.
 */
#include "Platform/Foundation/TextValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Blanks, one sign and leading zeros are passed over, then a single character decides. " \t+007"
// is settled by its 7 and "00t" by its t, while "0x1" stops at the x and is false.
TEST(TextValues, BooleanRules) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {
        {"true", true},    {"YES", true}, {"yes", true}, {"1", true},      {"T", true},
        {" \t+007", true}, {"-1", true},  {"9x", true},  {"false", false}, {"no", false},
        {"0", false},      {"", false},   {"  ", false}, {"-0", false},    {"000", false},
        {"0x1", false},    {"on", false}, {"+", false},  {" y", true},     {"00t", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::textBoolValue(c.text), c.value) << '"' << c.text << '"';
}

// The longest numeric prefix counts: "1e" has no exponent digits and reads as 1, and "1,5" stops
// at the comma. Hexadecimal, "inf" and "nan" are not accepted, though strtod would take them.
TEST(TextValues, NumberRules) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"42", 42}, {"  -2.5px", -2.5},  {"1e3", 1000}, {"1e", 1},  {".5", 0.5},
        {"5.", 5},  {"+7.25e-1", 0.725}, {"abc", 0},    {"", 0},    {"0x10", 0},
        {"inf", 0}, {"nan", 0},          {"-", 0},      {"1,5", 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Platform::textDoubleValue(c.text), c.value) << c.text;
    // Overflow gives infinity and underflow gives zero; neither falls back to the result for
    // unreadable text.
    EXPECT_TRUE(std::isinf(Platform::textDoubleValue("1e999")));
    EXPECT_EQ(Platform::textDoubleValue("1e-999"), 0.0);
}

TEST(TextValues, IntegerRulesSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"12.7", 12},
        {" -8080 ", -8080},
        {"+3", 3},
        {"x1", 0},
        {"", 0},
        {"9223372036854775807", kMax},
        {"99999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::textIntegerValue(c.text), c.value) << c.text;
}

// An absent object and an array are both false, even when the array has an element. Text goes
// through the text rules, so "7 days" gives 7.
TEST(TextValues, ObjectsReadByKind) {
    EXPECT_TRUE(Platform::objectBoolValue(QRLValue("YES")));
    EXPECT_TRUE(Platform::objectBoolValue(QRLValue(2)));
    EXPECT_TRUE(Platform::objectBoolValue(QRLValue(true)));
    EXPECT_FALSE(Platform::objectBoolValue(std::nullopt));
    EXPECT_FALSE(Platform::objectBoolValue(QRLValue::array({1})));
    EXPECT_DOUBLE_EQ(Platform::objectDoubleValue(QRLValue("2.5")), 2.5);
    EXPECT_DOUBLE_EQ(Platform::objectDoubleValue(QRLValue(1.25)), 1.25);
    EXPECT_EQ(Platform::objectIntegerValue(QRLValue("7 days")), 7);
    // Ä is made of two non-ASCII bytes and keeps its case, while the B after it is lowered.
    EXPECT_EQ(Platform::lowercaseString("DisallowOverScroll-ÄB"), "disallowoverscroll-Äb");
}

}  // namespace
