// The quorvel program's command line: the errors it answers before any application starts, and
// `quorvel create`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"
#include "support/ProgramRun.h"
#include "support/TestBundle.h"

namespace fs = std::filesystem;

namespace {

using testing_support::readFile;

using testing_support::runQuorvel;

// Counts newline characters, not lines of text: "quorvel: x\n" gives 1, while text that lacks its
// final newline gives 0. An expected count of 1 therefore also checks that the message is
// terminated.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each case compares the complete error output with one expected text, so an added warning or a
// second line fails the test as surely as a wrong message.
TEST(QuorvelProgram, BundleErrorsAreOneLineAndStatus2) {
    Platform::Testing::TemporaryDirectory folder;
    const std::string noConfig = folder.path() + "/NoConfig";
    fs::create_directories(noConfig + "/www");
    // Always writes config.xml, but writes Info.plist only when an identifier is passed. Without
    // one, the program has to take the identifier from the widget id or from the folder's name,
    // which the cases below rely on.
    const auto bundleWith = [&](const std::string& name, const std::string& config,
                                const std::string& identifier = {}) {
        const std::string bundle = folder.path() + "/" + name;
        fs::create_directories(bundle);
        std::ofstream(bundle + "/config.xml") << config;
        if (!identifier.empty())
            std::ofstream(bundle + "/Info.plist")
                << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)"
                << identifier << "</string></dict></plist>";
        return bundle;
    };
    // The next three bundles show the order in which an identifier is found. Info.plist's value
    // wins over the folder name "BadId", the widget id "a/b" wins over the folder name
    // "BadWidget", and "My App" is used because neither of the others is given. A slash or a space
    // makes each one unfit.
    const std::string badIdentifier = bundleWith("BadId", "<widget/>", "../../escape");
    const std::string spacedFolder = bundleWith("My App", "<widget/>");
    const std::string badWidgetId = bundleWith("BadWidget", R"(<widget id="a/b"/>)");
    // The expected position comes from the second line of this text: two spaces, "<name>" in
    // columns 3 to 8, "X" in 9 and "</" in 10 and 11, so the wrong name "nam" starts at column 12.
    // Changing the indentation changes the expected message.
    const std::string malformed =
        bundleWith("Malformed", "<widget id=\"org.example.x\">\n  <name>X</nam>\n</widget>");
    // The file exists but has no content, so this case gets past the "has no config.xml" answer
    // and reaches the parser.
    const std::string empty = bundleWith("Empty", "");

    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The shared tail of the three identifier messages. It starts with a space because it follows
    // the closing parenthesis that names the identifier's source.
    const std::string rule = " cannot name a folder (use letters, digits, '.', '-' and '_')\n";
    const std::vector<Case> cases = {
        {{"run", folder.path() + "/Missing"},
         "quorvel: no application bundle at '" + folder.path() + "/Missing'\n"},
        {{"run", "--headless", noConfig}, "quorvel: '" + noConfig + "' has no config.xml\n"},
        {{"run", "--sandbox", folder.path() + "/sb", badIdentifier},
         "quorvel: the bundle identifier '../../escape' (from Info.plist's CFBundleIdentifier)" +
             rule},
        {{"run", "--sandbox", folder.path() + "/sb", spacedFolder},
         "quorvel: the bundle identifier 'My App' (from the bundle folder's name)" + rule},
        {{"run", "--sandbox", folder.path() + "/sb", badWidgetId},
         "quorvel: the bundle identifier 'a/b' (from config.xml's widget id)" + rule},
        // A malformed config.xml is the author's to mend: where, and what the reader found.
        {{"run", "--sandbox", folder.path() + "/sb", malformed},
         "quorvel: " + malformed +
             "/config.xml: config.xml parse error line 2 col 12: mismatched tag\n"},
        {{"run", "--sandbox", folder.path() + "/sb", empty},
         "quorvel: " + empty +
             "/config.xml: config.xml parse error line 1 col 1: no element found\n"},
    };
    for (const auto& c : cases) {
        // The bundle path is the last argument in every case, so a failure is labelled with the
        // bundle that caused it.
        SCOPED_TRACE(c.args.back());
        const auto run = runQuorvel(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.line);
    }
    // Five of the cases name this same sandbox path. It must still be absent after all of them,
    // which shows that the bundle is checked before any folder is made.
    EXPECT_FALSE(fs::exists(folder.path() + "/sb"));
}

// A regular file stands where a parent folder is needed, so making the sandbox fails whatever the
// user's permissions are. The status is 1 here, unlike the 2 given for a wrong command line or a
// bad bundle.
TEST(QuorvelProgram, ASandboxThatCannotBeMadeIsReportedWithThePathAndTheReason) {
    Platform::Testing::TemporaryDirectory folder;
    testing_support::TestBundle bundle;
    bundle.writeConfig("");
    std::ofstream(folder.path() + "/file") << "not a folder";
    const std::string underAFile = folder.path() + "/file/sandbox";
    const auto run = runQuorvel({"run", "--sandbox", underAFile, bundle.path()});
    EXPECT_EQ(run.status, 1);
    // The path appears twice: once in the program's own sentence, and once in the reason, ahead of
    // the system's error text.
    EXPECT_EQ(run.err, "quorvel: cannot make the sandbox at '" + underAFile + "': '" + underAFile +
                           "': Not a directory\n");
}

