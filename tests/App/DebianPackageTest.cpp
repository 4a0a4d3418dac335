// `quorvel package`: the names Debian accepts, and bad bundles or output folders refused with
// one line, exit status 2 and nothing written.
#include "App/DebianPackage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Platform/Testing/TemporarySandbox.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

TEST(DebianPackage, PackageNamesAndVersionsFollowDebiansRules) {
    // Capitals are lowered and '_' becomes '-', so "com.Example.My_App" gives
    // "com.example.my-app". A single character, a leading '-' or '.', a space, a slash and the
    // empty string have no valid name and give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"org.quorvel.demo", "org.quorvel.demo"},
        {"com.Example.My_App", "com.example.my-app"},
        {"a+b-2", "a+b-2"},
        {"x", std::nullopt},
        {"-org.x", std::nullopt},
        {".org.x", std::nullopt},
        {"My App", std::nullopt},
        {"org/x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [identifier, name] : names)
        EXPECT_EQ(DebianPackage::packageNameForIdentifier(identifier), name) << identifier;

    for (const char* good : {"1.0.0", "2", "1.0~beta1", "1.0+git5", "1.2-3"})
        EXPECT_TRUE(DebianPackage::isValidVersion(good)) << good;
    // Each string breaks one rule: empty, a letter first, a space, a colon, nothing after the last
    // '-', and an underscore. The colon is refused although Debian itself uses it for an epoch.
    for (const char* bad : {"", "v1.0", "1.0 beta", "1:2.0", "1.0-", "1_0"})
        EXPECT_FALSE(DebianPackage::isValidVersion(bad)) << bad;
}

// The attributes and the body go in unescaped, so callers pass ready XML.
std::string widget(const std::string& attributes, const std::string& body) {
    return "<widget " + attributes + ">" + body + "</widget>";
}

TEST(DebianPackage, BadBundlesAndOutputFoldersAreOneLineWithStatus2AndLeaveNothing) {
    Platform::Testing::TemporaryDirectory folder;
    const std::string author = R"(<author email="a@example.org">A</author>)";
    // Makes a bundle that has a start page and, unless config is nullopt, the given config.xml. It
    // returns the path, so it can be called inside the case table.
    const auto bundleWith = [&](const std::string& name, const std::optional<std::string>& config) {
        const fs::path bundle = fs::path(folder.path()) / name;
        fs::create_directories(bundle / "www");
        std::ofstream(bundle / "www" / "index.html") << "<p>hi</p>";
        if (config) std::ofstream(bundle / "config.xml") << *config;
        return bundle.string();
    };
    // A bundle with nothing wrong in it, so that the cases using it can fail only because of the
    // output folder.
    const std::string good =
        bundleWith("Good", widget(R"(id="org.example.good" version="1.0")", author));
    // A plain file where a folder is wanted; the last two cases use it as the output folder and as
    // the parent of one.
    std::ofstream(folder.path() + "/a-file") << "x";

    struct Case {
        // The arguments after "package". The bundle path comes first and also labels the failure
        // trace.
        std::vector<std::string> args;
        std::string line;
    };
    const std::string noConfig = bundleWith("NoConfig", std::nullopt);
    // Each bad bundle differs from an accepted one in a single point, so each expected line
    // belongs to one check. The bundles are written while this table is built, before the first
    // run.
    const std::vector<Case> cases = {
        {{noConfig}, "quorvel: '" + noConfig + "' has no config.xml\n"},
        {{bundleWith("NoId", widget(R"(version="1.0")", author))},
         "quorvel: config.xml has no widget id (the package name)\n"},
        {{bundleWith("BadId", widget(R"(id="My App" version="1.0")", author))},
         "quorvel: config.xml's widget id 'My App' is not a Debian package name once lower-cased "
         "with '_' as '-' (letters, digits, '+', '-' and '.', beginning with a letter or digit, at "
         "least two)\n"},
        {{bundleWith("BadVersion", widget(R"(id="org.example.v" version="one")", author))},
         "quorvel: config.xml's widget version 'one' is not a Debian version (a digit first, then "
         "letters, digits, '.', '+', '~' and '-')\n"},
        {{bundleWith("NoAuthor", widget(R"(id="org.example.a" version="1.0")", ""))},
         "quorvel: config.xml has no <author> name (the package maintainer)\n"},
        {{bundleWith("NoEmail",
                     widget(R"(id="org.example.a" version="1.0")", "<author>A</author>"))},
         "quorvel: config.xml's <author> has no email=\"…\" address (the package maintainer)\n"},
        {{bundleWith("MissingIcon", widget(R"(id="org.example.i" version="1.0")",
                                           author + R"(<icon src="res/icon.png"/>)"))},
         "quorvel: the icon 'res/icon.png' is not a file in the bundle\n"},
        {{bundleWith("TextIcon", widget(R"(id="org.example.i" version="1.0")",
                                        author + R"(<icon src="www/index.html"/>)"))},
         "quorvel: the icon '" + folder.path() +
             "/TextIcon/www/index.html' is neither a PNG nor an SVG file\n"},
        {{good, "--output", folder.path() + "/a-file"},
         "quorvel: cannot write the output folder '" + folder.path() +
             "/a-file': Not a directory\n"},
        {{good, "--output", folder.path() + "/a-file/below"},
         "quorvel: cannot write the output folder '" + folder.path() +
             "/a-file/below': Not a directory: " + folder.path() + "/a-file/below\n"},
    };
    for (const auto& c : cases) {
        // Names the bundle in any failure message, since the cases share the same expectations.
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = {"package"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = testing_support::runQuorvel(args, 60, false, {}, {});
        EXPECT_EQ(run.status, 2);
        // The whole error output is compared, so an extra line would fail as well.
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
    }
    // Walks the entire temporary folder, bundles included, after all the cases have run. Neither a
    // finished package nor a partial one may be there.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().extension(), ".deb") << entry.path();
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
    }
}

TEST(DebianPackage, AFolderThatCannotBeWrittenLeavesNoPartOfThePackage) {
    // A folder of the process file system refuses new files even to root (CI runs as root,
    // whom mode bits do not stop); a read-only folder shows the same for everyone else.
    {
        const auto run = testing_support::runQuorvel(
            {"package", std::string(QRL_SOURCE_DIR) + "/examples/demo", "--output", "/proc/self"});
        EXPECT_EQ(run.status, 2);
        // Only the beginning is compared, because the system's reason after it may differ between
        // users. The newline count below still holds the message to one line.
        EXPECT_TRUE(run.err.starts_with("quorvel: cannot write the output folder '/proc/self': "))
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    if (geteuid() == 0) return;
    Platform::Testing::TemporaryDirectory folder;
    const fs::path out = fs::path(folder.path()) / "out";
    fs::create_directories(out);
    // Read and search permission without write, so the folder exists and can be listed but takes
    // no new file.
    fs::permissions(out, fs::perms(0555));
    const auto run = testing_support::runQuorvel(
        {"package", std::string(QRL_SOURCE_DIR) + "/examples/demo", "--output", out.string()});
    // Write permission comes back before the checks, so that anything wrongly left inside can be
    // deleted with the temporary folder.
    fs::permissions(out, fs::perms(0755));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvel: cannot write the output folder '" + out.string() +
                           "': Permission denied\n");
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace

namespace {

/// Runs a shell command; its standard output and error together, and its exit status.
std::pair<std::string, int> shell(const std::string& command) {
    std::string output;
    // popen passes on standard output only, so the redirection brings error text into the same
    // stream, where failure messages can show it.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {"", -1};
    char buffer[4096];
    // fread returns 0 at the end of the stream. The buffer is not null-terminated, so exactly n
    // bytes are appended.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // Waits for the command to end and gives a wait status, not an exit code. A command ended by a
    // signal gives -1, the same as a pipe that could not be opened.
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Builds the runtime's own package with CPack, inspects it, then uses the unpacked program to
// create and package a bundle.
TEST(DebianPackage, TheRuntimePackageDeclaresItsLibrariesAndItsProgramPackagesFromItsOwnTree) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path out = fs::path(folder.path()) / "cpack";
    // Uses the configuration in the build tree but writes the result to the temporary folder, so
    // the build tree gets no package from this test.
    const auto [log, status] = shell("cpack -G DEB --config '" + std::string(QRL_BINARY_DIR) +
                                     "/CPackConfig.cmake' -B '" + out.string() + "'");
    ASSERT_EQ(status, 0) << log;
    // The package is found by its extension, so the test does not depend on the file name CPack
    // chooses.
    std::optional<fs::path> deb;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_TRUE(deb) << log;

    const auto [info, infoStatus] = shell("dpkg-deb --info '" + deb->string() + "'");
    EXPECT_EQ(infoStatus, 0);
    // dpkg-deb indents the control fields by one space. With that space and the newline, the match
    // is the whole field, so a name such as "quorvel-dev" would not pass.
    EXPECT_NE(info.find(" Package: quorvel\n"), std::string::npos) << info;
    EXPECT_NE(info.find("libwebkitgtk-6.0-4"), std::string::npos) << info;

    // Unpacked, the runtime finds its templates in its own tree: it makes a bundle and packages
    // it.
    const fs::path root = fs::path(folder.path()) / "root";
    // Unpacks the files without installing them, which needs no root rights and leaves the
    // system's packages alone.
    ASSERT_EQ(shell("dpkg-deb -x '" + deb->string() + "' '" + root.string() + "'").second, 0);
    // The program is started from the unpacked tree and not from the build folder.
    const std::string program = (root / "usr/bin/quorvel").string();
    const fs::path app = fs::path(folder.path()) / "Notes";
    const auto made = testing_support::runProgram(program, {"create", app.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The apps folder does not exist yet, so packaging also has to create its output folder.
    const auto packaged = testing_support::runProgram(
        program, {"package", app.string(), "--output", folder.path() + "/apps"});
    ASSERT_EQ(packaged.status, 0) << packaged.err;
    // The file name is made of package name, version and architecture. The bundle created as Notes
    // got the identifier org.quorvel.notes and version 1.0.0.
    EXPECT_TRUE(
        fs::is_regular_file(fs::path(folder.path()) / "apps" / "org.quorvel.notes_1.0.0_all.deb"))
        << packaged.out;
}

}  // namespace

namespace {

TEST(DebianPackage, AFailedArchiveLeavesNeitherAPartialPackageNorTheStagingTree) {
    // A dpkg-deb that writes part of the archive and then fails, found first on the PATH.
    Platform::Testing::TemporaryDirectory folder;
    const fs::path tools = fs::path(folder.path()) / "tools";
    fs::create_directories(tools);
    // The loop runs over the arguments and leaves the last one in "last", which the script takes
    // as the archive to write. It puts a few bytes there before failing, so there is a partial
    // file to clean up.
    std::ofstream(tools / "dpkg-deb") << "#!/bin/sh\n"
                                         "for last; do :; done\n"
                                         "echo half > \"$last\"\n"
                                         "echo 'dpkg-deb: error: the disk is full' >&2\n"
                                         "exit 2\n";
    // Without the execute bit the search along PATH would pass over the script.
    fs::permissions(tools / "dpkg-deb", fs::perms(0755));
    const fs::path out = fs::path(folder.path()) / "out";
    // Serves as TMPDIR for the run, so a staging tree left behind would show up here and not among
    // unrelated temporary files.
    const fs::path staging = fs::path(folder.path()) / "tmp";
    fs::create_directories(staging);
    // The inherited PATH is kept behind the tools folder, so other commands are still found.
    // getenv gives null when the variable is unset, hence the fallback below.
    const char* path = std::getenv("PATH");
    const auto run = testing_support::runQuorvel(
        {"package", std::string(QRL_SOURCE_DIR) + "/examples/demo", "--output", out.string()}, 60,
        false,
        {"PATH=" + tools.string() + ":" + (path ? path : "/usr/bin:/bin"),
         "TMPDIR=" + staging.string()});
    EXPECT_EQ(run.status, 2);
    // The tool's own error text is passed on within the program's single line.
    EXPECT_EQ(run.err, "quorvel: dpkg-deb failed: dpkg-deb: error: the disk is full\n");
    // An empty output folder means the "half" file is gone, whatever name it had.
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(fs::is_empty(staging));
}

}  // namespace

namespace {

// Packages the same bundle twice into its own dist folder. By the second run, dist already holds
// the first package, which must not be taken in.
TEST(DebianPackage, AnOutputFolderInsideTheBundleIsNotPackagedAgain) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path app = fs::path(folder.path()) / "Notes";
    ASSERT_EQ(testing_support::runQuorvel({"create", app.string()}).status, 0);
    const std::vector<std::string> args = {"package", app.string(), "--output",
                                           (app / "dist").string()};
    // This run puts the first package inside the bundle; only the next run can show whether it is
    // picked up.
    ASSERT_EQ(testing_support::runQuorvel(args).status, 0);
    const auto again = testing_support::runQuorvel(args);
    ASSERT_EQ(again.status, 0) << again.err;
    // Both runs write the same file name, so this lists the package of the second run.
    const auto [contents, status] =
        shell("dpkg-deb --contents '" +
              (app / "dist" / "org.quorvel.notes_1.0.0_all.deb").string() + "'");
    EXPECT_EQ(status, 0);
    // Shows that the bundle's page was packaged, so the missing "dist" below cannot come from an
    // empty listing.
    EXPECT_NE(contents.find("./usr/share/org.quorvel.notes/www/index.html"), std::string::npos)
        << contents;
    // Searches the whole listing, so neither the folder nor anything in it may appear.
    EXPECT_EQ(contents.find("dist"), std::string::npos) << contents;
}

}  // namespace
