// The size the C library's regcomp will lay a pattern out to, counted before it sees the
// pattern: repetitions multiply, nesting multiplies again, and nothing overflows.
#include <gtest/gtest.h>

#include <regex.h>

#include <string>

#include "Platform/Foundation/RegexPosixLimits.h"

namespace {

using Platform::posixPatternExpandedSize;
using Platform::posixPatternWithinLimits;

constexpr std::uint64_t kNoCap = UINT64_MAX;

TEST(RegexPosixLimitsTest, CountsWhatTheCompilerLaysOut) {
    const struct {
        const char* pattern;
        std::uint64_t size;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a|b|c", 3},
        {"a{1000}", 2000},  // each copy with its node
        {"a{2,7}", 14},
        {"a{5,}", 12},
        {"a{,9}", 18},
        {"a+", 4},
        {"a*?", 3},                    // stacked repetitions each count
        {"(ab){10}", 40},              // the group is one unit besides its content
        {"(a{1,100}){1,100}", 20200},  // nested bounds multiply
        {"a{10}{10}", 210},            // stacked bounds multiply too
        {"((a{1,100}){1,100}){1,100}", 2020200},
        {"[a-z]{3}", 6},         // a bracket expression is one unit, whatever it holds
        {"[]{}(|)]{4}", 8},      // "]" first and operators inside a bracket are members
        {"[[:alpha:]]]{2}", 5},  // a class is read whole; the second "]" is a character
        {"\\({50}", 100},        // an escaped operator is a character
        {"a)b", 3},              // an unmatched ")" is a character
        {"(a", 2},               // an unclosed group is still counted
        {"{2}{30}", 120},        // a bound with nothing before it is text, and repeatable
        {"a{x}", 4},             // not a bound: plain text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posixPatternExpandedSize(c.pattern, kNoCap), c.size) << c.pattern;
    }
    // The pattern ends at its NUL byte, as for the C library.
    EXPECT_EQ(posixPatternExpandedSize(std::string("a\0{1000}", 8), kNoCap), 1u);
}

TEST(RegexPosixLimitsTest, HugeCountsStopAtTheCapWithoutOverflowing) {
    const std::string huge = "((((a{32767}){32767}){32767}){32767}){32767}{99999999999999999999}";
    EXPECT_EQ(posixPatternExpandedSize(huge, 5000), 5000u);
    EXPECT_EQ(posixPatternExpandedSize(huge, kNoCap), kNoCap);
    EXPECT_FALSE(posixPatternWithinLimits(huge));
    EXPECT_FALSE(posixPatternWithinLimits(std::string(100000, '(') + "a{2000}"));
}

// What is let through compiles; the patterns that took seconds and gigabytes are kept back.
TEST(RegexPosixLimitsTest, ThePatternsLetThroughCompileAndTheCostlyOnesDoNot) {
    for (const char* pattern :
         {"^[0-9]{1,3}(\\.[0-9]{1,3}){3}$", "^[a-z0-9._%+-]{1,64}@[a-z.-]+$", ".{0,1000}",
          "(a?){1,400}", "((a{1,20}){1,20})", "(1*){400}", "(a*)*b", "(a|b*)+c"}) {
        ASSERT_TRUE(posixPatternWithinLimits(pattern)) << pattern;
        regex_t expression;
        ASSERT_EQ(::regcomp(&expression, pattern, REG_EXTENDED | REG_NOSUB), 0) << pattern;
        ::regfree(&expression);
    }
    for (const char* pattern :
         {"((a{1,100}){1,100}){1,100}", "a{1,32767}", "1*****{999}**", "1**{999}", "()+{1,40}++",
          "(a*)+{1,40}++", "1**{2}", "((a*)*)*", "a??{1,40}??*", "a??????{1,10}*", "(a?){1,20000}",
          "(a*){1,30000}", "(a|b|c|d|e|f|g|h){1,4000}", "(a{1,1000}){1,100}",
          "x+{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}"}) {
        EXPECT_FALSE(posixPatternWithinLimits(pattern)) << pattern;
    }
}

}  // namespace
