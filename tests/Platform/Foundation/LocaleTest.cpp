/*
 * Checks that POSIX locale names lose their codeset and modifier, so de_DE.UTF-8@euro gives de_DE,
 * and that C, POSIX and the empty name all give en_US_POSIX.
 */
#include "Platform/Foundation/Locale.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, IdentifiersFromPosixLocaleNames) {
    const struct {
        const char* name;
        const char* identifier;
    } cases[] = {
        {"en_US.UTF-8", "en_US"},   {"de_DE.UTF-8@euro", "de_DE"},
        {"sr_RS@latin", "sr_RS"},   {"fr", "fr"},
        {"C", "en_US_POSIX"},       {"POSIX", "en_US_POSIX"},
        {"C.UTF-8", "en_US_POSIX"}, {"", "en_US_POSIX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::Locale::identifierForLocaleName(c.name), c.identifier) << c.name;
}

}  // namespace
