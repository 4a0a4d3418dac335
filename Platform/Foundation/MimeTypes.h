#pragma once
// The type registry of file name extensions: which type an extension stands for and that
// type's MIME type. The system's registry is the table /etc/mime.types (Debian's media-types);
// an extension the table does not list has no type.
//
// A table has the format of mime.types: one type per line, "type/subtype" followed by the
// extensions of that type, "#" starting a comment. The type names the line's identifier; an
// identifier with a "/" is a MIME type, one without (a line such as "com.example.thing thg")
// is a type the table knows without a MIME type.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class MimeTypes {
  public:
    static constexpr const char* kSystemTablePath = "/etc/mime.types";

    /// The slot of the registry in use. Its default is the system table, read once on first
    /// use (empty when it cannot be read). Callable from any thread.
    static ServiceSlot<const MimeTypes>& slot();
    /// The registry in use: the installed one, else the system table.
    static std::shared_ptr<const MimeTypes> shared() { return slot().get(); }
    /// Installs `registry` as the one in use; null goes back to the system table.
    static void setShared(std::shared_ptr<const MimeTypes> registry) {
        slot().install(std::move(registry));
    }

    /// A registry of the lines of `table`.
    explicit MimeTypes(std::string_view table);
    /// The registry of the table file at `path`; empty when it cannot be read.
    static std::shared_ptr<const MimeTypes> fromFile(const std::string& path);

    /// The identifier of the first line listing `extension` (letter case ignored), or absent.
    std::optional<std::string> preferredIdentifierForExtension(std::string_view extension) const;
    /// The MIME type of an identifier: the identifier itself when it is a MIME type, else absent.
    std::optional<std::string> preferredMIMETypeForIdentifier(std::string_view identifier) const;

    std::size_t extensionCount() const { return identifiers_.size(); }

  private:
    std::unordered_map<std::string, std::string> identifiers_;  // lower-case extension → identifier
};

}  // namespace Platform
