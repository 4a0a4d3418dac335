/*
 * Checks percent escaping of text byte by byte and the reverse, which gives no value when an
 * escape is malformed or the decoded bytes are not UTF-8. The last test ties the two together as a
 * round trip.
 */
#include "Platform/Foundation/TextHelpers.h"

#include <gtest/gtest.h>

namespace {

using Platform::addPercentEscapes;
using Platform::removePercentEscapes;

TEST(PercentEscaping, AddingKeepsTheURLCharactersAndEscapesEveryOtherByte) {
    EXPECT_EQ(addPercentEscapes("azAZ09;/?:@&=+$,-_.!~*'()"), "azAZ09;/?:@&=+$,-_.!~*'()");
    EXPECT_EQ(addPercentEscapes("a b%c#d"), "a%20b%25c%23d");
    EXPECT_EQ(addPercentEscapes("\"<>[]\\^`{|}"), "%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(addPercentEscapes("\xC3\xA9\xF0\x9F\x98\x80"),
              "%C3%A9%F0%9F%98%80");  // é and an emoji, by byte
    // The explicit length of 3 keeps the NUL inside the string; built from the bare literal it
    // would end after "a".
    EXPECT_EQ(addPercentEscapes(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(addPercentEscapes(""), "");
}

TEST(PercentEscaping, RemovingDecodesUTF8AndRefusesMalformedInput) {
    EXPECT_EQ(removePercentEscapes("a%20b%2fc%2Fd"), "a b/c/d");
    EXPECT_EQ(removePercentEscapes("%C3%A9t%C3%A9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(removePercentEscapes("%2e%2E"), "..");
    EXPECT_EQ(removePercentEscapes("plain"), "plain");
    // The first four are cut short or have non-hex digits. The others decode to invalid UTF-8: a
    // stray byte, a lead byte without its continuation, an overlong slash and a surrogate. The
    // last is a raw byte with no escape at all.
    for (const char* bad :
         {"%", "%2", "a%zz", "%g0", "%FF", "%C3", "%C0%AF", "%ED%A0%80", "\xFF"}) {
        EXPECT_EQ(removePercentEscapes(bad), std::nullopt) << bad;
    }
}

TEST(PercentEscaping, RemovingUndoesAdding) {
    const std::string texts[] = {"qrlfile://localhost/persistent/a b/c%d.txt", "\xE2\x82\xAC 100%",
                                 "#?&=", ""};
    for (const auto& text : texts) EXPECT_EQ(removePercentEscapes(addPercentEscapes(text)), text);
}

}  // namespace
