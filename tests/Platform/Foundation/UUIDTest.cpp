/*
 * Checks the form and distinctness of random UUIDs, and the parsing of UUID text. Parsing takes
 * either letter case, but printing gives upper case.
 */
#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(UUID, RandomIdentifiersAreCanonicalUpperCaseAndDistinct) {
    // The fixed 4 is the version number of random UUIDs. The digit 8, 9, A or B after the next
    // hyphen carries the variant, whose top two bits are 10.
    const std::regex canonical(
        "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = Platform::UUID::UUIDWithRandomBytes().UUIDString();
        EXPECT_TRUE(std::regex_match(text, canonical)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, ParsesEitherCaseAndRefusesOtherText) {
    auto id = Platform::UUID::UUIDWithString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->UUIDString(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(Platform::UUID::UUIDWithString(id->UUIDString()), id);
    // Refused are empty text, missing hyphens, a last character that is no hexadecimal digit, and
    // one digit too many.
    for (const char* bad :
         {"", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g",
          "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0"}) {
        EXPECT_FALSE(Platform::UUID::UUIDWithString(bad)) << bad;
    }
}

}  // namespace
