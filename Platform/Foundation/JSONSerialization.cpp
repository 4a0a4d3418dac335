#include "Platform/Foundation/JSONSerialization.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {
namespace {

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
            out.get_ref<QRLValue::object_t&>().reserve(object.size());  // one allocation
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

// The fast parser of this thread, lent for one read. A read that starts while another one on
// the same thread is still being visited, or a very long text (whose buffers are not worth
// keeping), gets a parser of its own.
class ParserLease {
  public:
    explicit ParserLease(std::size_t length) {
        thread_local simdjson::dom::parser shared = makeParser();
        thread_local bool sharedInUse = false;
        if (!sharedInUse && length <= kLongestKeptText) {
            parser_ = &shared;
            inUse_ = &sharedInUse;
            sharedInUse = true;
        } else {
            own_ = makeParser();
            parser_ = &own_;
        }
    }
    ~ParserLease() {
        if (inUse_) *inUse_ = false;
    }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;

    simdjson::dom::parser& parser() { return *parser_; }

  private:
    static constexpr std::size_t kLongestKeptText = 1 << 20;

    // The parser refuses nesting deeper than the platform reader allows, as the reader itself
    // does; its buffers grow with the texts and keep that depth.
    static simdjson::dom::parser makeParser() {
        simdjson::dom::parser parser;
        // Without its first buffers the parser makes them at its first text, at this depth.
        // Out of memory here leaves the parser at the library's default depth, which visit()
        // sees and then leaves every text to the slow reader.
        (void)(parser.allocate(4096, JSONSerialization::kMaxDepth) == simdjson::SUCCESS);
        return parser;
    }

    simdjson::dom::parser* parser_ = nullptr;
    bool* inUse_ = nullptr;
    simdjson::dom::parser own_{0};
};

// The library's reader, for the texts simdjson refuses: it judges them by the platform's rules
// (a lone surrogate escape read as U+FFFD, nesting refused beyond kMaxDepth) and accepts numbers
// beyond 64 bits as floating-point.
std::optional<QRLValue> slowRead(std::string_view text, std::string* error) {
    const Scan s = scan(text);
    if (s.depth > JSONSerialization::kMaxDepth) {
        if (error) *error = "JSON text nested too deeply";
        return std::nullopt;
    }
    std::string repaired;
    if (s.loneSurrogate) {
        repaired = replaceLoneSurrogates(text);
        text = repaired;
        ParserLease lease(text.size());
        simdjson::dom::element root;
        if (lease.parser().parse(text.data(), text.size(), true).get(root) == simdjson::SUCCESS) {
            QRLValue value;
            convert(root, value);
            return value;
        }
    }
    QRLValue value = QRLValue::parse(text, nullptr, false);
    if (!value.is_discarded()) return value;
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

constexpr const char* kNotAContainer =
    "JSON text did not start with array or object and option to allow fragments not set.";

// ---- Writing --------------------------------------------------------------------------------

// The longest text of a finite double as the library writes it ("-1.2345678901234567e-308").
constexpr std::size_t kLongestFloatText = 25;
constexpr std::size_t kLongestIntegerText = 20;

// Bytes of a string's compact text: its quotes, and the escapes that control characters, quotes
// and backslashes take.
std::size_t stringTextSize(std::string_view text) {
    std::size_t size = text.size() + 2;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        const bool shortEscape =
            c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
        size += shortEscape ? 1 : 5;
    }
    return size;
}

struct Measure {
    std::size_t bytes = 0;  // at most this many bytes of text
    bool validUtf8 = true;
    std::string refusal;  // why the value cannot be written at all
};

// One walk over the value: whether it can be written, and how much room its text needs.
void measure(const QRLValue& v, Measure& m) {
    switch (v.type()) {
        case QRLValue::value_t::binary:
            m.refusal = "Invalid type in JSON write (byte buffer)";
            return;
        case QRLValue::value_t::number_float:
            if (!std::isfinite(v.get<double>()))
                m.refusal = "Invalid number value (NaN or infinity) in JSON write";
            m.bytes += kLongestFloatText;
            return;
        case QRLValue::value_t::number_integer:
        case QRLValue::value_t::number_unsigned:
            m.bytes += kLongestIntegerText;
            return;
        case QRLValue::value_t::string: {
            const auto& text = v.get_ref<const std::string&>();
            if (m.validUtf8 && !simdjson::validate_utf8(text.data(), text.size()))
                m.validUtf8 = false;
            m.bytes += stringTextSize(text);
            return;
        }
        case QRLValue::value_t::array:
            m.bytes += 2 + v.size();
            // Nesting is bounded: values from outside are read with a depth limit.
            for (const auto& e : v) {
                measure(e, m);
                if (!m.refusal.empty()) return;
            }
            return;
        case QRLValue::value_t::object:
            m.bytes += 2 + 2 * v.size();
            for (const auto& [key, e] : v.items()) {
                if (m.validUtf8 && !simdjson::validate_utf8(key.data(), key.size()))
                    m.validUtf8 = false;
                m.bytes += stringTextSize(key);
                measure(e, m);
                if (!m.refusal.empty()) return;
            }
            return;
        default:  // null, booleans; discarded values never reach here
            m.bytes += 5;
            return;
    }
}

// A string as the library writes it (no escaping of "/", non-ASCII kept, control characters as
// \u00XX but for \b \f \n \r \t), copying runs of plain text in bulk.
void writeString(std::string_view text, std::string& out) {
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
                const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escape, 6);
            }
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

