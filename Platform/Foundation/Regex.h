#pragma once
// Regular expressions with the platform's semantics for what the system needs: compile a pattern
// with options, find the first match (optionally anchored at the start), or test a whole-text
// match. Patterns and texts are UTF-8; an invalid text matches nothing. A compiled expression
// is immutable and may be used from several threads at once.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class Regex {
  public:
    enum Options : unsigned {
        None = 0,
        CaseInsensitive = 1u << 0,
        AllowCommentsAndWhitespace = 1u << 1,
        /// "." also matches line terminators.
        DotMatchesLineSeparators = 1u << 2,
        /// "^" and "$" match at line starts and ends, not only at the ends of the text.
        AnchorsMatchLines = 1u << 3,
    };

    /// One match: the range of the whole match (group 0) and of each capture group; a group that
    /// took part in no match is absent. Ranges are byte offsets into the searched text.
    struct Match {
        struct Range {
            std::size_t location = 0;
            std::size_t length = 0;
        };
        std::vector<std::optional<Range>> ranges;

        std::size_t numberOfRanges() const { return ranges.size(); }
        /// The text of group `index` in `subject` (the text that was searched), or absent.
        std::optional<std::string_view> group(std::string_view subject, std::size_t index) const;
    };

    /// The compiled expression, or absent when the pattern is not valid.
    static std::shared_ptr<const Regex> regularExpressionWithPattern(std::string_view pattern,
                                                                     unsigned options = None);
    /// `text` with every character that has a meaning in a pattern (and the slash) escaped, so
    /// the result matches the text literally.
    static std::string escapedPatternForString(std::string_view text);

    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::string& pattern() const { return pattern_; }
    unsigned options() const { return options_; }
    std::size_t numberOfCaptureGroups() const { return captureCount_; }

    /// The first match in `subject`; with `anchored` only a match that starts at its first
    /// character.
    std::optional<Match> firstMatchInString(std::string_view subject, bool anchored = false) const;
    /// True when there is such a match (the cheap form, no ranges collected).
    bool hasMatch(std::string_view subject, bool anchored = false) const;
    /// True when the expression matches the whole of `subject`.
    bool matchesWhole(std::string_view subject) const;

  private:
    Regex() = default;

    int run(std::string_view subject, unsigned matchOptions, void* matchData) const;

    std::string pattern_;
    unsigned options_ = None;
    std::size_t captureCount_ = 0;
    void* code_ = nullptr;  // pcre2_code_8, owned
};

}  // namespace Platform
