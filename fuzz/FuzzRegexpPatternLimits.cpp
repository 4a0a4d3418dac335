// Arbitrary text as a pattern of the SQL regexp() function. The size check must never crash,
// must stay within its cap, and must agree with itself under a lower cap; and every pattern it
// lets through must compile and match quickly and in little memory (run with -timeout and
// -rss_limit_mb low, so a pattern that slips past the check and blows the compiler up is caught).
#include <regex.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Foundation/RegexPosixLimits.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "FuzzRegexpPatternLimits: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The plugin hands at most this many bytes to the check.
    if (size > 1000) return 0;
    const std::string pattern(reinterpret_cast<const char*>(data), size);
    const std::uint64_t limit = Platform::kMaxPosixPatternExpandedSize;
    const std::uint64_t counted = Platform::posixPatternExpandedSize(pattern, limit + 1);
    check(counted <= limit + 1, "the count went past its cap");
    const std::uint64_t lower = Platform::posixPatternExpandedSize(pattern, 100);
    check(lower == (counted < 100 ? counted : 100), "a lower cap changed the count below it");
    if (counted > limit) return 0;

    // What the SQL function does with a pattern the check lets through.
    regex_t expression;
    if (::regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return 0;
    static const std::string subject(200, 'a');
    ::regexec(&expression, subject.c_str(), 0, nullptr, 0);
    ::regexec(&expression, "abc(){}[]|*+?.^$\\", 0, nullptr, 0);
    ::regfree(&expression);
    return 0;
}
