/*
 * Runs option strings through parseOptions and checks the fields of the object that comes back,
 * then checks readsAsDecimalNumber by itself. The two belong together: a value for the hidden flag
 * counts as a number only when that grammar accepts it, and otherwise its text is read as a
 * boolean. The tables also fix how keys are matched, which pieces are dropped and which piece wins
 * when a key is repeated.
 */
#include "Plugins/in-app-browser/QRLInAppBrowserOptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Options = QRLInAppBrowserOptions;

TEST(QRLInAppBrowserOptions, OptionStringsAreReadByTheirGrammar) {
    struct Case {
        const char* text;
        // Each row brings its own predicate over the whole parsed object, so a row can also check
        // that a neighbouring option kept its default.
        std::function<bool(const Options&)> holds;
        const char* what;
    } cases[] = {
        {"", [](const Options& o) { return o.location && o.toolbar && !o.hidden; }, "defaults"},
        {"location=no,toolbar=yes", [](const Options& o) { return !o.location && o.toolbar; },
         "no hides, yes keeps"},
        {"location=no, toolbar=no", [](const Options& o) { return !o.location && o.toolbar; },
         "a blank before a key makes it unknown"},
        {"LOCATION=NO,Toolbar=No", [](const Options& o) { return !o.location && !o.toolbar; },
         "keys and yes/no in any case"},
        {"toolbarposition=TOP", [](const Options& o) { return !o.toolbarAtTop(); },
         "the position is compared as written"},
        {"toolbarposition=top", [](const Options& o) { return o.toolbarAtTop(); }, "top"},
        {"hidden=true", [](const Options& o) { return o.hidden; }, "true"},
        {"hidden=1", [](const Options& o) { return o.hidden; }, "1"},
        {"hidden=false", [](const Options& o) { return !o.hidden; }, "false"},
        {"hidden=0", [](const Options& o) { return !o.hidden; }, "0"},
        {"hidden=0.5", [](const Options& o) { return o.hidden; }, "a fraction is a number"},
        {"hidden=.5", [](const Options& o) { return o.hidden; }, "no leading digit"},
        {"hidden=-0.0", [](const Options& o) { return !o.hidden; }, "signed zero"},
        {"hidden=1e0", [](const Options& o) { return o.hidden; },
         "no exponent: the text, whose first character is a digit"},
        {"hidden=0e5", [](const Options& o) { return !o.hidden; },
         "the text 0e5: leading zeros, then e"},
        {"hidden=Ja", [](const Options& o) { return !o.hidden; }, "a word that is no boolean"},
        {"hidden= +07", [](const Options& o) { return o.hidden; },
         "text read after blanks, sign and zeros"},
        {"hidden=yes,hidden=no", [](const Options& o) { return !o.hidden; }, "later pieces win"},
        {"hidden=yes=no,location==no", [](const Options& o) { return !o.hidden && o.location; },
         "pieces that are not two parts are ignored"},
        {"closebuttoncaption=Fertig",
         [](const Options& o) { return o.closebuttoncaption == "Fertig"; },
         "a text keeps its case"},
        {"closebuttoncaption=007", [](const Options& o) { return o.closebuttoncaption == "007"; },
         "a number for a text option stays as written"},
        {"presentationstyle=PageSheet,transitionstyle=crossdissolve",
         [](const Options& o) {
             return o.presentationstyle == "PageSheet" && o.transitionstyle == "crossdissolve";
         },
         "styles as written"},
        {"keyboarddisplayrequiresuseraction=no,clearcache=yes,clearsessioncache=1,"
         "disallowoverscroll=yes,enableviewportscale=yes,mediaplaybackrequiresuseraction=yes,"
         "allowinlinemediaplayback=yes,suppressesincrementalrendering=yes",
         [](const Options& o) {
             // The keyboard flag is the one set to "no" in the string, hence the single negation
             // here; the others are switched on with "yes" or "1".
             return !o.keyboarddisplayrequiresuseraction && o.clearcache && o.clearsessioncache &&
                    o.disallowoverscroll && o.enableviewportscale &&
                    o.mediaplaybackrequiresuseraction && o.allowinlinemediaplayback &&
                    o.suppressesincrementalrendering;
         },
         "every flag"},
        {"nosuchoption=yes,,=,", [](const Options& o) { return o.location && !o.hidden; },
         "unknown and empty pieces"},
    };
    // Each row is parsed into a fresh object, so nothing set by one string carries over to the
    // next.
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(Options::parseOptions(c.text))) << c.text << " (" << c.what << ")";
}

TEST(QRLInAppBrowserOptions, DecimalNumbersHaveSignDigitsAndAFractionOnly) {
    // Digits may be missing on one side of the point, as in ".5" and "5.", and one leading sign is
    // allowed.
    for (const char* text : {"0", "0.5", ".5", "5.", "+3", "-12.25"})
        EXPECT_TRUE(Options::readsAsDecimalNumber(text)) << text;
    // A lone point or sign has no digit, and blanks are refused at either end. Refusing exponents
    // is what sends "hidden=1e0" to the text reading above, and refusing a leading blank does the
    // same for "hidden= +07".
    for (const char* text : {"", ".", "-", "1e3", "0x10", " 1", "1 ", "1,5", "inf", "1.2.3"})
        EXPECT_FALSE(Options::readsAsDecimalNumber(text)) << text;
}

}  // namespace