TEST(QuorvelProgram, UsageErrorsGiveStatus2) {
    // The first element spells out its type because the type of the whole braced list is deduced
    // from it. It is also a case of its own: the program started with no arguments at all.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"launch"},
                                                 {"run"},
                                                 {"run", "--timeout", "soon", "Bundle"},
                                                 {"run", "--timeout", "0", "Bundle"},
                                                 {"run", "--frobnicate", "Bundle"},
                                                 {"run", "A", "B"},
                                                 {"create"},
                                                 {"create", "a", "b"},
                                                 {"package"},
                                                 {"package", "A", "B"},
                                                 {"package", "A", "--output"},
                                                 {"package", "--sign", "A"}}) {
        const auto run = runQuorvel(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        // The usage text is searched for rather than compared, so a message specific to the
        // mistake may stand beside it.
        EXPECT_NE(run.err.find("usage: quorvel run"), std::string::npos);
    }
}

TEST(QuorvelProgram, LocationOutsideTheGlobeOrNotANumberIsRefusedWithOneLine) {
    testing_support::TestBundle bundle;
    bundle.writeConfig("");
    // 91 and 181 are each one degree past a limit. "nan" needs a check of its own, since it
    // compares false with any bound, and "1,2,inf" shows that the altitude, though it has no range
    // in the message, must still be finite. The others have too few, too many or unreadable parts.
    for (const std::string location :
         {"91,0", "0,181", "nan,0", "1,2,3,4", "a,b", "", "52.1", "1,2,inf", "1,,2"}) {
        SCOPED_TRACE(location);
        const auto run = runQuorvel({"run", "--location", location, bundle.path()});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "quorvel: --location needs LAT,LON or LAT,LON,ALT (degrees within 90 and 180, "
                  "metres)\n");
    }
    // Here the option is the last argument and has no value to read. Only the status and the
    // single line are fixed, not the wording.
    const auto missing = runQuorvel({"run", "--location"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(lineCount(missing.err), 1u);
}

TEST(QuorvelProgram, CreateWritesABundleFromTheTemplatesWithTheBridgeScript) {
    Platform::Testing::TemporaryDirectory folder;
    // The name holds spaces and an ampersand because each output treats them differently. The
    // identifier is in lower case with "-" for each of the three characters in " & ", giving
    // "shop---go"; config.xml holds "&amp;"; the display name reads back unchanged.
    const fs::path target = fs::path(folder.path()) / "Shop & Go";
    const auto run = runQuorvel({"create", target.string()});
    // Everything below reads the files this run made, so the test stops here if the run failed.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lineCount(run.out), 1u);

    EXPECT_EQ(readFile(target / "www" / "quorvel.js"),
              readFile(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js"));
    // Reading the result through Platform::Bundle tests more than the text of Info.plist: the file
    // has to parse, and its escaped ampersand has to come back as a plain one.
    const Platform::Bundle bundle(target.string());
    EXPECT_EQ(bundle.bundleIdentifier(), "org.quorvel.shop---go");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"), QRLValue("Shop & Go"));
    const std::string config = readFile(target / "config.xml");
    EXPECT_NE(config.find("<name>Shop &amp; Go</name>"), std::string::npos);
    EXPECT_NE(config.find("value=\"QRLDevice\""), std::string::npos);
    // A "{{" left in the page would be a template placeholder that was not filled in.
    EXPECT_EQ(readFile(target / "www" / "index.html").find("{{"), std::string::npos);

    // A folder with something in it is left alone.
    const auto again = runQuorvel({"create", target.string()});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(lineCount(again.err), 1u);
}

}  // namespace

TEST(QuorvelProgram, CreateFindsTheTemplatesInstalledBesideTheProgramOrReportsThemMissing) {
    // An installation: <prefix>/bin/quorvel with <prefix>/share/quorvel. A copy of the program
    // sees no source tree, only what is installed beside it.
    Platform::Testing::TemporaryDirectory prefix;
    const fs::path bin = fs::path(prefix.path()) / "bin";
    fs::create_directories(bin);
    // The same copied program is used for both runs below. Only the share folder changes between
    // them, so the different outcomes come from what is installed.
    fs::copy_file(fs::path(QRL_BINARY_DIR) / "quorvel", bin / "quorvel");
    const fs::path target = fs::path(prefix.path()) / "made";

    const auto missing =
        testing_support::runProgram((bin / "quorvel").string(), {"create", target.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the templates are missing"), std::string::npos) << missing.err;
    // The failed run must leave no target behind. The second run uses the same path, and a folder
    // with something in it would be refused.
    EXPECT_FALSE(fs::exists(target));

    const fs::path share = fs::path(prefix.path()) / "share" / "quorvel";
    fs::create_directories(share / "BridgeScript");
    // Without the recursive option, only the files directly inside the templates folder would be
    // copied and its subfolders would be missed.
    fs::copy(fs::path(QRL_SOURCE_DIR) / "templates", share / "templates",
             fs::copy_options::recursive);
    // This text differs on purpose from the script in the source tree, so finding it in the made
    // bundle proves that the installed copy was used.
    std::ofstream(share / "BridgeScript" / "quorvel.js") << "// the installed bridge script\n";
    const auto made =
        testing_support::runProgram((bin / "quorvel").string(), {"create", target.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(readFile(target / "www" / "quorvel.js"), "// the installed bridge script\n");
}
