#pragma once
// The platform's JSON reader and writer. Unlike the JSON library underneath, writing fails on a
// byte buffer or a non-finite number (rather than writing {"bytes":[…]} or null) and replaces
// invalid UTF-8; reading takes a lone surrogate escape (which JavaScript's JSON.stringify can
// produce) as U+FFFD instead of failing the whole text, and refuses nesting deeper than 512.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

/// One value inside a text being read by JSONSerialization::visit: looked at where it stands in
/// the parsed text, so a reader takes only what it needs, and copies it once. Valid only during
/// the visit that handed it out (it refers to the parser's memory).
class JSONElement {
  public:
    enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

    Kind kind() const;
    /// The kind as the value type names it: "null", "boolean", "number", "string", "array" or
    /// "object".
    const char* typeName() const;
    /// The text of a string (escapes resolved), absent for any other kind.
    std::optional<std::string_view> string() const;
    /// The number of elements of an array, 0 for any other kind.
    std::size_t size() const;
    /// Each element of an array in order; nothing for any other kind.
    void forEach(const std::function<void(const JSONElement&)>& each) const;
    /// The member of an object under `key` (the last one, when the key repeats), absent when
    /// there is none or this is not an object.
    std::optional<JSONElement> member(std::string_view key) const;
    /// The element as a value of its own; numbers keep their kind as the text wrote them.
    QRLValue toValue() const;

  private:
    friend struct JSONElementAccess;
    JSONElement() = default;

    // Either an element of the fast parser's document (its two words, kept opaque here) or a
    // value built by the library's own reader, for the rare texts only that one takes.
    alignas(void*) unsigned char element_[2 * sizeof(void*)] = {};
    const QRLValue* value_ = nullptr;
};

class JSONSerialization {
  public:
    enum class Layout { Compact, Indented };

    /// JSON text of `value`, or absent with `error` set.
    static std::optional<std::string> write(const QRLValue& value, Layout layout,
                                            std::string* error = nullptr);
    /// Appends the compact JSON text of `value` to `out`, into room made once for all of it.
    /// False, with `out` as it was and `error` set, when `value` cannot be written.
    static bool appendCompact(const QRLValue& value, std::string& out,
                              std::string* error = nullptr);

    /// Parses `text`. Without `allowFragments` the top level must be an array or an object.
    static std::optional<QRLValue> read(std::string_view text, bool allowFragments,
                                        std::string* error = nullptr);
    /// Reads `text` by the same rules as read and hands its top-level value to `visitor`
    /// without building a value of the whole text; false (with `error` set, and the visitor
    /// not called) where read would give nothing. The visitor may read other texts.
    static bool visit(std::string_view text, bool allowFragments,
                      const std::function<void(const JSONElement&)>& visitor,
                      std::string* error = nullptr);

    static constexpr int kMaxDepth = 512;
};

/// Appends a finite number as the compact writer writes it (the shortest text that reads back as
/// the same double, "1.0" for a whole number); null for an infinity or NaN.
void appendJSONNumber(double value, std::string& out);
/// Appends a string as the compact writer writes it (invalid UTF-8 replaced).
void appendJSONString(std::string_view utf8, std::string& out);

}  // namespace Platform
