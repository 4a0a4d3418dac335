// `quorvel package` on the demo bundle: the package's control fields and files as Debian's tools
// read them, its desktop entry as the desktop's validator reads it, and its launcher run headless
// from an unpacked tree (never installed on the machine).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

/// Runs a shell command; its standard output and error together, and its exit status.
std::pair<std::string, int> shell(const std::string& command) {
    // A status of -1 stands for a command that could not be started or did not exit normally, such
    // as one ended by a signal. Real exit statuses run from 0 to 255, so the two cannot be
    // confused.
    std::string output;
    // The redirection is appended to the text, so in a list or pipeline it would apply to the last
    // command only. The callers here pass single commands.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {"", -1};
    char buffer[4096];
    // fread returns 0 at the end of the output, which stops the loop. Appending by count needs no
    // terminator in the buffer and keeps zero bytes.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose waits for the command and returns a wait status, not an exit status, so it has to be
    // decoded. The output is read to its end first; closing early could cut the command off while
    // it is still writing.
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Single quotes keep spaces and shell characters in a path literal. The path itself must not
// contain a single quote, which would end the quoting.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

TEST(QuorvelPackageEngineTest, DemoPackageHoldsTheBundleLauncherAndDesktopEntryAndRunsUnpacked) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path output = fs::path(folder.path()) / "out";
    const auto built = testing_support::runQuorvel(
        {"package", std::string(QRL_SOURCE_DIR) + "/examples/demo", "--output", output.string()});
    ASSERT_EQ(built.status, 0) << built.err;
    // The file name is built from package, version and architecture joined by underscores, the
    // same three values the control fields below must show.
    const fs::path deb = output / "org.quorvel.demo_1.0.0_all.deb";
    EXPECT_EQ(built.out, "quorvel: built " + deb.string() + "\n");
    // Exactly one entry may be in the output folder, so a staging folder or temporary file left
    // behind fails the test.
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 1);

    const auto [info, infoStatus] = shell("dpkg-deb --info " + quoted(deb));
    ASSERT_EQ(infoStatus, 0) << info;
    // dpkg-deb indents each control field by one space. With that space in front and the newline
    // behind, the whole field has to match: "Version: 1.0.0-1" would not pass for "Version:
    // 1.0.0".
    for (const char* field :
         {" Package: org.quorvel.demo\n", " Version: 1.0.0\n", " Architecture: all\n",
          " Maintainer: The Quorvel developers <demo@quorvel.org>\n", " Depends: quorvel\n",
          " Description: Quorvel Demo\n"})
        EXPECT_NE(info.find(field), std::string::npos) << field << info;

    const auto [contents, contentsStatus] = shell("dpkg-deb --contents " + quoted(deb));
    ASSERT_EQ(contentsStatus, 0) << contents;
    std::map<std::string, std::string> modes;  // path → the mode column
    std::istringstream lines(contents);
    // A listing line starts with the mode and ends with the path, as in "-rwxr-xr-x root/root 120
    // … ./usr/bin/x". The first ten characters are the mode, and the path starts one past the
    // space that was found. A symbolic link would be listed as "path -> target" with a mode
    // starting with "l", so it could not pass as the plain file expected below.
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" ./");
        if (at != std::string::npos) modes[line.substr(at + 1)] = line.substr(0, 10);
    }
    const std::map<std::string, std::string> expected = {
        {"./usr/bin/org.quorvel.demo", "-rwxr-xr-x"},
        {"./usr/share/org.quorvel.demo/config.xml", "-rw-r--r--"},
        {"./usr/share/org.quorvel.demo/www/index.html", "-rw-r--r--"},
        // The demo links its bridge script from the source tree; the package holds the file.
        {"./usr/share/org.quorvel.demo/www/quorvel.js", "-rw-r--r--"},
        {"./usr/share/applications/org.quorvel.demo.desktop", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/64x64/apps/org.quorvel.demo.png", "-rw-r--r--"},
        {"./usr/share/doc/org.quorvel.demo/copyright", "-rw-r--r--"},
        {"./usr/share/doc/org.quorvel.demo/changelog.gz", "-rw-r--r--"},
        {"./usr/share/man/man1/org.quorvel.demo.1.gz", "-rw-r--r--"},
    };
    // Indexing the map adds an empty mode for a path that is not listed, so a file absent from the
    // package shows up as a mismatch and the other paths are still checked.
    for (const auto& [path, mode] : expected) EXPECT_EQ(modes[path], mode) << path << contents;
    // The entries should belong to root even though the package may be built by an ordinary user.
    EXPECT_NE(contents.find("root/root"), std::string::npos) << contents;

    const fs::path root = fs::path(folder.path()) / "root";
    // The -x option extracts the files only. It registers nothing with the system and runs no
    // package scripts, so the test needs no root rights.
    ASSERT_EQ(shell("dpkg-deb -x " + quoted(deb) + " " + quoted(root)).second, 0);
    const auto [validated, validStatus] =
        shell("desktop-file-validate " +
              quoted(root / "usr/share/applications/org.quorvel.demo.desktop"));
    // The validator has to be present: a command the shell cannot find exits with 127 and fails
    // here. Lintian below is optional.
    EXPECT_EQ(validStatus, 0) << validated;
    EXPECT_EQ(validated.find("error"), std::string::npos) << validated;
    const std::string entry =
        testing_support::readFile(root / "usr/share/applications/org.quorvel.demo.desktop");
    // Newlines on both sides make each check cover a whole line, so "GenericName=Quorvel Demo"
    // would not count as the name.
    EXPECT_NE(entry.find("\nName=Quorvel Demo\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=org.quorvel.demo\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=org.quorvel.demo\n"), std::string::npos) << entry;

    // `command -v` exits with 0 only when the shell can find the program, so the check is skipped
    // on machines without lintian.
    if (shell("command -v lintian").second == 0) {
        const auto [lint, lintStatus] = shell("lintian --no-tag-display-limit " + quoted(deb));
        // Only error tags, printed as "E: ", fail the test; warnings are let through.
        EXPECT_EQ(lint.find("E: "), std::string::npos) << lint;
    }

    // The launcher finds the bundle beside its own folder and quorvel on the PATH.
    const char* path = std::getenv("PATH");
    // The build folder comes first on the PATH, so the launcher starts the program just built even
    // if another quorvel is installed. getenv may return null, which must not be joined to a
    // string, hence the fallback folders.
    const auto run = testing_support::runProgram(
        (root / "usr/bin/org.quorvel.demo").string(),
        {"--headless", "--timeout", "4", "--sandbox", folder.path() + "/sandbox"}, 60,
        /*withoutDisplay=*/true,
        {std::string("PATH=") + QRL_BINARY_DIR + ":" + (path ? path : "/usr/bin:/bin")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The loaded page must lie in the unpacked tree. A launcher with a fixed /usr/share path would
    // load something else or nothing.
    EXPECT_NE(run.err.find("Finished load of: file://" +
                           (root / "usr/share/org.quorvel.demo/www/index.html").string()),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("document event: deviceready"), std::string::npos) << run.err;
}

}  // namespace
