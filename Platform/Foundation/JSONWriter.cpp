#include "Platform/Foundation/JSONWriter.h"

#include <charconv>

#include "Platform/Foundation/JSONSerialization.h"

namespace Platform {

JSONWriter::Key::Key(std::string_view name) {
    appendJSONString(name, text_);
    text_ += ':';
}

void JSONWriter::beforeValue() {
    if (open_.empty()) {
        if (++topLevelValues_ > 1) malformed_ = true;
    } else if (open_.back() == '{') {
        if (!awaitsValue_) malformed_ = true;  // a value in an object needs its key
        awaitsValue_ = false;
        return;
    }
    if (needsComma_) text_ += ',';
}

void JSONWriter::beginArray() {
    beforeValue();
    text_ += '[';
    open_ += '[';
    needsComma_ = false;
}

void JSONWriter::endArray() {
    if (open_.empty() || open_.back() != '[') {
        malformed_ = true;
        return;
    }
    open_.pop_back();
    text_ += ']';
    afterValue();
}

void JSONWriter::beginObject() {
    beforeValue();
    text_ += '{';
    open_ += '{';
    needsComma_ = false;
}

void JSONWriter::endObject() {
    if (open_.empty() || open_.back() != '{' || awaitsValue_) {
        malformed_ = true;
        return;
    }
    open_.pop_back();
    text_ += '}';
    afterValue();
}

void JSONWriter::key(std::string_view name) {
    if (open_.empty() || open_.back() != '{' || awaitsValue_) malformed_ = true;
    if (needsComma_) text_ += ',';
    appendJSONString(name, text_);
    text_ += ':';
    awaitsValue_ = true;
}

void JSONWriter::key(const Key& name) {
    if (open_.empty() || open_.back() != '{' || awaitsValue_) malformed_ = true;
    if (needsComma_) text_ += ',';
    text_ += name.text_;
    awaitsValue_ = true;
}

void JSONWriter::nullValue() {
    beforeValue();
    text_ += "null";
    afterValue();
}

void JSONWriter::boolValue(bool value) {
    beforeValue();
    text_ += value ? "true" : "false";
    afterValue();
}

void JSONWriter::integerValue(std::int64_t value) {
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    afterValue();
}

void JSONWriter::doubleValue(double value) {
    beforeValue();
    appendJSONNumber(value, text_);
    afterValue();
}

void JSONWriter::stringValue(std::string_view utf8) {
    beforeValue();
    appendJSONString(utf8, text_);
    afterValue();
}

char* JSONWriter::plainStringValue(std::size_t length) {
    beforeValue();
    text_ += '"';
    const std::size_t at = text_.size();
    text_.resize(at + length);
    text_ += '"';
    afterValue();
    return text_.data() + at;
}

void JSONWriter::textValue(const JSONText& text) {
    beforeValue();
    text_ += text.text();
    afterValue();
}

void JSONWriter::value(const QRLValue& value) {
    beforeValue();
    if (!JSONSerialization::appendCompact(value, text_)) text_ += "null";
    afterValue();
}

std::optional<JSONText> JSONWriter::finish() && {
    if (malformed_ || !open_.empty() || awaitsValue_ || topLevelValues_ != 1) return std::nullopt;
    return JSONText(std::move(text_));
}

}  // namespace Platform
