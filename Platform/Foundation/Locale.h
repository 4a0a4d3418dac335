#pragma once
// The user's current locale, as the platform names it ("en_US", "de_DE", "en_US_POSIX").
#include <string>
#include <string_view>

namespace Platform {

/// Posted on the default notification centre when the user's current locale changed.
inline constexpr char NSCurrentLocaleDidChangeNotification[] =
    "NSCurrentLocaleDidChangeNotification";

class Locale {
  public:
    /// The identifier of the locale the process runs in, read from the environment the way the
    /// C library chooses the message locale (LC_ALL, then LC_MESSAGES, then LANG).
    static std::string currentIdentifier();

    /// The identifier for a POSIX locale name: "de_DE.UTF-8@euro" gives "de_DE"; "C", "POSIX"
    /// and the empty name give "en_US_POSIX".
    static std::string identifierForLocaleName(std::string_view name);
};

}  // namespace Platform
