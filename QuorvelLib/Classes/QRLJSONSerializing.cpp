/*
 * Wraps the platform's JSON reader and writer so that a failure becomes a log line and an empty
 * result instead of an error the caller must handle. Writing picks its layout from the top-level
 * type, and the two readers differ only in the flag that admits a bare value.
 */
#include "QuorvelLib/Classes/QRLJSONSerializing.h"

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"

using Platform::JSONSerialization;

std::optional<std::string> qrl_JSONString(const QRLValue& value) {
    std::string error;
    if (value.is_object()) {
        auto text = JSONSerialization::write(value, JSONSerialization::Layout::Indented, &error);
        if (!text) QRLLog("NSDictionary JSONString error: %@", error);
        return text;
    }
    // Strings, numbers, booleans and null stop here and never reach the writer.
    if (!value.is_array()) {
        QRLLog("NSArray JSONString error: %@", "Invalid top-level type in JSON write");
        return std::nullopt;
    }
    auto text = JSONSerialization::write(value, JSONSerialization::Layout::Compact, &error);
    if (!text) QRLLog("NSArray JSONString error: %@", error);
    return text;
}

std::optional<QRLValue> qrl_JSONObject(std::string_view text) {
    std::string error;
    // With false, a text such as 42 is refused here, while qrl_JSONFragment reads it as a number.
    auto value = JSONSerialization::read(text, false, &error);
    if (!value) QRLLog("NSString JSONObject error: %@", error);
    return value;
}

std::optional<QRLValue> qrl_JSONFragment(std::string_view text) {
    std::string error;
    auto value = JSONSerialization::read(text, true, &error);
    if (!value) QRLLog("NSString JSONObject error: %@", error);
    return value;
}
