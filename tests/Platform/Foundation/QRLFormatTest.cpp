/*
 * Checks printf-style formatting extended with "%@", which takes strings, optional strings and
 * values. Results are compared with exact expected text, including padding, nested quoting and
 * absent arguments.
 */
#include "Platform/Foundation/QRLFormat.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(QRLFormat, FillsPlaceholdersLikeThePlatform) {
    const std::optional<std::string> absent;
    // Each got is formatted while the array is being built. A "%@" with a null, empty or missing
    // argument gives "(null)", and a lone "%" at the end stays as it is.
    struct Case {
        std::string got, want;
    } cases[] = {
        {QRLFormat("ERROR: Plugin '%@' not found", "Foo"), "ERROR: Plugin 'Foo' not found"},
        {QRLFormat("%@", absent), "(null)"},
        {QRLFormat("%@", nullptr), "(null)"},
        {QRLFormat("a %@ b"), "a (null) b"},
        {QRLFormat("nativeCallback('%@',%d,%@,%d)", "X1", 1, "\"abc\"", true),
         "nativeCallback('X1',1,\"abc\",1)"},
        {QRLFormat("%03d|%08lx|%02x|%%", 7, 0xabcdUL, 10), "007|0000abcd|0a|%"},
        {QRLFormat("'%f' ms", 12.5), "'12.500000' ms"},
        {QRLFormat("%lld %qu %u", -5LL, 18446744073709551615ULL, 3u), "-5 18446744073709551615 3"},
        {QRLFormat("%@ %@", QRLValue(42), QRLValue(1.5)), "42 1.5"},
        {QRLFormat("%@", QRLValue::array({1, "a b"})), "(\n    1,\n    \"a b\"\n)"},
        {QRLFormat("%s|%5s|%-3s|", "x", "ab", "c"), "x|   ab|c  |"},
        {QRLFormat("100%"), "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(QRLFormat, PageTextIsNeverAFormat) {
    // Inserted text is not scanned again, so placeholders inside an argument, even "%n", come out
    // unchanged.
    EXPECT_EQ(QRLFormat("%@", "%d %s %@ %n"), "%d %s %@ %n");
}

}  // namespace
