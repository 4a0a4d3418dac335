#pragma once
// One command from the web content: [callbackId or null, service, action, [arguments]].
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"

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

    const QRLValue& arguments() const { return arguments_; }
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::optional<std::string>& className() const { return className_; }
    const std::optional<std::string>& methodName() const { return methodName_; }

    static bool isKind(const QRLValue& value, Kind kind);

  private:
    void massageArguments();

    std::optional<std::string> callbackId_;
    std::optional<std::string> className_;
    std::optional<std::string> methodName_;
    QRLValue arguments_;  // always an array
};
