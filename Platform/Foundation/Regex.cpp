/*
 * Compiles UTF-8 patterns with PCRE2 and matches them in up to three variants that share one
 * pattern and option set. The factory compiles the search variant at once, which validates the
 * pattern and yields the capture count; the others wait for their first use. Matching goes through
 * run, which prepares a variant once, prefers machine code and falls back to the interpreter.
 * Callers supply the match block: a fresh one when ranges are wanted, a per-thread one for yes/no
 * answers.
 */
#include "Platform/Foundation/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>

namespace Platform {
namespace {

// The match-time options PCRE2's compiled (JIT) code cannot honour are given at compile time
// instead, so each use gets code of its own: searching, anchored at the start, whole text.
enum Variant { kSearch = 0, kAnchored = 1, kWhole = 2 };

// Indexed by Variant. Each once flag guards its own code and jit slots, so preparing one variant
// does not hold up another. Slots never used stay null, which pcre2_code_free accepts.
struct Compiled {
    pcre2_code* code[3] = {nullptr, nullptr, nullptr};
    bool jit[3] = {false, false, false};  // compiled to machine code: matched by the fast entry
    std::once_flag once[3];
    ~Compiled() {
        for (auto* c : code) pcre2_code_free(c);
    }
};

// Compiles only; machine code is made on first use of each variant.
pcre2_code* compile(std::string_view pattern, unsigned options, uint32_t extra) {
    // The fast JIT entry skips the UTF check, so PCRE2_MATCH_INVALID_UTF is what keeps a malformed
    // subject from causing undefined behaviour there.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | extra;
    if (options & Regex::CaseInsensitive) flags |= PCRE2_CASELESS;
    if (options & Regex::AllowCommentsAndWhitespace) flags |= PCRE2_EXTENDED;
    if (options & Regex::DotMatchesLineSeparators) flags |= PCRE2_DOTALL;
    if (options & Regex::AnchorsMatchLines) flags |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     flags, &error, &offset, nullptr);
    return code;
}

// One small match block per thread for the yes/no questions; the ranges are not needed there.
pcre2_match_data* threadMatchData() {
    struct Holder {
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        ~Holder() { pcre2_match_data_free(data); }
    };
    thread_local Holder holder;
    return holder.data;
}

}  // namespace

std::optional<std::string_view> Regex::Match::group(std::string_view subject,
                                                    std::size_t index) const {
    if (index >= ranges.size() || !ranges[index]) return std::nullopt;
    const Range& r = *ranges[index];
    // The range may come from a longer text than this subject. Subtracting after the first test
    // avoids the overflow that location + length could have. The result is a view into the
    // subject, which must outlive it.
    if (r.location > subject.size() || r.length > subject.size() - r.location) return std::nullopt;
    return subject.substr(r.location, r.length);
}

std::shared_ptr<const Regex> Regex::regularExpressionWithPattern(std::string_view pattern,
                                                                 unsigned options) {
    pcre2_code* code = compile(pattern, options, 0);
    if (!code) return nullptr;
    std::shared_ptr<Regex> regex(new Regex());
    regex->pattern_ = std::string(pattern);
    regex->options_ = options;
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    regex->captureCount_ = captures;
    auto* compiled = new Compiled();
    compiled->code[kSearch] = code;
    regex->code_ = compiled;
    return regex;
}

std::string Regex::escapedPatternForString(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        switch (c) {
            case '\\':
            case '^':
            case '$':
            case '.':
            case '|':
            case '?':
            case '*':
            case '+':
            case '(':
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
            case '/':
                out += '\\';
                break;
            default:
                break;
        }
        // "a.b" becomes "a\.b". Bytes of multi-byte UTF-8 characters never equal an ASCII case, so
        // they pass through unchanged.
        out += c;
    }
    return out;
}

Regex::~Regex() {
    // code_ is a void pointer; the cast back is needed for ~Compiled to run and free the variants.
    delete static_cast<Compiled*>(code_);
}

int Regex::run(std::string_view subject, unsigned variant, void* matchData) const {
    auto* compiled = static_cast<Compiled*>(code_);
    // Threads arriving during the first use wait here; afterwards both slots are only read, so no
    // lock is needed.
    std::call_once(compiled->once[variant], [&] {
        if (variant != kSearch) {
            // With both ends anchored, "a|ab" on "ab" backtracks from "a" to the second
            // alternative instead of stopping at a partial match.
            const uint32_t extra =
                variant == kAnchored ? PCRE2_ANCHORED : PCRE2_ANCHORED | PCRE2_ENDANCHORED;
            compiled->code[variant] = compile(pattern_, options_, extra);
        }
        // Without machine code (JIT unavailable) the interpreter matches the same way.
        pcre2_code* code = compiled->code[variant];
        compiled->jit[variant] = code && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    });
    pcre2_code* code = compiled->code[variant];
    if (!code) return PCRE2_ERROR_NOMATCH;
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    auto* data = static_cast<pcre2_match_data*>(matchData);
    if (compiled->jit[variant]) {
        const int rc = pcre2_jit_match(code, text, subject.size(), 0, 0, data, nullptr);
        if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;  // else the interpreter, whose stack grows
    }
    return pcre2_match(code, text, subject.size(), 0, 0, data, nullptr);
}

std::optional<Regex::Match> Regex::firstMatchInString(std::string_view subject,
                                                      bool anchored) const {
    auto* compiled = static_cast<Compiled*>(code_);
    // Sized from the search variant, which always exists here; the anchored variant has the same
    // pattern and so the same number of groups.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled->code[kSearch], nullptr);
    if (!data) return std::nullopt;
    const int rc = run(subject, anchored ? kAnchored : kSearch, data);
    std::optional<Match> match;
    if (rc >= 0) {
        match.emplace();
        const uint32_t pairs = pcre2_get_ovector_count(data);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const std::size_t groups = captureCount_ + 1;
        // Sized by the pattern rather than by the match result, so every group has an entry:
        // "(a)|(b)" on "b" leaves group 1 absent and sets group 2 to location 0, length 1.
        match->ranges.resize(groups);
        for (std::size_t i = 0; i < groups && i < pairs; ++i) {
            const PCRE2_SIZE start = ovector[2 * i];
            const PCRE2_SIZE end = ovector[2 * i + 1];
            if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) continue;
            match->ranges[i] = Match::Range{start, end - start};
        }
    }
    pcre2_match_data_free(data);
    return match;
}

bool Regex::hasMatch(std::string_view subject, bool anchored) const {
    // The thread's block holds a single pair, so a match with captures returns 0 for "too few
    // pairs". Zero therefore counts as a match, and only negative codes mean no match or an error.
    return run(subject, anchored ? kAnchored : kSearch, threadMatchData()) >= 0;
}

bool Regex::matchesWhole(std::string_view subject) const {
    return run(subject, kWhole, threadMatchData()) >= 0;
}

}  // namespace Platform
