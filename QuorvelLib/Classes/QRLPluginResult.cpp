#include "QuorvelLib/Classes/QRLPluginResult.h"

#include <array>
#include <atomic>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLJSONSerializing.h"

namespace {

std::atomic<bool> gVerbose{false};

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
                                                                           const QRLData& data) {
    return std::make_shared<QRLPluginResult>(status, arrayBufferObject(data));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageAsMultipart(QRLResultStatus status,
                                                                         QRLValue array) {
    QRLValue messages = QRLValue::array();
    if (array.is_array()) {
        for (auto& element : array) {
            if (element.is_binary()) {
                messages.push_back(arrayBufferObject(element.get_binary()));
            } else {
                messages.push_back(std::move(element));
            }
        }
    }
    QRLValue object = QRLValue::object();
    object["QRLType"] = "MultiPart";
    object["messages"] = std::move(messages);
    return std::make_shared<QRLPluginResult>(status, std::move(object));
}

QRLPluginResult::Ptr QRLPluginResult::resultWithStatusMessageToErrorObject(QRLResultStatus status,
                                                                           std::int32_t code) {
    QRLValue object = QRLValue::object();
    object["code"] = code;
    return std::make_shared<QRLPluginResult>(status, std::move(object));
}

std::optional<std::string> QRLPluginResult::argumentsAsJSON() const {
    // The text of a one-element array without its brackets is the text of the element itself, so
    // the message is written directly; a failure is reported as the array operation reports it.
    static const QRLValue kNull;
    std::string error;
    auto text = Platform::JSONSerialization::write(
        message_ ? *message_ : kNull, Platform::JSONSerialization::Layout::Compact, &error);
    if (!text) QRLLog("NSArray JSONString error: %@", error);
    return text;
}

std::optional<std::string> QRLPluginResult::toJSONString() const {
    QRLValue record = QRLValue::object();
    record["status"] = status_;
    record["message"] = message_ ? *message_ : QRLValue(nullptr);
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
                break;
        }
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
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}
