/*
 * Exercises a regular expression wrapper: a factory gives an object, or null when the pattern does
 * not compile, and that object then searches a text or tests it whole. Matches carry ranges into
 * the subject and not copies of it, so group() needs the same string again. Further tests cover
 * options, invalid UTF-8 and escaping.
 */
#include "Platform/Foundation/Regex.h"

#include <gtest/gtest.h>

namespace {

using Platform::Regex;

TEST(Regex, FirstMatchGivesGroupRangesAndAbsentGroups) {
    auto regex = Regex::regularExpressionWithPattern("^((\\w+)://)?([^/:]+)(:(\\d+))?");
    ASSERT_TRUE(regex);
    // Groups are numbered by their opening parenthesis: 1 is the scheme with "://", 2 the scheme,
    // 3 the host, 4 the port with its colon, 5 its digits. The whole match is range 0, which makes
    // six ranges.
    EXPECT_EQ(regex->numberOfCaptureGroups(), 5u);
    const std::string subject = "example.org:8080/x";
    auto match = regex->firstMatchInString(subject);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->numberOfRanges(), 6u);
    EXPECT_EQ(match->group(subject, 0), "example.org:8080");
    // No "://" follows here, so the optional scheme part takes no part in the match. Its groups
    // are absent, which differs from matching an empty string.
    EXPECT_FALSE(match->group(subject, 1));
    EXPECT_FALSE(match->group(subject, 2));
    EXPECT_EQ(match->group(subject, 3), "example.org");
    EXPECT_EQ(match->group(subject, 5), "8080");
    // An index beyond the last group is answered as absent too.
    EXPECT_FALSE(match->group(subject, 9));
}

TEST(Regex, AnchoredSearchAndWholeMatch) {
    auto regex = Regex::regularExpressionWithPattern("b+", Regex::CaseInsensitive);
    ASSERT_TRUE(regex);
    EXPECT_TRUE(regex->hasMatch("aBBc"));
    // With true the match must begin at the first character, but it may end early, as "BBc" shows;
    // matchesWhole also demands the end.
    EXPECT_FALSE(regex->hasMatch("aBBc", true));
    EXPECT_TRUE(regex->hasMatch("BBc", true));
    EXPECT_FALSE(regex->matchesWhole("BBc"));
    EXPECT_TRUE(regex->matchesWhole("bBb"));
    auto match = regex->firstMatchInString("xxbb", false);
    ASSERT_TRUE(match);
    // Locations count from 0, so skipping "xx" puts the match at 2.
    EXPECT_EQ(match->ranges[0]->location, 2u);
    EXPECT_EQ(match->ranges[0]->length, 2u);
    EXPECT_FALSE(regex->firstMatchInString("xxbb", true));
}

TEST(Regex, OptionsChangeTheMeaning) {
    auto dot = Regex::regularExpressionWithPattern("a.b", Regex::DotMatchesLineSeparators);
    EXPECT_TRUE(dot->hasMatch("a\nb"));
    EXPECT_FALSE(Regex::regularExpressionWithPattern("a.b")->hasMatch("a\nb"));
    EXPECT_TRUE(
        Regex::regularExpressionWithPattern("^b$", Regex::AnchorsMatchLines)->hasMatch("a\nb\nc"));
    EXPECT_FALSE(Regex::regularExpressionWithPattern("^b$")->hasMatch("a\nb\nc"));
    // The spaces and the comment drop out of the pattern, leaving "ab".
    EXPECT_TRUE(
        Regex::regularExpressionWithPattern("a b # comment", Regex::AllowCommentsAndWhitespace)
            ->matchesWhole("ab"));
    EXPECT_FALSE(Regex::regularExpressionWithPattern("ABC")->hasMatch("abc"));
}

TEST(Regex, InvalidPatternsAndTextsNeverMatchOrCrash) {
    // An unclosed group, a reversed range and a pattern that is not UTF-8 all give null, so
    // callers must test the result before using it.
    EXPECT_FALSE(Regex::regularExpressionWithPattern("a("));
    EXPECT_FALSE(Regex::regularExpressionWithPattern("[z-a]"));
    EXPECT_FALSE(Regex::regularExpressionWithPattern("\xff"));
    auto regex = Regex::regularExpressionWithPattern("b");
    EXPECT_TRUE(regex->hasMatch("\xff\xfe b"));  // invalid bytes are skipped, not an error
    EXPECT_FALSE(regex->hasMatch("\xff\xfe"));
    EXPECT_TRUE(Regex::regularExpressionWithPattern("é")->hasMatch("caf\xc3\xa9"));
}

TEST(Regex, EscapedPatternMatchesTheTextLiterally) {
    const std::string text = "a.b*c+(d)[e]{f}^$|?\\/g";
    const std::string escaped = Regex::escapedPatternForString(text);
    // The slash is escaped as well, though it is not an operator.
    EXPECT_EQ(escaped, "a\\.b\\*c\\+\\(d\\)\\[e\\]\\{f\\}\\^\\$\\|\\?\\\\\\/g");
    auto regex = Regex::regularExpressionWithPattern(escaped);
    ASSERT_TRUE(regex);
    EXPECT_TRUE(regex->matchesWhole(text));
    // Only the first dot is replaced by "X"; had it been left unescaped, it would match any
    // character and this would succeed.
    EXPECT_FALSE(regex->matchesWhole("aXb*c+(d)[e]{f}^$|?\\/g"));
}

}  // namespace
