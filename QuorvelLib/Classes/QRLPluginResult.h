#pragma once
// One answer of a plugin to a command: a status, an optional message and whether the page keeps
// its callback for further answers. Built once by a factory; only the keep-callback flag changes
// afterwards, before the result is sent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/JSONWriter.h"
#include "Platform/Foundation/QRLValue.h"

/// The number is what the web content receives. Plugins may use codes of their own beyond 9.
enum class QRLResultStatus : std::int32_t {
    NO_RESULT = 0,
    OK,
    CLASS_NOT_FOUND,
    ILLEGAL_ACCESS,
    INSTANTIATION_ERROR,
    MALFORMED_URL,
    IO_ERROR,
    INVALID_ACTION,
    JSON_ERROR,
    ERROR,
};

class QRLPluginResult {
  public:
    using Ptr = std::shared_ptr<QRLPluginResult>;

    /// Designated constructor: the status as given, the message unchanged, keep-callback false.
    QRLPluginResult(QRLResultStatus status, std::optional<QRLValue> message);
    /// NO_RESULT without message.
    QRLPluginResult();

    static Ptr resultWithStatus(QRLResultStatus status);
    static Ptr resultWithStatusMessageAsString(QRLResultStatus status, std::string message);
    static Ptr resultWithStatusMessageAsArray(QRLResultStatus status, QRLValue array);
    static Ptr resultWithStatusMessageAsInt(QRLResultStatus status, std::int32_t message);
    static Ptr resultWithStatusMessageAsDouble(QRLResultStatus status, double message);
    static Ptr resultWithStatusMessageAsBool(QRLResultStatus status, bool message);
    static Ptr resultWithStatusMessageAsDictionary(QRLResultStatus status, QRLValue dictionary);
    /// {"QRLType": "ArrayBuffer", "data": Base64 of the bytes}. The bytes are kept as they are
    /// (moved in, when given so) and their Base64 text is written only where the message is
    /// written: straight into the callback script.
    static Ptr resultWithStatusMessageAsArrayBuffer(QRLResultStatus status, QRLData data);
    /// {"QRLType": "MultiPart", "messages": the array, each top-level byte buffer converted}; the
    /// buffers are kept and written as above.
    static Ptr resultWithStatusMessageAsMultipart(QRLResultStatus status, QRLValue array);
    /// {"code": code}.
    static Ptr resultWithStatusMessageToErrorObject(QRLResultStatus status, std::int32_t code);
    /// A message whose JSON text was written already (a database answer of many rows): the text
    /// goes into the callback script as it stands; it is read back into a value only when
    /// message() asks for one.
    static Ptr resultWithStatusMessageAsJSONText(QRLResultStatus status, Platform::JSONText text);

    std::int32_t status() const { return status_; }
    /// The message as a value (a byte-buffer message is converted to its object on first use).
    const std::optional<QRLValue>& message() const;
    bool keepCallback() const { return keepCallback_; }
    const std::shared_ptr<void>& associatedObject() const { return associatedObject_; }

    void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }
    /// Takes a number object; a non-zero number (or true) keeps the callback.
    void setKeepCallback(const QRLValue& keep) { keepCallback_ = Platform::boolValue(keep); }
    void setAssociatedObject(std::shared_ptr<void> object) {
        associatedObject_ = std::move(object);
    }

    /// JSON text of the message alone ("null" without message); absent when it cannot be written.
    std::optional<std::string> argumentsAsJSON() const;
    /// Appends the text argumentsAsJSON gives to `out`; false (with `out` as it was and the
    /// failure logged) when the message cannot be written.
    bool appendMessageJSON(std::string& out) const;
    /// About how long that text is, when that is known without writing it (0 otherwise).
    std::size_t messageJSONSizeHint() const;
    /// The older whole-record form {"status", "message", "keepCallback"}, indented.
    std::optional<std::string> toJSONString() const;
    /// The older callback scripts. The id is escaped as the content of a JavaScript string
    /// literal, so a valid id appears exactly as given and no id can leave its quotes.
    std::string toSuccessCallbackString(const std::string& callbackId) const;
    std::string toErrorCallbackString(const std::string& callbackId) const;

    static void setVerbose(bool verbose);
    static bool isVerbose();

    /// The fixed text of each status 0–9 ("No result" … "Error"); empty for other numbers.
    static const std::string& statusText(std::int32_t status);

  private:
    // What the message is made of until it is asked for as a value.
    enum class Pending { None, ArrayBuffer, Multipart, Text };

    std::int32_t status_;
    mutable std::optional<QRLValue> message_;
    // ArrayBuffer: the bytes (binary); Multipart: the parts, byte buffers unconverted.
    mutable QRLValue pendingValue_;
    mutable std::string pendingText_;  // Text: the message's JSON text
    mutable Pending pending_ = Pending::None;
    bool keepCallback_ = false;
    std::shared_ptr<void> associatedObject_;
};

/// `text` made safe as the content of a JavaScript string literal in either kind of quotes.
std::string QRLEscapeJavaScriptStringContent(const std::string& text);
