/*
 * Turns the option string into a record by table lookup. parseOptions splits the string, finds the
 * setter for each key and hands it the value in two forms, as read by valueOf and as written.
 * Yes/no options use the first form and text options the second, so a new option needs a member
 * and one table entry.
 */
#include "Plugins/in-app-browser/QRLInAppBrowserOptions.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/TextValues.h"

namespace {

// Empty pieces are kept, so an empty text gives one empty part and "a=b=c" gives three. The parts
// are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool isDigit(char c) {
    // Without the cast a byte above 127 could reach isdigit as a negative number, which it does
    // not accept.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

/// A value as the option string gives it: a number, a yes/no, or the text as written.
using Value = std::variant<double, bool, std::string>;

Value valueOf(std::string_view written) {
    const std::string lowered = Platform::lowercaseString(std::string(written));
    // The lower-cased copy is tested so that "YES" and "No" match below as well. digits points
    // into that copy, which therefore has to live until the number is read.
    if (QRLInAppBrowserOptions::readsAsDecimalNumber(lowered)) {
        std::string_view digits = lowered;
        if (digits.front() == '+') digits.remove_prefix(1);  // from_chars takes no "+"
        double number = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        return number;
    }
    if (lowered == "yes") return true;
    if (lowered == "no") return false;
    return std::string(written);
}

bool boolOf(const Value& value) {
    // A number is true unless it is zero: "location=0" turns the option off and "location=2" turns
    // it on.
    if (const auto* number = std::get_if<double>(&value)) return *number != 0;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag;
    return Platform::textBoolValue(std::get<std::string>(value));
}

using Setter = std::function<void(QRLInAppBrowserOptions&, const Value&, std::string_view)>;

Setter flag(bool QRLInAppBrowserOptions::*member) {
    return [member](QRLInAppBrowserOptions& options, const Value& value, std::string_view) {
        options.*member = boolOf(value);
    };
}

// A text option takes the value as written, whatever it reads as.
Setter text(std::string QRLInAppBrowserOptions::*member) {
    return [member](QRLInAppBrowserOptions& options, const Value&, std::string_view written) {
        options.*member = std::string(written);
    };
}

// Naming the option gives the optional a value, which tells it apart from one the string does not
// mention.
Setter optionalText(std::optional<std::string> QRLInAppBrowserOptions::*member) {
    return [member](QRLInAppBrowserOptions& options, const Value&, std::string_view written) {
        options.*member = std::string(written);
    };
}

const std::map<std::string, Setter, std::less<>>& setters() {
    using O = QRLInAppBrowserOptions;
    // Built once, on first use. The keys must be in lower case, because parseOptions lower-cases
    // what it looks up.
    static const std::map<std::string, Setter, std::less<>> table = {
        {"location", flag(&O::location)},
        {"toolbar", flag(&O::toolbar)},
        {"closebuttoncaption", optionalText(&O::closebuttoncaption)},
        {"toolbarposition", text(&O::toolbarposition)},
        {"clearcache", flag(&O::clearcache)},
        {"clearsessioncache", flag(&O::clearsessioncache)},
        {"presentationstyle", optionalText(&O::presentationstyle)},
        {"transitionstyle", optionalText(&O::transitionstyle)},
        {"enableviewportscale", flag(&O::enableviewportscale)},
        {"mediaplaybackrequiresuseraction", flag(&O::mediaplaybackrequiresuseraction)},
        {"allowinlinemediaplayback", flag(&O::allowinlinemediaplayback)},
        {"keyboarddisplayrequiresuseraction", flag(&O::keyboarddisplayrequiresuseraction)},
        {"suppressesincrementalrendering", flag(&O::suppressesincrementalrendering)},
        {"hidden", flag(&O::hidden)},
        {"disallowoverscroll", flag(&O::disallowoverscroll)},
    };
    return table;
}

}  // namespace

bool QRLInAppBrowserOptions::readsAsDecimalNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    std::size_t i = 0, digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // Needing a digit rules out "." and "-"; needing to reach the end rules out "1e5" and "1.2.3".
    // "5." passes.
    return digits > 0 && i == text.size();
}

QRLInAppBrowserOptions QRLInAppBrowserOptions::parseOptions(std::string_view options) {
    QRLInAppBrowserOptions parsed;
    for (const auto piece : split(options, ',')) {
        const auto parts = split(piece, '=');
        if (parts.size() != 2) continue;
        const auto setter = setters().find(Platform::lowercaseString(std::string(parts[0])));
        if (setter == setters().end()) continue;
        // For "closebuttoncaption=007" valueOf gives the number 7, yet the caption stays "007",
        // since its setter takes the last argument.
        setter->second(parsed, valueOf(parts[1]), parts[1]);
    }
    return parsed;
}
