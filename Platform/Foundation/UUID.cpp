/*
 * Holds sixteen raw bytes and leaves generating, parsing and printing them to libuuid.
 */
#include "Platform/Foundation/UUID.h"

#include <uuid/uuid.h>

#include <string>

namespace Platform {

UUID UUID::UUIDWithRandomBytes() {
    UUID id;
    uuid_generate_random(id.bytes_.data());
    return id;
}

std::optional<UUID> UUID::UUIDWithString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    // uuid_parse reads up to a terminator, which a string_view need not have.
    const std::string terminated(text);
    UUID id;
    if (uuid_parse(terminated.c_str(), id.bytes_.data()) != 0) return std::nullopt;
    return id;
}

std::string UUID::UUIDString() const {
    // 36 characters plus the terminator libuuid writes.
    char text[37] = {};
    uuid_unparse_upper(bytes_.data(), text);
    return std::string(text, 36);
}

}  // namespace Platform
