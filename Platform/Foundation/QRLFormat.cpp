/*
 * Expands printf-style format strings and prints values as readable text. QRLFormatArgs walks the
 * format once, copies plain text through, splits each placeholder into a Spec and takes the next
 * argument for it. Numbers are widened to 64 bits or double and printed by snprintf with a
 * specifier rebuilt from the parsed parts, so the caller's format never goes to snprintf whole.
 * Object placeholders and QRLDescription share describe, which recurses through containers and
 * tracks the indent.
 */
#include "Platform/Foundation/QRLFormat.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

void appendIndent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level) * 4, ' ');
}

// Letters, digits, underscore, dot and bytes from 0x80 up stay bare, so a.b_1 has no quotes but
// a-b does. The loop reads unsigned chars because isalnum must not be given a negative value.
bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return true;
    }
    return false;
}

std::string numberText(const QRLValue& v) {
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    // Tested before the signed case so that a value above the signed 64-bit maximum does not come
    // out negative.
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    char buf[64];
    // Writes the shortest text that reads back as the same double: 0.1 gives 0.1 and 1.0 gives 1.
    // That form fits easily in the buffer.
    auto res = std::to_chars(buf, buf + sizeof buf, v.get<double>());
    return std::string(buf, res.ptr);
}

// The nested flag is false only for the outermost value, so a text on its own is printed as is,
// while texts inside containers are quoted where needed. The level is the indent of the closing
// bracket; items sit one step deeper.
void describe(const QRLValue& v, std::string& out, int level, bool nested) {
    switch (v.type()) {
        case QRLValue::value_t::null:
            out += "<null>";
            return;
        case QRLValue::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            if (nested && needsQuotes(s)) {
                out += '"';
                for (char c : s) {
                    if (c == '"' || c == '\\') out += '\\';
                    out += c;
                }
                out += '"';
            } else {
                out += s;
            }
            return;
        }
        case QRLValue::value_t::binary: {
            static const char* hex = "0123456789abcdef";
            out += '<';
            const auto& b = v.get_binary();
            for (std::size_t i = 0; i < b.size(); ++i) {
                // Groups the hex by four bytes: 01 02 03 04 05 prints as <01020304 05>.
                if (i && i % 4 == 0) out += ' ';
                out += hex[b[i] >> 4];
                out += hex[b[i] & 15];
            }
            out += '>';
            return;
        }
        case QRLValue::value_t::array: {
            out += "(\n";
            bool first = true;
            for (const auto& e : v) {
                // The comma goes before each item but the first, so none trails the last one. In
                // an object each entry ends with its own semicolon instead.
                if (!first) out += ",\n";
                first = false;
                appendIndent(out, level + 1);
                describe(e, out, level + 1, true);
            }
            out += '\n';
            appendIndent(out, level);
            out += ')';
            return;
        }
        case QRLValue::value_t::object: {
            out += "{\n";
            for (const auto& [k, e] : v.items()) {
                appendIndent(out, level + 1);
                // The key is wrapped as a value so that it follows the same quoting rules as a
                // text item.
                describe(QRLValue(k), out, level + 1, true);
                out += " = ";
                describe(e, out, level + 1, true);
                out += ";\n";
            }
            appendIndent(out, level);
            out += '}';
            return;
        }
        default:
            out += numberText(v);
            return;
    }
}

struct Spec {
    std::string flags;
    std::string width;
    std::string precision;  // with its leading '.', or empty
    std::string length;
    char conversion = 0;
};

