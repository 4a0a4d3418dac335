/*
 * Checks the byte-level text helpers: ASCII case, hexadecimal, Latin-1 to UTF-8, UTF-8 validation
 * and percent escapes. The tests walk tables of inputs and expected results, and helpers that undo
 * or verify one another are run together: escaped text is unescaped again, and converted Latin-1
 * goes through the validator. The helpers work on bytes, so NULs and non-ASCII bytes appear in the
 * tables as ordinary input. Malformed input to a decoder gives nullopt, which is distinct from an
 * empty result.
 */
#include "Platform/Foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Platform;

TEST(TextHelpers, ASCIICaseTouchesOnlyASCIILetters) {
    struct Case {
        std::string text, lower, upper;
    };
    // The NUL row passes its length of 3, since a plain literal would end after the "A". In the
    // UTF-8 row only the ASCII "t" between the two accented letters changes.
    const Case cases[] = {
        {"Content-Type", "content-type", "CONTENT-TYPE"},
        {"", "", ""},
        {"09 @[`{", "09 @[`{", "09 @[`{"},  // neighbours of the letter ranges
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // UTF-8 bytes stay
        {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercaseString(c.text), c.lower) << c.text;
        EXPECT_EQ(uppercaseString(c.text), c.upper) << c.text;
    }
}

TEST(TextHelpers, EqualityIgnoringASCIICase) {
    struct Case {
        const char *a, *b;
        bool equal;
    };
    // A shared prefix is not enough, as "abc" and "abcd" show. The second bytes of É and é, 89 and
    // A9, differ only by 0x20 like a letter's two cases, so masking that bit without a check for
    // letters would make them equal.
    const Case cases[] = {
        {"Set-Cookie", "set-cookie", true},
        {"LOCATION", "location", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"a-b", "a_b", false},
        {"@", "`", false},                // 0x40 and 0x60 differ by the case bit but are no letters
        {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ(equalsIgnoringASCIICase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextHelpers, HexadecimalBothWays) {
    // 0x00 and 0x0f show that a byte always takes two digits, leading zero included.
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(hexString(bytes), "000fa5ff");
    EXPECT_EQ(hexString(bytes, HexCase::Upper), "000FA5FF");
    EXPECT_EQ(hexString({}), "");
    EXPECT_EQ(dataFromHexString("000fA5Ff"), bytes);
    EXPECT_EQ(dataFromHexString(""), std::vector<std::uint8_t>{});
    // Odd lengths, characters that are no digits, a leading space and a "0x" prefix each refuse
    // the whole input; no partial bytes come back.
    for (const char* bad : {"0", "abc", "0g", "zz", " 00", "0x00"}) {
        EXPECT_EQ(dataFromHexString(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(hexDigitValue('7'), 7);
    EXPECT_EQ(hexDigitValue('b'), 11);
    EXPECT_EQ(hexDigitValue('F'), 15);
    // "g" follows the last digit letter and "/" comes just before "0", so both stand right outside
    // the accepted ranges.
    EXPECT_EQ(hexDigitValue('g'), -1);
    EXPECT_EQ(hexDigitValue('/'), -1);
}

TEST(TextHelpers, Latin1ToUtf8KeepsEveryByteAsACharacter) {
    struct Case {
        std::string bytes, utf8;
    };
    // Each byte is read as the code point of the same value. Bytes below 80 stay single and the
    // rest become two: BF gives C2 BF, and from C0 on the lead byte is C3, so C0 gives C3 80.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xE9", "caf\xC3\xA9"},                                // é
        {"\x80\xBF\xC0\xFF", "\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},  // the range ends
        {std::string("\0", 1), std::string("\0", 1)},
        {"\xC3\xA9", "\xC3\x83\xC2\xA9"},  // UTF-8 input is not recognised: two characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latin1ToUtf8(c.bytes), c.utf8);
        EXPECT_TRUE(isValidUtf8(latin1ToUtf8(c.bytes)));
    }
}

TEST(TextHelpers, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"ascii", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
        {"\xC3", false},                                 // cut short
        {"\xC0\xAF", false},                             // overlong "/"
        {"\xED\xA0\x80", false},                         // a surrogate
        {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
        {"\xFF", false},
        {"a\x80", false},  // a lone continuation byte
    };
    // PrintToString shows the bytes of malformed text as escapes, so a failing row stays readable.
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(TextHelpers, PercentEscapingKeepsLettersDigitsAndTheGivenSet) {
    struct Case {
        std::string text, keep, escaped;
    };
    // The second column adds characters to the letters and digits that pass unchanged, so "/"
    // becomes %2F unless it is listed there. A space becomes %20, not "+".
    const Case cases[] = {
        {"a b/c", "", "a%20b%2Fc"},
        {"a b/c", "/", "a%20b/c"},
        {"100%", "", "100%25"},
        {"100%", "%", "100%"},
        {"\xC3\xA9", "", "%C3%A9"},  // by byte, upper-case digits
        {std::string("\0", 1), "", "%00"},
        {"Az09", "", "Az09"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEscaped(c.text, c.keep), c.escaped) << c.text;
        // A kept "%" is no escape any more, so only the other rows read back.
        if (c.keep.find('%') == std::string::npos) {
            EXPECT_EQ(percentUnescaped(c.escaped), c.text) << c.escaped;
        }
    }
    // Unescaping gives bytes; only the URL flavour insists on UTF-8.
    EXPECT_EQ(percentUnescaped("%FF"), std::string("\xFF"));
    EXPECT_EQ(removePercentEscapes("%FF"), std::nullopt);
    // Each "%" needs two hexadecimal digits after it. A short or wrong escape refuses the whole
    // text; the "%" is not passed through as a plain character.
    for (const char* bad : {"%", "%2", "%2g", "a%"})
        EXPECT_EQ(percentUnescaped(bad), std::nullopt) << bad;
}

}  // namespace
