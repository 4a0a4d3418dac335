#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"

#include <limits>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "QuorvelLib/Classes/QRLBase64.h"

namespace {

// Moves the text out of the entry, leaving that element unspecified, so each index may be taken
// only once. An element that is not a string, such as a null callback id, becomes an absent value
// rather than an error.
std::optional<std::string> takeText(QRLValue& entry, std::size_t index) {
    QRLValue& v = entry[index];
    if (v.is_string()) return std::move(v.get_ref<std::string&>());
    return std::nullopt;
}

// Only the length and the fourth element are checked: the first three may have any type, and
// elements after the fourth are ignored. Because `||` and `&&` stop early, entry[3] is never read
// from a shorter array.
bool hasCommandShape(const QRLValue& entry) {
    if (entry.is_array() && entry.size() >= 4 && entry[3].is_array()) return true;
    QRLLog("ERROR: Malformed command, expected [callbackId, service, action, [arguments]]: %@",
           entry.is_array() ? std::string("array of ") + std::to_string(entry.size()) + " elements"
                            : std::string(entry.type_name()));
    return false;
}

void logMalformed(const std::string& what) {
    QRLLog("ERROR: Malformed command, expected [callbackId, service, action, [arguments]]: %@",
           what);
}

std::optional<std::string> textOf(const Platform::JSONElement& element) {
    const auto text = element.string();
    if (!text) return std::nullopt;
    return std::string(*text);
}

// A top-level argument {"QRLType": "ArrayBuffer", "data": …} as its bytes; absent for any other
// argument.
std::optional<QRLData> byteBufferArgument(const Platform::JSONElement& argument) {
    if (argument.kind() != Platform::JSONElement::Kind::Object) return std::nullopt;
    const auto type = argument.member("QRLType");
    if (!type || type->string() != "ArrayBuffer") return std::nullopt;
    const auto data = argument.member("data");
    if (!data) return std::nullopt;
    const auto text = data->string();
    return text ? qrl_dataFromBase64String(*text) : QRLData{};
}

}  // namespace

std::shared_ptr<QRLInvokedUrlCommand> QRLInvokedUrlCommand::commandFromJson(const QRLValue& entry) {
    if (!hasCommandShape(entry)) return nullptr;
    // The parts are moved out below, so the work is done on a copy and the caller's entry stays
    // intact.
    QRLValue copy = entry;
    return std::make_shared<QRLInvokedUrlCommand>(std::move(copy[3]), takeText(copy, 0),
                                                  takeText(copy, 1), takeText(copy, 2));
}

std::optional<QRLInvokedUrlCommand> QRLInvokedUrlCommand::fromJsonEntry(QRLValue&& entry) {
    if (!hasCommandShape(entry)) return std::nullopt;
    // The arguments can be evaluated in any order; that is harmless here because each one moves
    // from a different element.
    return QRLInvokedUrlCommand(std::move(entry[3]), takeText(entry, 0), takeText(entry, 1),
                                takeText(entry, 2));
}

std::optional<QRLInvokedUrlCommand> QRLInvokedUrlCommand::fromJsonElement(
    const Platform::JSONElement& entry) {
    using Kind = Platform::JSONElement::Kind;
    if (entry.kind() != Kind::Array) {
        logMalformed(entry.typeName());
        return std::nullopt;
    }
    // The first four elements, read where they stand.
    std::optional<Platform::JSONElement> parts[4];
    std::size_t count = 0;
    entry.forEach([&](const Platform::JSONElement& part) {
        if (count < 4) parts[count] = part;
        ++count;
    });
    if (count < 4 || parts[3]->kind() != Kind::Array) {
        logMalformed("array of " + std::to_string(count) + " elements");
        return std::nullopt;
    }
    QRLInvokedUrlCommand command;
    command.callbackId_ = textOf(*parts[0]);
    command.className_ = textOf(*parts[1]);
    command.methodName_ = textOf(*parts[2]);
    QRLValue arguments = QRLValue::array();
    auto& items = arguments.get_ref<QRLValue::array_t&>();
    items.reserve(parts[3]->size());
    parts[3]->forEach([&](const Platform::JSONElement& argument) {
        if (auto bytes = byteBufferArgument(argument)) {
            items.push_back(Platform::makeData(std::move(*bytes)));
        } else {
            items.push_back(argument.toValue());
        }
    });
    command.arguments_ = std::make_shared<const QRLValue>(std::move(arguments));
    return command;
}

QRLInvokedUrlCommand::QRLInvokedUrlCommand(QRLValue arguments,
                                           std::optional<std::string> callbackId,
                                           std::optional<std::string> className,
                                           std::optional<std::string> methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
    // Direct callers of the constructor may pass something other than an array; it is replaced by
    // an empty one, so the getters can rely on size and index.
    if (!arguments.is_array()) arguments = QRLValue::array();
    massageArguments(arguments);
    // Decoding has to come before this point, since the value is const from here on and shared by
    // copies of the command.
    arguments_ = std::make_shared<const QRLValue>(std::move(arguments));
}

