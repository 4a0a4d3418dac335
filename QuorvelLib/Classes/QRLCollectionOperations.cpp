/*
 * Reads values out of JSON-style dictionaries and arrays whose shape is not known beforehand.
 * Lookups by key go through one private helper that gives a pointer into the dictionary, or a null
 * pointer when the argument is no dictionary or lacks the key, so callers test the pointer before
 * they look at the value. Nothing here keeps state or changes the containers it reads.
 */
#include "QuorvelLib/Classes/QRLCollectionOperations.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextValues.h"

namespace QRLCollectionOperations {
namespace {

// The pointer refers into `dictionary` and lives no longer than that entry. A key holding JSON
// null gives a non-null pointer, which is how valueForKeyIsNull tells it from a missing key.
const QRLValue* valueForKey(const QRLValue& dictionary, const std::string& key) {
    if (!dictionary.is_object()) return nullptr;
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

bool isNumber(const QRLValue& v) {
    return Platform::isNumber(v);
}

}  // namespace

bool existsValue(const QRLValue& dictionary, const std::string& expectedValue,
                 const std::string& key) {
    const QRLValue* value = valueForKey(dictionary, key);
    if (!value || !value->is_string()) return false;
    return Platform::lowercaseString(value->get_ref<const std::string&>()) ==
           Platform::lowercaseString(expectedValue);
}

std::int64_t integerValueForKey(const QRLValue& dictionary, const std::string& key,
                                std::int64_t defaultValue) {
    const QRLValue* value = valueForKey(dictionary, key);
    // JSON null counts as having no value here.
    if (!value || value->is_null()) return defaultValue;
    return Platform::objectIntegerValue(*value);
}

// The default is clamped as well: with {1, 10}, 0 gives 1 and 25 gives 10. `length` acts as the
// largest value allowed, not as a count.
std::int64_t integerValueForKey(const QRLValue& dictionary, const std::string& key,
                                std::int64_t defaultValue, Range range) {
    std::int64_t value = integerValueForKey(dictionary, key, defaultValue);
    value = std::max(value, range.location);
    value = std::min(value, range.length);
    return value;
}

bool typeValueForKey(const QRLValue& dictionary, const std::string& key, bool* isArray,
                     bool* isNull, bool* isNumber, bool* isString) {
    // Without a value the out-parameters keep what the caller put there, so they need initial
    // values.
    if (const QRLValue* value = valueForKey(dictionary, key)) {
        if (isArray) *isArray = value->is_array();
        if (isNull) *isNull = value->is_null();
        // Qualified because the parameter of the same name hides the function.
        if (isNumber) *isNumber = QRLCollectionOperations::isNumber(*value);
        if (isString) *isString = value->is_string();
    }
    return true;
}

bool valueForKeyIsArray(const QRLValue& dictionary, const std::string& key) {
    const QRLValue* value = valueForKey(dictionary, key);
    return value && value->is_array();
}

bool valueForKeyIsNull(const QRLValue& dictionary, const std::string& key) {
    const QRLValue* value = valueForKey(dictionary, key);
    return value && value->is_null();
}

bool valueForKeyIsString(const QRLValue& dictionary, const std::string& key) {
    const QRLValue* value = valueForKey(dictionary, key);
    return value && value->is_string();
}

bool valueForKeyIsNumber(const QRLValue& dictionary, const std::string& key) {
    const QRLValue* value = valueForKey(dictionary, key);
    return value && isNumber(*value);
}

QRLValue dictionaryWithLowercaseKeys(const QRLValue& dictionary) {
    QRLValue result = QRLValue::object();
    if (!dictionary.is_object()) return result;
    // Keys that differ only in case fall together, and the one visited last wins.
    for (const auto& [key, value] : dictionary.items())
        result[Platform::lowercaseString(key)] = value;
    return result;
}

std::optional<QRLValue> objectAtIndex(const QRLValue& array, std::size_t index,
                                      const std::optional<QRLValue>& defaultValue) {
    try {
        if (!array.is_array() || index >= array.size()) return defaultValue;
        const QRLValue& element = array.at(index);
        return element.is_null() ? defaultValue : std::optional<QRLValue>(element);
    } catch (const std::exception& e) {
        QRLLog("Exception - Name: %@ Reason: %@", typeid(e).name(), e.what());
        return std::nullopt;
    }
}

}  // namespace QRLCollectionOperations
