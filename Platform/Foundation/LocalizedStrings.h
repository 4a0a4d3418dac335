#pragma once
// Localized texts of a bundle: `<language>.lproj/<table>.strings` inside the main bundle or
// inside a bundle within it (a plugin's resource bundle such as "QRLCapture.bundle"). A key with
// no translation is its own text.
//
// Languages are tried in order for each key: the user's preferred languages, then "Base" and
// "en" (the development language of the application's own texts). A table that cannot be read
// counts as empty and logs one line the first time. Tables are read once and kept; every call
// may come from any thread (the cache is locked).
#include <string>
#include <vector>

namespace Platform {

class Bundle;

class LocalizedStrings {
  public:
    /// The user's languages, most preferred first, from the current locale: "de_DE" gives
    /// "de_DE", "de-DE", "de"; the POSIX locale gives "en".
    static std::vector<std::string> preferredLanguages();

    /// The text of `key` in the table `table` ("Localizable" when empty) of `bundle`.
    static std::string localizedStringForKey(const Bundle& bundle, const std::string& key,
                                             const std::string& table = "");
    /// The same in the bundle directory `bundlePath`, trying `languages` in order.
    static std::string localizedStringForKey(const std::string& bundlePath, const std::string& key,
                                             const std::string& table,
                                             const std::vector<std::string>& languages);

    /// The path of the bundle named `name` + ".bundle" inside the main bundle ("QRLCapture"
    /// gives "<main bundle>/QRLCapture.bundle"), whether or not it exists.
    static std::string pathOfBundleInMainBundle(const std::string& name);

    /// Forgets every table read so far (tests that rewrite a table).
    static void clearCache();
};

}  // namespace Platform
