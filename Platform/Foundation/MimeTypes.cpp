/*
 * Parses a mime.types table into a map from lower-case extension to identifier, filled once in the
 * constructor and only read afterwards. Lookups lower-case the extension the same way, so both
 * sides must keep using the same conversion. The default registry comes from the system file
 * through the slot.
 */
#include "Platform/Foundation/MimeTypes.h"

#include <fstream>
#include <sstream>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::shared_ptr<const MimeTypes> systemTable() {
    return MimeTypes::fromFile(MimeTypes::kSystemTablePath);
}

}  // namespace

MimeTypes::MimeTypes(std::string_view table) {
    std::size_t lineStart = 0;
    while (lineStart < table.size()) {
        std::size_t lineEnd = table.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = table.size();
        std::string_view line = table.substr(lineStart, lineEnd - lineStart);
        // After a last line without a newline this lies one past the end, which the loop condition
        // ends.
        lineStart = lineEnd + 1;
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);

        // The first word of a line is the identifier and the others are its extensions:
        // "image/jpeg jpeg jpg" adds two entries, and a type standing alone adds none.
        std::optional<std::string> identifier;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isSpace(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !isSpace(line[i])) ++i;
            if (i == start) break;
            const std::string_view word = line.substr(start, i - start);
            if (!identifier) {
                identifier = std::string(word);
            } else {
                identifiers_.emplace(lowercaseString(word), *identifier);  // the first line wins
            }
        }
    }
}

std::shared_ptr<const MimeTypes> MimeTypes::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened leaves the text empty, which makes a registry without entries
    // rather than a null one.
    if (in) text << in.rdbuf();
    return std::make_shared<const MimeTypes>(text.str());
}

ServiceSlot<const MimeTypes>& MimeTypes::slot() {
    static ServiceSlot<const MimeTypes> registry(systemTable);
    return registry;
}

std::optional<std::string> MimeTypes::preferredIdentifierForExtension(
    std::string_view extension) const {
    if (extension.empty()) return std::nullopt;
    const auto it = identifiers_.find(lowercaseString(extension));
    if (it == identifiers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MimeTypes::preferredMIMETypeForIdentifier(
    std::string_view identifier) const {
    if (identifier.find('/') == std::string_view::npos) return std::nullopt;
    return std::string(identifier);
}

}  // namespace Platform
