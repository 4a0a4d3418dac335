#pragma once
// The platform's JSON reader and writer. Unlike the JSON library underneath, writing fails on a
// byte buffer or a non-finite number (rather than writing {"bytes":[…]} or null) and replaces
// invalid UTF-8; reading takes a lone surrogate escape (which JavaScript's JSON.stringify can
// produce) as U+FFFD instead of failing the whole text, and refuses nesting deeper than 512.
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class JSONSerialization {
  public:
    enum class Layout { Compact, Indented };

    /// JSON text of `value`, or absent with `error` set.
    static std::optional<std::string> write(const QRLValue& value, Layout layout,
                                            std::string* error = nullptr);

    /// Parses `text`. Without `allowFragments` the top level must be an array or an object.
    static std::optional<QRLValue> read(std::string_view text, bool allowFragments,
                                        std::string* error = nullptr);

    static constexpr int kMaxDepth = 512;
};

}  // namespace Platform