template <class Integer>
void writeInteger(Integer value, std::string& out) {
    char digits[kLongestIntegerText + 1];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The compact text of a value that measure() found writable and valid UTF-8.
void writeCompact(const QRLValue& v, std::string& out) {
    switch (v.type()) {
        case QRLValue::value_t::string:
            writeString(v.get_ref<const std::string&>(), out);
            return;
        case QRLValue::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                writeCompact(e, out);
            }
            out += ']';
            return;
        }
        case QRLValue::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, e] : v.items()) {
                if (!first) out += ',';
                first = false;
                writeString(key, out);
                out += ':';
                writeCompact(e, out);
            }
            out += '}';
            return;
        }
        case QRLValue::value_t::number_integer:
            writeInteger(v.get<std::int64_t>(), out);
            return;
        case QRLValue::value_t::number_unsigned:
            writeInteger(v.get<std::uint64_t>(), out);
            return;
        case QRLValue::value_t::number_float:
            appendJSONNumber(v.get<double>(), out);
            return;
        case QRLValue::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        default:
            out += "null";
            return;
    }
}

}  // namespace

void appendJSONNumber(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The library's own shortest form, so this text is exactly the one it writes.
    char text[64];
    const char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<std::size_t>(end - text));
}

void appendJSONString(std::string_view utf8, std::string& out) {
    if (!simdjson::validate_utf8(utf8.data(), utf8.size())) {  // rare: the library replaces
        out += QRLValue(std::string(utf8)).dump(-1, ' ', false, QRLValue::error_handler_t::replace);
        return;
    }
    writeString(utf8, out);
}

// ---- JSONElement ----------------------------------------------------------------------------

struct JSONElementAccess {
    using Element = simdjson::dom::element;
    static_assert(sizeof(Element) <= sizeof(JSONElement::element_));
    static_assert(std::is_trivially_copyable_v<Element>);

    static JSONElement make(Element element) {
        JSONElement made;
        std::memcpy(made.element_, &element, sizeof element);
        return made;
    }
    static JSONElement make(const QRLValue& value) {
        JSONElement made;
        made.value_ = &value;
        return made;
    }
    static Element element(const JSONElement& e) {
        Element element;
        std::memcpy(&element, e.element_, sizeof element);
        return element;
    }
};

JSONElement::Kind JSONElement::kind() const {
    if (value_) {
        switch (value_->type()) {
            case QRLValue::value_t::boolean:
                return Kind::Boolean;
            case QRLValue::value_t::number_integer:
                return Kind::Integer;
            case QRLValue::value_t::number_unsigned:
                return Kind::Unsigned;
            case QRLValue::value_t::number_float:
                return Kind::Float;
            case QRLValue::value_t::string:
                return Kind::String;
            case QRLValue::value_t::array:
                return Kind::Array;
            case QRLValue::value_t::object:
                return Kind::Object;
            default:
                return Kind::Null;
        }
    }
    using simdjson::dom::element_type;
    switch (JSONElementAccess::element(*this).type()) {
        case element_type::ARRAY:
            return Kind::Array;
        case element_type::OBJECT:
            return Kind::Object;
        case element_type::STRING:
            return Kind::String;
        case element_type::INT64:
            return Kind::Integer;
        case element_type::UINT64:
            return Kind::Unsigned;
        case element_type::DOUBLE:
            return Kind::Float;
        case element_type::BOOL:
            return Kind::Boolean;
        case element_type::NULL_VALUE:
            return Kind::Null;
    }
    return Kind::Null;
}

