/*
 * Checks how UTF-8 text is measured in UTF-16 units and how malformed bytes are replaced with
 * U+FFFD.
 */
#include "Platform/Foundation/TextHelpers.h"

#include <gtest/gtest.h>

TEST(TextEncoding, CountsUtf16CodeUnits) {
    EXPECT_EQ(Platform::utf16Length(""), 0u);
    EXPECT_EQ(Platform::utf16Length("abc"), 3u);
    EXPECT_EQ(Platform::utf16Length("\xC3\xA9"), 1u);          // é
    EXPECT_EQ(Platform::utf16Length("\xE2\x82\xAC"), 1u);      // €
    EXPECT_EQ(Platform::utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji is a surrogate pair
    EXPECT_EQ(Platform::utf16Length("\xFF\xFE"), 2u);          // invalid bytes count one each
}

// A lead byte without its continuation is replaced alone, so the "(" after C3 stays. The encoded
// surrogate ED A0 80 gives three replacements, one for each byte.
TEST(TextEncoding, ReplacesInvalidSequences) {
    EXPECT_EQ(Platform::validUtf8("a\xC3(b"), "a\xEF\xBF\xBD(b");
    EXPECT_EQ(Platform::validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(Platform::validUtf8("ok \xF0\x9F\x98\x80"), "ok \xF0\x9F\x98\x80");
}