// Stands in for the arguments of a moved-from command, so the getters find nothing there instead
// of following a null pointer.
const QRLValue& QRLInvokedUrlCommand::emptyArguments() {
    static const QRLValue kEmpty = QRLValue::array();
    return kEmpty;
}

// Replaces {"QRLType": "ArrayBuffer", "data": "AAEC"} with the three bytes 0, 1, 2. Only direct
// elements of the list are looked at, so such an object nested in another argument stays a
// dictionary, as does one without "data". A "data" that is not a string gives an empty buffer.
void QRLInvokedUrlCommand::massageArguments(QRLValue& arguments) {
    for (auto& argument : arguments) {
        if (!argument.is_object()) continue;
        const auto type = argument.find("QRLType");
        if (type == argument.end() || *type != "ArrayBuffer") continue;
        const auto data = argument.find("data");
        if (data == argument.end()) continue;
        // The bytes are decoded into their own variable first, because assigning to `argument`
        // destroys the dictionary that `data` points into.
        QRLData bytes = data->is_string()
                            ? qrl_dataFromBase64String(data->get_ref<const std::string&>())
                            : QRLData{};
        argument = Platform::makeData(std::move(bytes));
    }
}

bool QRLInvokedUrlCommand::isKind(const QRLValue& value, Kind kind) {
    switch (kind) {
        case Kind::None:
            return true;
        case Kind::String:
            return value.is_string();
        case Kind::Number:
            return Platform::isNumber(value);
        case Kind::Array:
            return value.is_array();
        case Kind::Dictionary:
            return value.is_object();
        case Kind::Data:
            return value.is_binary();
    }
    // Reached only for a value outside the enumerators, which matches nothing.
    return false;
}

std::optional<QRLValue> QRLInvokedUrlCommand::argumentAtIndex(std::size_t index) const {
    if (index >= arguments().size() || arguments()[index].is_null()) return std::nullopt;
    return arguments()[index];
}

QRLValue QRLInvokedUrlCommand::argumentAtIndex(std::size_t index,
                                               const QRLValue& defaultValue) const {
    return argumentAtIndex(index, defaultValue, Kind::None);
}

QRLValue QRLInvokedUrlCommand::argumentAtIndex(std::size_t index, const QRLValue& defaultValue,
                                               Kind kind) const {
    const QRLValue* argument = argumentOfKind(index, kind);
    return argument ? *argument : defaultValue;
}

// Null is rejected before the kind is asked, because Kind::None would accept it.
const QRLValue* QRLInvokedUrlCommand::argumentOfKind(std::size_t index, Kind kind) const {
    if (index >= arguments().size()) return nullptr;
    const QRLValue& argument = arguments()[index];
    if (argument.is_null() || !isKind(argument, kind)) return nullptr;
    return &argument;
}

std::optional<std::string> QRLInvokedUrlCommand::textArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::String);
    if (!argument) return std::nullopt;
    return argument->get_ref<const std::string&>();
}

std::optional<std::string> QRLInvokedUrlCommand::descriptionArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::None);
    if (!argument) return std::nullopt;
    // A string is returned directly; other kinds go through the formatter.
    if (argument->is_string()) return argument->get_ref<const std::string&>();
    return QRLFormat("%@", *argument);
}

std::optional<double> QRLInvokedUrlCommand::numberArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::Number);
    if (!argument) return std::nullopt;
    return Platform::doubleValue(*argument);
}

std::optional<std::int64_t> QRLInvokedUrlCommand::integerArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::Number);
    if (!argument) return std::nullopt;
    return Platform::integerValue(*argument);
}

std::optional<std::uint64_t> QRLInvokedUrlCommand::unsignedArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::Number);
    if (!argument) return std::nullopt;
    // Read directly, because the signed conversion at the end saturates: 2^63 would come back as
    // 2^63 - 1.
    if (argument->is_number_unsigned()) return argument->get<std::uint64_t>();
    if (argument->is_number_float()) {
        const double d = argument->get<double>();
        // 2^64 is the first value the unsigned range cannot hold.
        if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        // The range check above must come first, since casting a double that is too large is
        // undefined. Here 1.9 gives 1, while -0.5 falls through to the signed path and gives 0.
        if (d >= 0) return static_cast<std::uint64_t>(d);
    }
    // A negative number wraps as a signed integer does, so a negative size compares as huge.
    return static_cast<std::uint64_t>(Platform::integerValue(*argument));
}

std::optional<bool> QRLInvokedUrlCommand::boolArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::Number);
    if (!argument) return std::nullopt;
    return Platform::boolValue(*argument);
}

const QRLValue* QRLInvokedUrlCommand::arrayArgument(std::size_t index) const {
    return argumentOfKind(index, Kind::Array);
}

const QRLValue* QRLInvokedUrlCommand::dictionaryArgument(std::size_t index) const {
    return argumentOfKind(index, Kind::Dictionary);
}

// Finds buffers that massageArguments decoded; a plain base64 string argument is still a string
// and gives null.
const QRLData* QRLInvokedUrlCommand::dataArgument(std::size_t index) const {
    const QRLValue* argument = argumentOfKind(index, Kind::Data);
    return argument ? &argument->get_binary() : nullptr;
}
