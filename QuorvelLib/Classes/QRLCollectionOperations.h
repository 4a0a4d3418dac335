#pragma once
// Small operations on the dictionaries and arrays that cross the bridge, and queue operations on
// modifiable sequences (append at the back, take from the front).
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace QRLCollectionOperations {

/// A location and a length, as the platform's ranges.
struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
};

/// True when the key's value is text equal to `expectedValue` ignoring letter case.
bool existsValue(const QRLValue& dictionary, const std::string& expectedValue,
                 const std::string& key);
/// The value's integer value (text read by the platform's text rules), or the default when the
/// key has no value.
std::int64_t integerValueForKey(const QRLValue& dictionary, const std::string& key,
                                std::int64_t defaultValue);
/// As above, then raised to at least the range's location and lowered to at most its length.
std::int64_t integerValueForKey(const QRLValue& dictionary, const std::string& key,
                                std::int64_t defaultValue, Range range);
/// When the key has a value, each given out-parameter says whether it is an array, JSON null, a
/// number, a text. Always true.
bool typeValueForKey(const QRLValue& dictionary, const std::string& key, bool* isArray,
                     bool* isNull, bool* isNumber, bool* isString);
bool valueForKeyIsArray(const QRLValue& dictionary, const std::string& key);
bool valueForKeyIsNull(const QRLValue& dictionary, const std::string& key);
bool valueForKeyIsString(const QRLValue& dictionary, const std::string& key);
bool valueForKeyIsNumber(const QRLValue& dictionary, const std::string& key);
/// A new dictionary with the same values under lower-cased keys.
QRLValue dictionaryWithLowercaseKeys(const QRLValue& dictionary);

/// The element at `index` when it exists and is not JSON null, otherwise the default. A failure
/// during the lookup is logged ("Exception - Name: %@ Reason: %@") and gives absent.
std::optional<QRLValue> objectAtIndex(const QRLValue& array, std::size_t index,
                                      const std::optional<QRLValue>& defaultValue);

/// Queue operations on any sequence with push_back/front/pop_front (std::deque, std::list).
template <class Sequence, class T>
void enqueue(Sequence& queue, T&& element) {
    queue.push_back(std::forward<T>(element));
}
template <class Sequence>
std::optional<typename Sequence::value_type> queueHead(const Sequence& queue) {
    if (queue.empty()) return std::nullopt;
    return queue.front();
}
template <class Sequence>
std::optional<typename Sequence::value_type> dequeue(Sequence& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<typename Sequence::value_type> head(std::move(queue.front()));
    queue.pop_front();
    return head;
}
template <class Sequence>
std::optional<typename Sequence::value_type> pop(Sequence& queue) {
    return dequeue(queue);
}

}  // namespace QRLCollectionOperations
