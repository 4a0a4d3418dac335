#include "Platform/Foundation/JSONSerialization.h"

#include <cmath>
#include <vector>

namespace Platform {
namespace {

// Finds the first value the platform's writer refuses; empty when the value can be written.
std::string unwritable(const QRLValue& root) {
    std::vector<const QRLValue*> stack{&root};
    while (!stack.empty()) {
        const QRLValue* v = stack.back();
        stack.pop_back();
        switch (v->type()) {
            case QRLValue::value_t::binary:
                return "Invalid type in JSON write (byte buffer)";
            case QRLValue::value_t::number_float:
                if (!std::isfinite(v->get<double>())) return "Invalid number value (NaN or infinity) in JSON write";
                break;
            case QRLValue::value_t::array:
            case QRLValue::value_t::object:
                for (const auto& e : *v) stack.push_back(&e);
                break;
            default:
                break;
        }
    }
    return {};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at text[i] (the backslash), or -1.
int escapeUnit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hexValue(text[i + k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

struct Scan {
    int depth = 0;
    bool loneSurrogate = false;
};

// One pass over the text: the deepest nesting outside strings, and whether a lone surrogate
// escape occurs inside one.
Scan scan(std::string_view text) {
    Scan result;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\' && i + 1 < text.size()) {
                if (text[i + 1] == 'u') {
                    const int unit = escapeUnit(text, i);
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        const int low = escapeUnit(text, i + 6);
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            i += 11;
                            continue;
                        }
                        result.loneSurrogate = true;
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        result.loneSurrogate = true;
                    }
                }
                ++i;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > result.depth) result.depth = depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return result;
}

// A copy of the text with every lone surrogate escape replaced by "\uFFFD".
std::string replaceLoneSurrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const int unit = text[i + 1] == 'u' ? escapeUnit(text, i) : -1;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapeUnit(text, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += c;
            out += text[i + 1];
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> JSONSerialization::write(const QRLValue& value, Layout layout, std::string* error) {
    if (auto why = unwritable(value); !why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    const int indent = layout == Layout::Indented ? 2 : -1;
    return value.dump(indent, ' ', false, QRLValue::error_handler_t::replace);
}

std::optional<QRLValue> JSONSerialization::read(std::string_view text, bool allowFragments, std::string* error) {
    const Scan s = scan(text);
    if (s.depth > kMaxDepth) {
        if (error) *error = "JSON text nested too deeply";
        return std::nullopt;
    }
    std::string repaired;
    if (s.loneSurrogate) {
        repaired = replaceLoneSurrogates(text);
        text = repaired;
    }
    QRLValue value = QRLValue::parse(text, nullptr, false);
    if (value.is_discarded()) {
        // Parse again with exceptions only to obtain the parser's description.
        try {
            const QRLValue again = QRLValue::parse(text);
            (void)again;
            if (error) *error = "JSON text did not parse";
        } catch (const QRLValue::exception& e) {
            if (error) *error = e.what();
        }
        return std::nullopt;
    }
    if (!allowFragments && !value.is_array() && !value.is_object()) {
        if (error) *error = "JSON text did not start with array or object and option to allow fragments not set.";
        return std::nullopt;
    }
    return value;
}

}  // namespace Platform
