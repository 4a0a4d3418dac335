// The text form of strings tables: entries, comments, escapes, encodings, and faults that give
// an error with the line instead of a partial table.
#include "Platform/Foundation/StringsFile.h"

#include <gtest/gtest.h>

namespace {

using Platform::StringsFile;
using Table = StringsFile::Table;

// Writes each code unit as two bytes, split by shifting, so the result does not depend on the byte
// order of the machine. The byte-order mark comes first: FE FF for big endian, FF FE for little
// endian. U+00F6 gives 00 F6 or F6 00; a character above U+FFFF is already two units in the
// literal.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(StringsFileTest, ReadsTheEntriesOfValidTables) {
    struct Case {
        const char* what;
        std::string bytes;
        Table table;
    };
    // Raw-string rows hand their backslashes to the parser; in the others C++ has already turned
    // \" and \n into the characters. D83D and DE00 join to U+1F600, four UTF-8 bytes, while D83D
    // alone before an x becomes U+FFFD (EF BF BD) and the x survives.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"comments only", "/* a */ // b\n  /**/", {}},
        {"one entry", "\"Okay\" = \"In Ordnung\";", {{"Okay", "In Ordnung"}}},
        {"spacing and comments between the parts",
         "/* title */\n\"a\"/*x*/=//y\n\"b\"  ;\n\"c\"=\"d\";",
         {{"a", "b"}, {"c", "d"}}},
        {"escapes", R"("k\"1" = "a\\b\nc\td\re\'f";)", {{"k\"1", "a\\b\nc\td\re'f"}}},
        {"unicode escapes, pairs joined",
         R"("m" = "\U00e9\U20AC\UD83D\UDE00";)",
         {{"m", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}}},
        {"a lone surrogate escape", R"("m" = "\UD83Dx";)", {{"m", "\xEF\xBF\xBDx"}}},
        {"a key alone maps to itself", "\"Done\";", {{"Done", "Done"}}},
        {"unquoted words", "key.one = value-1;", {{"key.one", "value-1"}}},
        {"the later entry wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF\"a\" = \"\xC3\xBC\";", {{"a", "\xC3\xBC"}}},
        {"invalid UTF-8 is replaced", "\"a\" = \"\xFF\";", {{"a", "\xEF\xBF\xBD"}}},
        {"UTF-16 little endian",
         utf16(u"\"Fotos\" = \"Fot\u00f6s\";", false),
         {{"Fotos", "Fot\xC3\xB6s"}}},
        {"UTF-16 big endian with a pair",
         utf16(u"\"e\" = \"\U0001F600\";", true),
         {{"e", "\xF0\x9F\x98\x80"}}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto table = StringsFile::parse(c.bytes, &error);
        // The next check dereferences the table, so a row that does not parse ends the test here,
        // printing the parser's own message.
        ASSERT_TRUE(table) << c.what << ": " << error;
        EXPECT_EQ(*table, c.table) << c.what;
    }
}

TEST(StringsFileTest, FaultsGiveAnErrorNamingTheLine) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing semicolon", "\"a\" = \"b\"\n\"c\" = \"d\";",
         "line 2: \";\" was expected after the value"},
        {"missing value", "\"a\" = ;", "line 1: a quoted value was expected"},
        {"missing equals", "\"a\" \"b\";", "line 1: \"=\" was expected after the key"},
        {"unclosed string", "\n\n\"a\" = \"b;", "line 3: a quoted value was expected"},
        {"unclosed comment", "\"a\" = \"b\"; /* no end", "line 1: a comment is not closed"},
        {"escape at the end", "\"a\" = \"b\\", "line 1: a quoted value was expected"},
        {"escape without digits", "\"a\" = \"\\Uxyz\";", "line 1: a quoted value was expected"},
        {"stray character", "\"a\" = \"b\"; }", "line 1: a quoted key was expected"},
        {"odd UTF-16 byte", utf16(u"\"a\" = \"b\"", false) + "x",
         "line 1: \";\" was expected after the value"},
    };
    for (const auto& c : cases) {
        // A fresh string for each row keeps an earlier row's message from satisfying this one.
        std::string error;
        EXPECT_FALSE(StringsFile::parse(c.bytes, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

}  // namespace
