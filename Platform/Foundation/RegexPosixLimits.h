#pragma once
// How much work the C library's POSIX regular-expression compiler will do for a pattern, told
// before it is handed the pattern. `regcomp` writes out every bounded repetition as that many
// copies of what it repeats, and a nested repetition multiplies: "((a{1,100}){1,100}){1,100}"
// becomes a million copies, and the closures it computes over them grow with the square of that
// count (a few bytes for every pair of copies). A short pattern from a page can so take the
// process down; a pattern whose expanded size stays within a bound compiles in a few
// milliseconds and megabytes.
//
// Threads: plain functions of their argument, callable from any thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Platform {

/// The largest expanded size (see below) a pattern may have to be compiled: the costliest
/// patterns of that size (stacked repetitions of something that may match nothing, such as
/// "1**{500}", or a chain of optional copies) cost the compiler a few tens of megabytes and at
/// most a few tenths of a second, while plain patterns of up to 1000 characters, and bounds up
/// to {1000} on a single character, stay within it.
inline constexpr std::uint64_t kMaxPosixPatternExpandedSize = 2000;

/// The number of units `regcomp` will lay out for the extended (REG_EXTENDED) `pattern`, counted
/// without overflow up to `cap` (the count stops there): each character, escape, bracket
/// expression and group counts one; a repetition adds a unit of its own to what it applies to
/// and multiplies the sum by its upper bound (by the lower bound plus one when it has none, by
/// two for "+", by one for "*" and "?"); alternatives add up. Repetitions of something that can
/// match the empty text, nested two deep ("(a*)*" is one deep, "a**{9}" two), count as the cap
/// whatever their size: the compiler's closures over their empty paths take it seconds to
/// minutes even for a few dozen units. The count errs on the high side
/// wherever the compiler could read the text either way (a bound with nothing before it counts
/// as text that a later bound may repeat). Only the text up to the first NUL byte is the
/// pattern, as for the C library.
std::uint64_t posixPatternExpandedSize(std::string_view pattern,
                                       std::uint64_t cap = kMaxPosixPatternExpandedSize + 1);

/// Whether `pattern` is small enough once expanded to be given to `regcomp`.
inline bool posixPatternWithinLimits(std::string_view pattern,
                                     std::uint64_t limit = kMaxPosixPatternExpandedSize) {
    return posixPatternExpandedSize(pattern, limit + 1) <= limit;
}

}  // namespace Platform
