#pragma once
// The text form of a `.strings` file: `"key" = "value";` entries with `/* */` and `//`
// comments, the escapes \" \\ \n \t \r \' and \Uxxxx (UTF-16 code units; a surrogate pair joins
// into one character), in UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order
// mark. A bare `"key";` maps the key to itself; keys and values may also be unquoted words of
// letters, digits and `_$+/:.-`, as in old-style property lists.
//
// The bytes come from outside (an application bundle), so any input gives either a table or an
// error text; nothing is thrown and every loop advances. Callable from any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

class StringsFile {
  public:
    using Table = std::map<std::string, std::string>;

    /// The table of `bytes`, or absent with `error` (when given) naming the line of the first
    /// fault. A later entry with the same key replaces an earlier one.
    static std::optional<Table> parse(std::string_view bytes, std::string* error = nullptr);

    /// The file's bytes as UTF-8 text: the byte-order mark dropped, UTF-16 converted (an
    /// unpaired surrogate or an odd trailing byte becomes U+FFFD).
    static std::string decodeText(std::string_view bytes);
};

}  // namespace Platform