// The type of value must match the conversion in spec, since snprintf cannot check it.
std::string printfText(const std::string& spec, auto value) {
    char small[128];
    // snprintf returns the full length without the terminator, even when the text was cut. A
    // result of 127 fits in the small buffer; one of 128 takes the second pass, whose extra byte
    // for the terminator is dropped by the resize.
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Reads any argument as a signed integer. A double loses its fraction, so 3.9 gives 3, and a text,
// a pointer or an absent argument gives 0.
std::int64_t asSigned(const QRLFormatArg::Storage& s) {
    if (auto p = std::get_if<std::int64_t>(&s)) return *p;
    if (auto p = std::get_if<std::uint64_t>(&s)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<double>(&s)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<const QRLValue*>(&s)) return Platform::integerValue(**p);
    return 0;
}

std::uint64_t asUnsigned(const QRLFormatArg::Storage& s) {
    if (auto p = std::get_if<std::uint64_t>(&s)) return *p;
    // Lets a pointer be printed as a number. The remaining kinds go through asSigned, where -1
    // becomes all 64 bits set.
    if (auto p = std::get_if<const void*>(&s)) return reinterpret_cast<std::uintptr_t>(*p);
    return static_cast<std::uint64_t>(asSigned(s));
}

// A text, a pointer or an absent argument gives 0.0.
double asDouble(const QRLFormatArg::Storage& s) {
    if (auto p = std::get_if<double>(&s)) return *p;
    if (auto p = std::get_if<std::int64_t>(&s)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::uint64_t>(&s)) return static_cast<double>(*p);
    if (auto p = std::get_if<const QRLValue*>(&s)) return Platform::doubleValue(**p);
    return 0.0;
}

void appendObjectText(std::string& out, const QRLFormatArg::Storage& s) {
    if (auto p = std::get_if<std::string_view>(&s)) {
        out.append(*p);
    } else if (auto p = std::get_if<std::int64_t>(&s)) {
        out += std::to_string(*p);
    } else if (auto p = std::get_if<std::uint64_t>(&s)) {
        out += std::to_string(*p);
    } else if (auto p = std::get_if<double>(&s)) {
        // Goes through numberText so that a bare double looks the same as one held in a value.
        out += numberText(QRLValue(*p));
    } else if (auto p = std::get_if<const QRLValue*>(&s)) {
        describe(**p, out, 0, false);
    } else if (auto p = std::get_if<const void*>(&s)) {
        out += printfText("%p", *p);
    } else {
        out += "(null)";
    }
}

std::string objectText(const QRLFormatArg::Storage& s) {
    std::string out;
    appendObjectText(out, s);
    return out;
}

// Pads with spaces up to the width, counted in bytes, and never cuts. For ab, a width of 5 puts
// three spaces in front, or behind with the minus flag; the zero flag has no effect here.
std::string applyWidth(std::string text, const Spec& spec) {
    if (spec.width.empty()) return text;
    const auto width = static_cast<std::size_t>(std::stoul(spec.width));
    if (text.size() >= width) return text;
    const bool left = spec.flags.find('-') != std::string::npos;
    return left ? text + std::string(width - text.size(), ' ')
                : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string QRLDescription(const QRLValue& value) {
    std::string out;
    describe(value, out, 0, false);
    return out;
}

std::string QRLFormatArgs(std::string_view format, const QRLFormatArg* args, std::size_t count) {
    std::string out;
    out.reserve(format.size() + 16 * count);
    std::size_t next = 0;
    const QRLFormatArg::Storage absent = QRLFormatArg::Absent{};
    // Once the arguments run out, each further call returns the same absent value. It is declared
    // outside the lambda so that the returned reference stays valid.
    auto take = [&]() -> const QRLFormatArg::Storage& {
        return next < count ? args[next++].storage() : absent;
    };

    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            const std::size_t percent = format.find('%', i);
            const std::size_t end = percent == std::string_view::npos ? format.size() : percent;
            out.append(format.substr(i, end - i));
            // Stops one short because the loop's own increment then lands on the next percent sign
            // or the end.
            i = end - 1;
            continue;
        }
        // Fast path for the most common placeholder.
        if (i + 1 < format.size() && format[i + 1] == '@') {
            appendObjectText(out, take());
            ++i;
            continue;
        }
        // The parts are read in printf order. In %08lx the 0 is a flag, 8 the width, l the length
        // and x the conversion; the rebuilt specifier is %08llx, and 255 prints as 000000ff.
        Spec spec;
        std::size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ #0'").find(format[j]) != std::string_view::npos)
            spec.flags += format[j++];
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            spec.width += format[j++];
        if (j < format.size() && format[j] == '.') {
            spec.precision += format[j++];
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
                spec.precision += format[j++];
        }
        while (j < format.size() &&
               std::string_view("hlqLzjt").find(format[j]) != std::string_view::npos)
            spec.length += format[j++];
        if (j >= format.size()) {  // a lone '%' at the end stays as written
            out.append(format.substr(i));
            break;
        }
        spec.conversion = format[j];
        i = j;
        // The length is left out because the value passed on is already widened; each case adds
        // the length that matches its own type.
        const std::string base = "%" + spec.flags + spec.width + spec.precision;
        switch (spec.conversion) {
            case '%':
                out += '%';
                break;
            case '@':
                out += applyWidth(objectText(take()), spec);
                break;
            case 's': {
                const auto& s = take();
                std::string text = objectText(s);
                // Precision cuts the text to that many bytes before the width pads it: %5.3s with
                // abcdef gives two spaces and abc.
                if (!spec.precision.empty() && spec.precision.size() > 1) {
                    text = text.substr(0, std::stoul(spec.precision.substr(1)));
                }
                out += applyWidth(std::move(text), spec);
                break;
            }
            case 'd':
            case 'i':
                // Signed values are printed in full whatever the length says, so %d shows
                // 5000000000 unchanged.
                out += printfText(base + "lld", static_cast<long long>(asSigned(take())));
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                // For -1 this is 64 set bits: %x keeps the low 32 and prints ffffffff, while %lx
                // prints sixteen f digits.
                unsigned long long u = asUnsigned(take());
                // Without a 64-bit length the argument is a 32-bit value, as the platform reads it.
                if (spec.length.empty() || spec.length == "h" || spec.length == "hh")
                    u &= 0xffffffffULL;
                out += printfText(base + "ll" + spec.conversion, u);
                break;
            }
            case 'c':
                out += static_cast<char>(asSigned(take()));
                break;
            case 'p':
                // Going through asUnsigned lets an integer argument be shown as an address too.
                // Flags and width are not applied.
                out += printfText("%p", reinterpret_cast<const void*>(
                                            static_cast<std::uintptr_t>(asUnsigned(take()))));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // The value is a plain double, so a length such as L must not reach snprintf,
                // which would then expect a long double.
                out += printfText(base + spec.conversion, asDouble(take()));
                break;
            default:  // unknown conversion: keep the text as written
                out += '%';
                // No argument is taken, so the placeholders that follow still get their own.
                out += spec.flags + spec.width + spec.precision + spec.length + spec.conversion;
                break;
        }
    }
    return out;
}
