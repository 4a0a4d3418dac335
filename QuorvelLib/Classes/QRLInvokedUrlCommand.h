#pragma once
// One command from the web content: [callbackId or null, service, action, [arguments]].
// Built on the main thread; it does not change afterwards, so its readers may be called from any
// thread (background work keeps a copy of its command).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {
class JSONElement;
}

class QRLInvokedUrlCommand {
  public:
    /// The kind an argument is expected to have; None accepts any kind. A boolean counts as a
    /// number.
    enum class Kind { None, String, Number, Array, Dictionary, Data };

    /// A command from one parsed command array; absent when the array does not have the
    /// command's shape (fewer than four elements, or arguments that are not an array).
    static std::shared_ptr<QRLInvokedUrlCommand> commandFromJson(const QRLValue& jsonEntry);
    /// The same from an entry the caller gives up, without copying its parts.
    static std::optional<QRLInvokedUrlCommand> fromJsonEntry(QRLValue&& jsonEntry);
    /// The same straight from the parsed batch text: each part is copied out of the text once,
    /// into the value the plugin reads, and a byte-buffer argument is decoded from the text.
    static std::optional<QRLInvokedUrlCommand> fromJsonElement(const Platform::JSONElement& entry);

    /// Stores the four values, then decodes top-level byte-buffer arguments.
    QRLInvokedUrlCommand(QRLValue arguments, std::optional<std::string> callbackId,
                         std::optional<std::string> className,
                         std::optional<std::string> methodName);

    /// The argument at `index`, absent beyond the end or for JSON null.
    std::optional<QRLValue> argumentAtIndex(std::size_t index) const;
    /// The argument, or `defaultValue` beyond the end or for JSON null.
    QRLValue argumentAtIndex(std::size_t index, const QRLValue& defaultValue) const;
    /// As above, and `defaultValue` too when the argument is not of `kind`.
    QRLValue argumentAtIndex(std::size_t index, const QRLValue& defaultValue, Kind kind) const;

    // Typed getters: the argument at `index` read by the rules above (absent beyond the end, for
    // JSON null and for a value of the wrong kind), so an action never has to check a kind
    // itself and a page that sends the wrong kind gets the action's default, never a crash.
    // The platform's number covers booleans: a boolean reads as the number 0 or 1 and a number
    // as a boolean (non-zero is true). Scalars come by value; containers and bytes point into
    // the command (valid while it lives) so a large buffer is never copied.

    /// A text argument; anything else is absent.
    std::optional<std::string> textArgument(std::size_t index) const;
    /// Any argument as text the way "%@" writes it: a text as it is, a number in decimal, a
    /// container as its description. Absent only beyond the end or for JSON null.
    std::optional<std::string> descriptionArgument(std::size_t index) const;
    /// A number or boolean as a floating-point number.
    std::optional<double> numberArgument(std::size_t index) const;
    /// A number or boolean as a signed integer (a fraction truncated toward zero, saturating).
    std::optional<std::int64_t> integerArgument(std::size_t index) const;
    /// A number or boolean as an unsigned 64-bit integer, the way the platform reads a size:
    /// a fraction is truncated, a value beyond the range saturates and a negative number wraps
    /// after truncation (so -1 and -1.5 are the largest value).
    std::optional<std::uint64_t> unsignedArgument(std::size_t index) const;
    /// A number or boolean as a boolean (non-zero is true).
    std::optional<bool> boolArgument(std::size_t index) const;
    /// An array, a dictionary or a byte buffer; null when absent or of another kind.
    const QRLValue* arrayArgument(std::size_t index) const;
    const QRLValue* dictionaryArgument(std::size_t index) const;
    const QRLData* dataArgument(std::size_t index) const;

    /// Never changed once the command is made: copies of a command share them, so a command
    /// handed to background work costs no copy of its texts and buffers.
    const QRLValue& arguments() const { return arguments_ ? *arguments_ : emptyArguments(); }
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::optional<std::string>& className() const { return className_; }
    const std::optional<std::string>& methodName() const { return methodName_; }

    static bool isKind(const QRLValue& value, Kind kind);

  private:
    QRLInvokedUrlCommand() = default;
    static void massageArguments(QRLValue& arguments);
    /// The argument at `index` when it exists, is not null and is of `kind`; null otherwise.
    const QRLValue* argumentOfKind(std::size_t index, Kind kind) const;

    std::optional<std::string> callbackId_;
    std::optional<std::string> className_;
    std::optional<std::string> methodName_;
    static const QRLValue& emptyArguments();

    std::shared_ptr<const QRLValue> arguments_;  // always an array (absent only once moved from)
};
