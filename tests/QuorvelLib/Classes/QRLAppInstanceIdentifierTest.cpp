/*
 * Checks that an application's identifier is generated once, stored under QRLUUID and returned
 * unchanged by later calls and later runs. The first run is a real separate process: a forked
 * child creates the identifier and passes it back through a pipe, and the parent then opens the
 * same settings file. The other tests show that separate stores get different identifiers and that
 * the call without arguments works on the standard user defaults.
 */
#include "QuorvelLib/Classes/QRLAppInstanceIdentifier.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

TEST(QRLAppInstanceIdentifier, MadeOnceWrittenAtOnceAndKeptAcrossRestarts) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/org.example.app.plist";

    // First run of the application, in a process of its own.
    int pipeFds[2];
    // The pipe has to exist before the fork so that both processes inherit its ends.
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        Platform::UserDefaults defaults(path);
        const std::string id = uniqueAppInstanceIdentifier(defaults);
        const bool stable = uniqueAppInstanceIdentifier(defaults) == id;
        // The file already holds it; no later write is needed.
        std::ifstream in(path);
        std::stringstream file;
        file << in.rdbuf();
        const bool written = file.str().find(id) != std::string::npos;
        const ssize_t n = write(pipeFds[1], id.data(), id.size());
        // _exit ends the child without running the test framework's exit handlers or flushing
        // stdio buffers copied from the parent. The exit code is 0 only if the identifier was
        // stable, already on disk and written whole to the pipe.
        _exit(stable && written && n == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking forever.
    close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(n, 0);
    const std::string firstRun(buffer, static_cast<std::size_t>(n));
    // The form is 8-4-4-4-12 uppercase hexadecimal digits, 36 characters with the hyphens, so the
    // 64-byte buffer holds it whole.
    EXPECT_TRUE(std::regex_match(
        firstRun, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << firstRun;

    // The next run reads the same identifier.
    Platform::UserDefaults restarted(path);
    EXPECT_EQ(uniqueAppInstanceIdentifier(restarted), firstRun);
    EXPECT_EQ(restarted.stringForKey("QRLUUID"), firstRun);
}

TEST(QRLAppInstanceIdentifier, AReinstalledApplicationGetsANewOne) {
    Platform::Testing::TemporaryDirectory first, second;
    Platform::UserDefaults a(first.path() + "/p.plist"), b(second.path() + "/p.plist");
    EXPECT_NE(uniqueAppInstanceIdentifier(a), uniqueAppInstanceIdentifier(b));
}

TEST(QRLAppInstanceIdentifier, UsesTheApplicationsSettingsStore) {
    Platform::Testing::TemporarySandbox sandbox;
    const std::string id = uniqueAppInstanceIdentifier();
    EXPECT_EQ(Platform::UserDefaults::standardUserDefaults()->stringForKey("QRLUUID"), id);
    // A second store opened on the same path shows that the value is in the file and not just in
    // the shared object's memory.
    EXPECT_EQ(Platform::UserDefaults(Platform::UserDefaults::standardUserDefaultsPath())
                  .stringForKey("QRLUUID"),
              id);
}

}  // namespace
