#include "Platform/Foundation/JSONSerialization.h"

#include <simdjson.h>

#include <cmath>
#include <vector>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {
namespace {

// Finds the first value the platform's writer refuses; empty when the value can be written.
std::string unwritable(const QRLValue& v) {
    switch (v.type()) {
        case QRLValue::value_t::binary:
            return "Invalid type in JSON write (byte buffer)";
        case QRLValue::value_t::number_float:
            if (!std::isfinite(v.get<double>()))
                return "Invalid number value (NaN or infinity) in JSON write";
            return {};
        case QRLValue::value_t::array:
        case QRLValue::value_t::object:
            // Nesting is bounded: values from outside are read with a depth limit.
            for (const auto& e : v) {
                if (auto why = unwritable(e); !why.empty()) return why;
            }
            return {};
        default:
            return {};
    }
}

// The code unit of a "\uXXXX" escape starting at text[i] (the backslash), or -1.
int escapeUnit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hexDigitValue(text[i + k]);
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

// Builds the value from simdjson's document; numbers keep their kind (integer, unsigned,
// floating-point) as the text wrote them.
void convert(simdjson::dom::element element, QRLValue& out) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::ARRAY: {
            out = QRLValue::array();
            auto& items = out.get_ref<QRLValue::array_t&>();
            const simdjson::dom::array array = element.get_array().value_unsafe();
            items.reserve(array.size());
            for (simdjson::dom::element child : array) {
                items.emplace_back();
                convert(child, items.back());
            }
            return;
        }
        case element_type::OBJECT: {
            out = QRLValue::object();
            // Copied out of the result first: ranging over the result's member would dangle.
            const simdjson::dom::object object = element.get_object().value_unsafe();
            for (simdjson::dom::key_value_pair field : object) {
                convert(field.value, out[std::string(field.key)]);  // a later duplicate key wins
            }
            return;
        }
        case element_type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return;
        case element_type::INT64:
            out = element.get_int64().value_unsafe();
            return;
        case element_type::UINT64:
            out = element.get_uint64().value_unsafe();
            return;
        case element_type::DOUBLE:
            out = element.get_double().value_unsafe();
            return;
        case element_type::BOOL:
            out = element.get_bool().value_unsafe();
            return;
        case element_type::NULL_VALUE:
            out = nullptr;
            return;
    }
}

// The fast reader; absent when simdjson refuses the text, which the library's own parser then
// judges (it also accepts numbers beyond 64 bits as floating-point, and describes errors).
std::optional<QRLValue> fastRead(std::string_view text) {
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(simdjson::padded_string(text)).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    QRLValue value;
    convert(root, value);
    return value;
}

// Compact writer with the library's exact output (no escaping of "/", non-ASCII kept, control
// characters as \u00XX but for \b \f \n \r \t), copying runs of plain text in bulk. Gives false
// when it meets text that is not valid UTF-8, which the library's writer then replaces.
bool writeCompact(const QRLValue& v, std::string& out) {
    switch (v.type()) {
        case QRLValue::value_t::string: {
            const auto& text = v.get_ref<const std::string&>();
            if (!simdjson::validate_utf8(text.data(), text.size())) return false;
            out += '"';
            std::size_t run = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                if (c >= 0x20 && c != '"' && c != '\\') continue;
                out.append(text, run, i - run);
                run = i + 1;
                switch (c) {
                    case '"':
                        out += "\\\"";
                        break;
                    case '\\':
                        out += "\\\\";
                        break;
                    case '\b':
                        out += "\\b";
                        break;
                    case '\f':
                        out += "\\f";
                        break;
                    case '\n':
                        out += "\\n";
                        break;
                    case '\r':
                        out += "\\r";
                        break;
                    case '\t':
                        out += "\\t";
                        break;
                    default: {
                        static const char* hex = "0123456789abcdef";
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 15];
                    }
                }
            }
            out.append(text, run, text.size() - run);
            out += '"';
            return true;
        }
        case QRLValue::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                if (!writeCompact(e, out)) return false;
            }
            out += ']';
            return true;
        }
        case QRLValue::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, e] : v.items()) {
                if (!first) out += ',';
                first = false;
                if (!writeCompact(QRLValue(key), out)) return false;
                out += ':';
                if (!writeCompact(e, out)) return false;
            }
            out += '}';
            return true;
        }
        default:  // numbers, booleans and null exactly as the library writes them
            out += v.dump();
            return true;
    }
}

}  // namespace

std::optional<std::string> JSONSerialization::write(const QRLValue& value, Layout layout,
                                                    std::string* error) {
    if (auto why = unwritable(value); !why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    if (layout == Layout::Compact) {
        std::string out;
        if (writeCompact(value, out)) return out;
    }
    const int indent = layout == Layout::Indented ? 2 : -1;
    return value.dump(indent, ' ', false, QRLValue::error_handler_t::replace);
}

std::optional<QRLValue> JSONSerialization::read(std::string_view text, bool allowFragments,
                                                std::string* error) {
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
    std::optional<QRLValue> fast = fastRead(text);
    QRLValue value = fast ? std::move(*fast) : QRLValue::parse(text, nullptr, false);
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
        if (error)
            *error =
                "JSON text did not start with array or object and option to allow fragments not "
                "set.";
        return std::nullopt;
    }
    return value;
}

}  // namespace Platform