const char* JSONElement::typeName() const {
    switch (kind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return "boolean";
        case Kind::Integer:
        case Kind::Unsigned:
        case Kind::Float:
            return "number";
        case Kind::String:
            return "string";
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "object";
    }
    return "null";
}

std::optional<std::string_view> JSONElement::string() const {
    if (value_) {
        if (!value_->is_string()) return std::nullopt;
        return std::string_view(value_->get_ref<const std::string&>());
    }
    std::string_view text;
    if (JSONElementAccess::element(*this).get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return text;
}

std::size_t JSONElement::size() const {
    if (value_) return value_->is_array() ? value_->size() : 0;
    simdjson::dom::array array;
    if (JSONElementAccess::element(*this).get_array().get(array) != simdjson::SUCCESS) return 0;
    return array.size();
}

void JSONElement::forEach(const std::function<void(const JSONElement&)>& each) const {
    if (value_) {
        if (!value_->is_array()) return;
        for (const auto& child : *value_) each(JSONElementAccess::make(child));
        return;
    }
    simdjson::dom::array array;
    if (JSONElementAccess::element(*this).get_array().get(array) != simdjson::SUCCESS) return;
    for (simdjson::dom::element child : array) each(JSONElementAccess::make(child));
}

std::optional<JSONElement> JSONElement::member(std::string_view key) const {
    if (value_) {
        if (!value_->is_object()) return std::nullopt;
        const auto it = value_->find(key);
        if (it == value_->end()) return std::nullopt;
        return JSONElementAccess::make(*it);
    }
    simdjson::dom::object object;
    if (JSONElementAccess::element(*this).get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<JSONElement> found;
    for (simdjson::dom::key_value_pair field : object) {
        if (field.key == key) found = JSONElementAccess::make(field.value);  // the last one wins
    }
    return found;
}

QRLValue JSONElement::toValue() const {
    if (value_) return *value_;
    QRLValue value;
    convert(JSONElementAccess::element(*this), value);
    return value;
}

// ---- JSONSerialization ----------------------------------------------------------------------

bool JSONSerialization::appendCompact(const QRLValue& value, std::string& out, std::string* error) {
    Measure m;
    measure(value, m);
    if (!m.refusal.empty()) {
        if (error) *error = m.refusal;
        return false;
    }
    if (!m.validUtf8) {  // rare: the library's writer replaces what is not UTF-8
        out += value.dump(-1, ' ', false, QRLValue::error_handler_t::replace);
        return true;
    }
    out.reserve(out.size() + m.bytes + 8);  // and a little for what the caller adds after it
    writeCompact(value, out);
    return true;
}

std::optional<std::string> JSONSerialization::write(const QRLValue& value, Layout layout,
                                                    std::string* error) {
    if (layout == Layout::Compact) {
        std::string out;
        if (!appendCompact(value, out, error)) return std::nullopt;
        return out;
    }
    Measure m;
    measure(value, m);
    if (!m.refusal.empty()) {
        if (error) *error = m.refusal;
        return std::nullopt;
    }
    return value.dump(2, ' ', false, QRLValue::error_handler_t::replace);
}

bool JSONSerialization::visit(std::string_view text, bool allowFragments,
                              const std::function<void(const JSONElement&)>& visitor,
                              std::string* error) {
    {
        // Most texts: simdjson alone, which refuses what the platform's rules treat specially
        // (lone surrogate escapes, nesting beyond kMaxDepth, invalid UTF-8, huge integers).
        ParserLease lease(text.size());
        simdjson::dom::parser& parser = lease.parser();
        simdjson::dom::element root;
        if (parser.max_depth() <= static_cast<std::size_t>(kMaxDepth) &&
            parser.parse(text.data(), text.size(), true).get(root) == simdjson::SUCCESS) {
            if (!allowFragments && !root.is_array() && !root.is_object()) {
                if (error) *error = kNotAContainer;
                return false;
            }
            visitor(JSONElementAccess::make(root));
            return true;
        }
    }
    const std::optional<QRLValue> value = slowRead(text, error);
    if (!value) return false;
    if (!allowFragments && !value->is_array() && !value->is_object()) {
        if (error) *error = kNotAContainer;
        return false;
    }
    visitor(JSONElementAccess::make(*value));
    return true;
}

std::optional<QRLValue> JSONSerialization::read(std::string_view text, bool allowFragments,
                                                std::string* error) {
    std::optional<QRLValue> result;
    if (!visit(
            text, allowFragments, [&](const JSONElement& root) { result = root.toValue(); }, error))
        return std::nullopt;
    return result;
}

}  // namespace Platform
