#pragma once
// The options of one "open" of the in-app browser, read from the page's option string
// ("location=no,toolbar=yes,closebuttoncaption=Done"). A plain record: every option has its
// default until the string names it.
#include <optional>
#include <string>
#include <string_view>

class QRLInAppBrowserOptions {
  public:
    bool location = true;
    bool toolbar = true;
    std::optional<std::string> closebuttoncaption;
    std::string toolbarposition = "bottom";
    bool clearcache = false;
    bool clearsessioncache = false;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool keyboarddisplayrequiresuseraction = true;
    bool suppressesincrementalrendering = false;
    bool hidden = false;
    bool disallowoverscroll = false;

    /// The defaults, then each "key=value" piece of `options` in order (later pieces win).
    /// Pieces are split at "," and then at "="; a piece that is not exactly two parts, or whose
    /// lower-cased key names no option, is ignored. Nothing is trimmed.
    static QRLInAppBrowserOptions parseOptions(std::string_view options);

    /// "top" exactly; any other position is the bottom.
    bool toolbarAtTop() const { return toolbarposition == "top"; }

    /// True when all of `text` is a decimal number: an optional sign, digits and an optional
    /// fraction ("0.5", ".5", "-3"); no exponent, no blanks, and the same in every locale.
    static bool readsAsDecimalNumber(std::string_view text);
};
