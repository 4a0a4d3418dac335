#pragma once
// Writes JSON text straight from the data it stands for, without building a value first: for
// answers made of many small records (database rows), where a value tree would cost more than
// the data itself. The text is compact and always well formed: strings are escaped (invalid
// UTF-8 replaced), non-finite numbers written as null, and the structure is checked as it goes.
//
// Threads: an object is used by one thread at a time; JSONText may then move to any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

/// A complete JSON text made by JSONWriter, and only by it: whoever holds one may put it into a
/// script or a larger text as it stands.
class JSONText {
  public:
    const std::string& text() const { return text_; }
    std::string take() && { return std::move(text_); }

  private:
    friend class JSONWriter;
    explicit JSONText(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

class JSONWriter {
  public:
    /// An object key written once, in its escaped form with the colon, for keys used many times.
    class Key {
      public:
        explicit Key(std::string_view name);

      private:
        friend class JSONWriter;
        std::string text_;  // "name":
    };

    explicit JSONWriter(std::size_t expectedBytes = 0) { text_.reserve(expectedBytes); }
    /// Writes into `buffer`, emptied first: the room of a text taken back from an earlier writer
    /// is used again.
    explicit JSONWriter(std::string&& buffer) : text_(std::move(buffer)) { text_.clear(); }

    void beginArray();
    void endArray();
    void beginObject();
    void endObject();
    void key(std::string_view name);
    void key(const Key& name);

    void nullValue();
    void boolValue(bool value);
    void integerValue(std::int64_t value);
    /// As the platform's writer writes a double; null when it is not finite.
    void doubleValue(double value);
    void stringValue(std::string_view utf8);
    /// A string of exactly `length` characters that need no escaping (such as Base64 text or
    /// digits), which the caller writes into the room returned; valid until the next call.
    char* plainStringValue(std::size_t length);
    /// The text of a complete JSON text written elsewhere by a writer, as a value.
    void textValue(const JSONText& text);
    /// A value as the platform's compact writer writes it; null when that refuses it (a byte
    /// buffer, a number that is not finite).
    void value(const QRLValue& value);

    /// Bytes written so far.
    std::size_t size() const { return text_.size(); }
    /// The text; absent when it is not one complete value (an unclosed array or object, a key
    /// without its value, an end without its beginning, a second top-level value).
    std::optional<JSONText> finish() &&;

  private:
    void beforeValue();
    void afterValue() { needsComma_ = true; }

    std::string text_;
    std::string open_;          // '[' or '{' for each container not yet closed
    bool needsComma_ = false;   // a value was written in the current container
    bool awaitsValue_ = false;  // a key was written, its value not yet
    bool malformed_ = false;
    int topLevelValues_ = 0;
};

}  // namespace Platform
