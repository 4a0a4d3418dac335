#include "QuorvelLib/Classes/QRLPluginResult.h"

#include <array>
#include <atomic>
#include <string_view>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLJSONSerializing.h"

namespace {

// Atomic because all results share the flag, and one thread may set it while another reads it.
std::atomic<bool> gVerbose{false};

// The value form of a byte buffer. appendArrayBuffer writes the same object as text, so a change
// to the keys here is needed there too.
QRLValue arrayBufferObject(const QRLData& data) {
    QRLValue object = QRLValue::object();
    object["QRLType"] = "ArrayBuffer";
    object["data"] = qrl_base64EncodedString(data);
    return object;
}

}  // namespace

QRLPluginResult::QRLPluginResult(QRLResultStatus status, std::optional<QRLValue> message)
    : status_(static_cast<std::int32_t>(status)), message_(std::move(message)) {}

QRLPluginResult::QRLPluginResult() : QRLPluginResult(QRLResultStatus::NO_RESULT, std::nullopt) {}

const std::string& QRLPluginResult::statusText(std::int32_t status) {
    // Built once, race-free, before the first use.
    static const std::array<std::string, 10> kTexts = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error"};
    static const std::string kNone;
    // Both the table and the empty text are static, so the returned reference stays valid. Status
    // 9 gives "Error"; 10 and -1 give the empty text.
    return status >= 0 && status < 10 ? kTexts[static_cast<std::size_t>(status)] : kNone;
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatus(QRLResultStatus status) {
    return std::make_shared<QRLPluginResult>(status, std::nullopt);
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus status,
                                                                      std::string message) {
    return std::make_shared<QRLPluginResult>(status, QRLValue(std::move(message)));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus status,
                                                                     QRLValue array) {
    return std::make_shared<QRLPluginResult>(status, std::move(array));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus status,
                                                                   std::int32_t message) {
    return std::make_shared<QRLPluginResult>(status, QRLValue(message));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsDouble(QRLResultStatus status,
                                                                      double message) {
    return std::make_shared<QRLPluginResult>(status, QRLValue(message));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsBool(QRLResultStatus status,
                                                                    bool message) {
    return std::make_shared<QRLPluginResult>(status, QRLValue(message));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus status,
                                                                          QRLValue dictionary) {
    return std::make_shared<QRLPluginResult>(status, std::move(dictionary));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsArrayBuffer(QRLResultStatus status,
                                                                           QRLData data) {
    // The message stays absent for now; pending_ records that the bytes stand in for it until
    // message() is called.
    auto result = std::make_shared<QRLPluginResult>(status, std::nullopt);
    result->pendingValue_ = QRLValue::binary(std::move(data));
    result->pending_ = Pending::ArrayBuffer;
    return result;
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsMultipart(QRLResultStatus status,
                                                                         QRLValue array) {
    auto result = std::make_shared<QRLPluginResult>(status, std::nullopt);
    // Anything but an array becomes an empty list, so the loops over the parts can rely on having
    // an array.
    result->pendingValue_ = array.is_array() ? std::move(array) : QRLValue::array();
    result->pending_ = Pending::Multipart;
    return result;
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsJSONText(QRLResultStatus status,
                                                                        Platform::JSONText text) {
    auto result = std::make_shared<QRLPluginResult>(status, std::nullopt);
    result->pendingText_ = std::move(text).take();
    result->pending_ = Pending::Text;
    return result;
}

const std::optional<QRLValue>& QRLPluginResult::message() const {
    if (pending_ == Pending::Text) {
        message_ = Platform::JSONSerialization::read(pendingText_, true);
        pendingText_ = std::string();
    } else if (pending_ == Pending::ArrayBuffer) {
        message_ = arrayBufferObject(pendingValue_.get_binary());
    } else if (pending_ == Pending::Multipart) {
        QRLValue messages = QRLValue::array();
        for (auto& element : pendingValue_) {
            if (element.is_binary()) {
                messages.push_back(arrayBufferObject(element.get_binary()));
            } else {
                messages.push_back(std::move(element));
            }
        }
        QRLValue object = QRLValue::object();
        object["QRLType"] = "MultiPart";
        object["messages"] = std::move(messages);
        message_ = std::move(object);
    }
    if (pending_ != Pending::None) {
        pending_ = Pending::None;
        pendingValue_ = QRLValue();
    }
    return message_;
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageToErrorObject(QRLResultStatus status,
                                                                           std::int32_t code) {
    QRLValue object = QRLValue::object();
    object["code"] = code;
    return std::make_shared<QRLPluginResult>(status, std::move(object));
}

std::optional<std::string> QRLPluginResult::argumentsAsJSON() const {
    std::string text;
    if (!appendMessageJSON(text)) return std::nullopt;
    return text;
}

namespace {

// {"QRLType":"ArrayBuffer","data":"<Base64>"}, the Base64 written in place: it needs no escaping.
void appendArrayBuffer(std::string& out, const QRLData& bytes) {
    static constexpr std::string_view kHead = R"({"QRLType":"ArrayBuffer","data":")";
    out += kHead;
    // The offset is taken before the string grows and the data pointer after it, since growing may
    // move the buffer. The text is then encoded into the new space without a temporary string: the
    // bytes 1, 2, 3 add the four characters AQID.
    const std::size_t at = out.size();
    out.resize(at + QRLBase64::encodedLength(bytes.size()));
    QRLBase64::encode(bytes.data(), bytes.size(), out.data() + at);
    out += "\"}";
}

bool appendValue(std::string& out, const QRLValue& value) {
    std::string error;
    if (Platform::JSONSerialization::appendCompact(value, out, &error)) return true;
    QRLLog("NSArray JSONString error: %@", error);
    return false;
}

}  // namespace

bool QRLPluginResult::appendMessageJSON(std::string& out) const {
    // The text of a one-element array without its brackets is the text of the element itself, so
    // the message is written directly; a failure is reported as the array operation reports it.
    static const QRLValue kNull;
    if (pending_ == Pending::Text) {
        out += pendingText_;
        return true;
    }
    if (pending_ == Pending::ArrayBuffer) {
        appendArrayBuffer(out, pendingValue_.get_binary());
        return true;
    }
    if (pending_ == Pending::None) return appendValue(out, message_ ? *message_ : kNull);
    const std::size_t start = out.size();
    out += R"({"QRLType":"MultiPart","messages":[)";
    bool first = true;
    for (const auto& element : pendingValue_) {
        if (!first) out += ',';
        first = false;
        if (element.is_binary()) {
            appendArrayBuffer(out, element.get_binary());
        } else if (!appendValue(out, element)) {
            out.resize(start);
            return false;
        }
    }
    out += "]}";
    return true;
}

std::size_t QRLPluginResult::messageJSONSizeHint() const {
    if (pending_ == Pending::Text) return pendingText_.size();
    if (pending_ == Pending::None && message_ && message_->is_string())
        return message_->get_ref<const std::string&>().size() + 2;
    if (pending_ == Pending::ArrayBuffer)
        return 40 + QRLBase64::encodedLength(pendingValue_.get_binary().size());
    if (pending_ != Pending::Multipart) return 0;
    std::size_t size = 40;
    for (const auto& element : pendingValue_)
        if (element.is_binary()) size += 40 + QRLBase64::encodedLength(element.get_binary().size());
    return size;
}

std::optional<std::string> QRLPluginResult::toJSONString() const {
    QRLValue record = QRLValue::object();
    record["status"] = status_;
    // Asking through message() converts a pending buffer for good, so its Base64 text is then held
    // in the result as a value.
    const auto& message = this->message();
    record["message"] = message ? *message : QRLValue(nullptr);
    record["keepCallback"] = keepCallback_;
    std::string error;
    auto text = Platform::JSONSerialization::write(
        record, Platform::JSONSerialization::Layout::Indented, &error);
    if (!text) {
        QRLLog("toJSONString error: %@", error);
        return std::nullopt;
    }
    if (isVerbose()) QRLLog("PluginResult:toJSONString - %@", *text);
    return text;
}

// Only the id stands inside quotes and is escaped; the record is inserted bare, as the second
// argument of the call.
std::string QRLPluginResult::toSuccessCallbackString(const std::string& callbackId) const {
    const std::string script =
        QRLFormat("quorvel.callbackSuccess('%@',%@);", QRLEscapeJavaScriptStringContent(callbackId),
                  toJSONString());
    if (isVerbose()) QRLLog("PluginResult toSuccessCallbackString: %@", script);
    return script;
}

std::string QRLPluginResult::toErrorCallbackString(const std::string& callbackId) const {
    const std::string script =
        QRLFormat("quorvel.callbackError('%@',%@);", QRLEscapeJavaScriptStringContent(callbackId),
                  toJSONString());
    if (isVerbose()) QRLLog("PluginResult toErrorCallbackString: %@", script);
    return script;
}

void QRLPluginResult::setVerbose(bool verbose) {
    gVerbose = verbose;
}

bool QRLPluginResult::isVerbose() {
    return gVerbose;
}

std::string QRLEscapeJavaScriptStringContent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a UTF-8 byte such as 0xE2 would be negative, pass
        // for a control character below and never equal 0xE2.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '\'':
                out += "\\'";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            default:
                // Leaves only the switch, so the byte goes on to the checks below; each continue
                // above moves on to the next byte.
                break;
        }
        // The high and low four bits each pick one hex digit: a tab (0x09) becomes \x09 and 0x1f
        // becomes \x1f.
        if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            continue;
        }
        // U+2028 and U+2029 end a line inside a script literal.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // The loop's own step adds the third byte of the sequence. A sequence cut off by the
            // end of the text fails the length check above and is copied as it is.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}
