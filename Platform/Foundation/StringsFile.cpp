/*
 * Turns the bytes of a strings file into a key and value table in two stages. decodeText first
 * brings UTF-8 or UTF-16 input to valid UTF-8, then Parser walks that text once with a single
 * position, alternating between skipping space and comments and reading a token. Utf16Joiner
 * serves both stages, since UTF-16 input and \U escapes both deliver surrogate halves one at a
 * time. The first fault ends the parse, and the entries read so far are dropped.
 */
#include "Platform/Foundation/StringsFile.h"

#include <cstdint>

#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/TextHelpers.h"

namespace Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one code point as one to four UTF-8 bytes. Surrogates and values above 0x10FFFF have no
// UTF-8 form and become U+FFFD, so the output stays valid. For example 0x20AC takes the three-byte
// branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// Joins a sequence of UTF-16 code units into UTF-8, pairing surrogates where they pair.
class Utf16Joiner {
  public:
    explicit Utf16Joiner(std::string& out) : out_(out) {}
    // A high surrogate still waiting at the end is written as U+FFFD here. The target string must
    // therefore outlive the joiner.
    ~Utf16Joiner() { flush(); }

    void add(char32_t unit) {
        if (pendingHigh_ != 0 && isLowSurrogate(unit)) {
            // Each half carries ten bits above its base. D83D then DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600, one character of four bytes.
            appendUtf8(out_, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh_ = 0;
            return;
        }
        // The unit does not complete a pair, so a waiting high half is unpaired and must be
        // written first to keep the order. A low half with nothing before it reaches appendUtf8
        // and becomes U+FFFD there.
        flush();
        if (isHighSurrogate(unit))
            pendingHigh_ = unit;
        else
            appendUtf8(out_, unit);
    }
    void flush() {
        if (pendingHigh_ != 0) appendUtf8(out_, kReplacement);
        pendingHigh_ = 0;
    }

  private:
    std::string& out_;
    char32_t pendingHigh_ = 0;  // a high surrogate waiting for its low half, or 0
};

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    {
        // The inner block ends the joiner before the return, so its last flush lands in the string
        // that is handed back.
        Utf16Joiner joiner(out);
        // Testing i + 1 keeps both bytes of a unit in range; an odd last byte is left for the
        // check after the loop.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<std::uint8_t>(bytes[i]);
            const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
            joiner.add(bigEndian ? (first << 8 | second) : (second << 8 | first));
        }
        if (bytes.size() % 2) joiner.add(kReplacement);
    }
    return out;
}

// The bytes an unquoted word may hold. Anything else, a non-ASCII byte included, ends the word, so
// such text has to be quoted.
bool isWordCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '_':
        case '$':
        case '+':
        case '/':
        case ':':
        case '.':
        case '-':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// One pass over the decoded text. Every step consumes at least one character or fails.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<StringsFile::Table> run(std::string* error) {
        StringsFile::Table table;
        // Each turn reads one entry, and the end of the text is accepted only here, between
        // entries. Empty input or input of comments alone therefore gives an empty table, not an
        // error.
        while (skipSpaceAndComments()) {
            if (atEnd()) return table;
            auto key = token();
            if (!key) return fail(error, "a quoted key was expected");
            if (!skipSpaceAndComments()) return fail(error, "a comment is not closed");
            if (peek(';')) {
                ++position_;
                // The key is copied for both arguments because it serves as the value as well.
                table.insert_or_assign(*key, *key);
                continue;
            }
            if (!peek('=')) return fail(error, "\"=\" was expected after the key");
            ++position_;
            if (!skipSpaceAndComments()) return fail(error, "a comment is not closed");
            auto value = token();
            if (!value) return fail(error, "a quoted value was expected");
            if (!skipSpaceAndComments()) return fail(error, "a comment is not closed");
            if (!peek(';')) return fail(error, "\";\" was expected after the value");
            ++position_;
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
        return fail(error, "a comment is not closed");
    }

  private:
    bool atEnd() const { return position_ >= text_.size(); }
    bool peek(char c) const { return !atEnd() && text_[position_] == c; }

    std::nullopt_t fail(std::string* error, const char* what) {
        if (error) *error = QRLFormat("line %lu: %s", static_cast<unsigned long>(line()), what);
        return std::nullopt;
    }

    // Counts line feeds before the current position, starting at 1. The scan from the start runs
    // only when a parse fails, so no line counter is kept while parsing.
    std::size_t line() const {
        std::size_t count = 1;
        for (std::size_t i = 0; i < position_ && i < text_.size(); ++i)
            if (text_[i] == '\n') ++count;
        return count;
    }

    /// False only for a block comment that never closes.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            const char c = text_[position_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++position_;
            } else if (text_.compare(position_, 2, "//") == 0) {
                const auto end = text_.find('\n', position_);
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.compare(position_, 2, "/*") == 0) {
                const auto end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos) return false;
                position_ = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // Reads a quoted string or a bare word. A quoted "" is a present, empty string, while a bare
    // word needs at least one character. Comment marks count only between tokens, so an unquoted
    // a//b is read whole.
    std::optional<std::string> token() {
        if (peek('"')) return quoted();
        const std::size_t start = position_;
        while (!atEnd() && isWordCharacter(text_[position_])) ++position_;
        if (position_ == start) return std::nullopt;
        return std::string(text_.substr(start, position_ - start));
    }

    std::optional<std::string> quoted() {
        ++position_;  // the opening quote
        std::string out;
        Utf16Joiner joiner(out);
        while (!atEnd()) {
            const char c = text_[position_++];
            if (c == '"') {
                // The flush must come before the return: the joiner's destructor runs after the
                // result has been formed, too late to add a pending U+FFFD.
                joiner.flush();
                return out;
            }
            if (c != '\\') {
                // An ordinary character breaks a surrogate pair, so a waiting half is written
                // before it.
                joiner.flush();
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            const char escaped = text_[position_++];
            if (escaped == 'U' || escaped == 'u') {
                char32_t unit = 0;
                int digits = 0;
                // Takes up to four hex digits and stops at the first other character, which is
                // left for the next turn. \U41 before a quote gives 4, then 4 << 4 | 1 = 0x41, the
                // letter A. No digit at all fails the token.
                for (; digits < 4 && !atEnd(); ++digits) {
                    const int value = hexValue(text_[position_]);
                    if (value < 0) break;
                    unit = unit << 4 | static_cast<char32_t>(value);
                    ++position_;
                }
                if (digits == 0) return std::nullopt;
                // No flush here, unlike the other branches: two escapes in a row may be the halves
                // of one pair.
                joiner.add(unit);
                continue;
            }
            joiner.flush();
            switch (escaped) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    out += '\0';
                    break;
                default:
                    out += escaped;
                    break;  // \" \\ \' and any other character as itself
            }
        }
        return std::nullopt;  // the closing quote is missing
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::string StringsFile::decodeText(std::string_view bytes) {
    // The mark alone decides between the encodings; input without one is taken as UTF-8. The
    // UTF-16 branches skip the repair below because appendUtf8 already writes valid text.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return decodeUtf16(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return decodeUtf16(bytes.substr(2), true);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Texts end up in labels and alerts, which take only valid UTF-8.
    return validUtf8(bytes);
}

std::optional<StringsFile::Table> StringsFile::parse(std::string_view bytes, std::string* error) {
    // The parser holds only a view, so the decoded text needs a name that lives until run returns.
    // The table owns its strings and does not depend on it.
    const std::string text = decodeText(bytes);
    return Parser(text).run(error);
}

}  // namespace Platform
