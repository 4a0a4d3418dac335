#include "Platform/Foundation/RegexPosixLimits.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace Platform {
namespace {

// Sums and products that stop at the cap, so no pattern can overflow the count.
struct Saturating {
    std::uint64_t cap;

    std::uint64_t add(std::uint64_t a, std::uint64_t b) const {
        return a >= cap || b >= cap - a ? cap : a + b;
    }
    std::uint64_t multiply(std::uint64_t a, std::uint64_t b) const {
        if (a == 0 || b == 0) return 0;
        return a > cap / b ? cap : a * b;
    }
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A bound "{m}", "{m,}", "{m,n}" or "{,n}" starting at `at` (the "{"): on success `end` is just
// past its "}".
struct Bound {
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    bool unbounded = false;
};

bool readBound(std::string_view text, std::size_t at, const Saturating& sat, std::size_t& end,
               Bound& bound) {
    std::size_t i = at + 1;
    auto readNumber = [&](std::uint64_t& value) {
        const std::size_t start = i;
        value = 0;
        while (i < text.size() && isDigit(text[i])) {
            value = sat.add(sat.multiply(value, 10), static_cast<std::uint64_t>(text[i] - '0'));
            ++i;
        }
        return i > start;
    };
    const bool hasLower = readNumber(bound.lower);
    bool comma = false;
    bool hasUpper = false;
    if (i < text.size() && text[i] == ',') {
        comma = true;
        ++i;
        hasUpper = readNumber(bound.upper);
    }
    if (i >= text.size() || text[i] != '}' || (!hasLower && !comma)) return false;
    end = i + 1;
    if (!comma) bound.upper = bound.lower;
    bound.unbounded = comma && !hasUpper;
    return true;
}

// The end of a bracket expression starting at `at` (the "["): just past its closing "]", or the
// end of the text when it has none. A "]" first (after an optional "^") is a member, and
// "[:...:]", "[.....]" and "[=...=]" inside are read whole.
std::size_t bracketEnd(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '^') ++i;
    if (i < text.size() && text[i] == ']') ++i;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ']') return i + 1;
        if (c == '[' && i + 1 < text.size() &&
            (text[i + 1] == ':' || text[i + 1] == '.' || text[i + 1] == '=')) {
            const char kind = text[i + 1];
            std::size_t j = i + 2;
            while (j + 1 < text.size() && !(text[j] == kind && text[j + 1] == ']')) ++j;
            if (j + 1 >= text.size()) return text.size();
            i = j + 2;
            continue;
        }
        ++i;
    }
    return text.size();
}

// What one element (a character, a group, a repeated element) stands for.
struct Element {
    std::uint64_t units = 0;
    bool nullable = false;  // it can match the empty text
    int depth = 0;          // repetitions of something nullable, nested this deep
};

// A group being read: its finished alternatives, the finished elements of the current one, and
// the last element, which a following repetition applies to.
struct Frame {
    std::uint64_t units = 0;
    bool anyAlternativeNullable = false;
    bool sequenceNullable = true;  // every finished element of the current alternative is
    int depth = 0;
    std::optional<Element> last;
};

}  // namespace

std::uint64_t posixPatternExpandedSize(std::string_view pattern, std::uint64_t cap) {
    const std::size_t nul = pattern.find('\0');
    if (nul != std::string_view::npos) pattern = pattern.substr(0, nul);
    const Saturating sat{cap};

    std::vector<Frame> frames(1);
    auto finishLast = [&] {
        Frame& frame = frames.back();
        if (!frame.last) return;
        frame.units = sat.add(frame.units, frame.last->units);
        frame.sequenceNullable = frame.sequenceNullable && frame.last->nullable;
        frame.depth = std::max(frame.depth, frame.last->depth);
        frame.last.reset();
    };
    auto element = [&](Element next) {
        finishLast();
        frames.back().last = next;
    };
    auto text = [&](std::uint64_t units, bool nullable = false) { element({units, nullable, 0}); };
    auto finishAlternative = [&] {
        finishLast();
        Frame& frame = frames.back();
        frame.anyAlternativeNullable = frame.anyAlternativeNullable || frame.sequenceNullable;
        frame.sequenceNullable = true;
    };
    // A repetition lays out copies of what it repeats, each with a node of its own (the loop, or
    // the choice that makes a copy optional). A repetition of something that can already match
    // nothing gives the compiler several empty paths through each copy, and such repetitions
    // nested two deep ("1**{500}", "()+{1,40}+", "a??{1,10}*") cost it seconds or more however
    // few units they have: they count as beyond every cap.
    auto repeat = [&](const Bound& bound, std::uint64_t textLength) {
        Frame& frame = frames.back();
        // Nothing to repeat: the compiler may take the operator as text, which a later
        // repetition could repeat in turn.
        if (!frame.last) return text(textLength);
        Element& repeated = *frame.last;
        const std::uint64_t copies =
            bound.unbounded ? sat.add(bound.lower, 1) : std::max(bound.upper, bound.lower);
        repeated.units =
            sat.multiply(sat.add(repeated.units, 1), std::max<std::uint64_t>(copies, 1));
        if (repeated.nullable) ++repeated.depth;
        repeated.nullable = repeated.nullable || bound.lower == 0;
    };
    auto closeGroup = [&] {
        finishAlternative();
        const Frame inner = frames.back();
        frames.pop_back();
        element({sat.add(inner.units, 1), inner.anyAlternativeNullable, inner.depth});
    };

    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        switch (c) {
            case '(':
                frames.emplace_back();
                ++i;
                break;
            case ')':
                if (frames.size() > 1) {
                    closeGroup();
                } else {
                    text(1);  // an unmatched ")" is an ordinary character
                }
                ++i;
                break;
            case '|':
                finishAlternative();
                ++i;
                break;
            case '*':
                repeat({0, 0, true}, 1);
                ++i;
                break;
            case '+':
                repeat({1, 0, true}, 1);  // one copy, then one repeated
                ++i;
                break;
            case '?':
                repeat({0, 1, false}, 1);
                ++i;
                break;
            case '{': {
                std::size_t end = 0;
                Bound bound;
                if (readBound(pattern, i, sat, end, bound)) {
                    repeat(bound, end - i);
                    i = end;
                } else {
                    text(1);
                    ++i;
                }
                break;
            }
            case '[':
                text(1);
                i = bracketEnd(pattern, i);
                break;
            case '\\': {
                // Word and buffer anchors, and back-references, may match the empty text.
                const char escaped = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
                text(1,
                     std::string_view("bB<>`'123456789").find(escaped) != std::string_view::npos &&
                         escaped != '\0');
                i += i + 1 < pattern.size() ? 2 : 1;
                break;
            }
            case '^':
            case '$':
                text(1, true);
                ++i;
                break;
            default:
                text(1);
                ++i;
                break;
        }
        const Frame& current = frames.back();
        if (current.depth >= 2 || (current.last && current.last->depth >= 2)) return cap;
        if (frames.front().units >= cap) return cap;
    }
    while (frames.size() > 1) closeGroup();  // the compiler refuses these; count them anyway
    finishAlternative();
    if (frames.front().depth >= 2) return cap;
    return std::min(frames.front().units, cap);
}

}  // namespace Platform
