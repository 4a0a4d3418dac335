/*
 * Builds the locale identifier from the first non-empty environment variable, cutting its value at
 * the first "." or "@".
 */
#include "Platform/Foundation/Locale.h"

#include <cstdlib>

namespace Platform {

std::string Locale::identifierForLocaleName(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    return std::string(name);
}

std::string Locale::currentIdentifier() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset, so the next one is tried.
        if (value && *value) return identifierForLocaleName(value);
    }
    return identifierForLocaleName("");
}

}  // namespace Platform
