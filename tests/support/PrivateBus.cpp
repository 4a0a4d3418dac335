/*
 * Starts a private message bus daemon, learns its address from its standard output, and can run
 * one mock service against that bus. The constructor gives up quietly at the first failing step,
 * which leaves the address empty and makes startMock refuse. Both children write their files into
 * one temporary folder, so the destructor ends them before it removes that folder. A pid of -1
 * means that there is no child to signal or reap.
 */
#include "support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);

// The result points into `texts`, which must therefore stay alive and unchanged until the spawn;
// the closing null ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void stop(pid_t& pid, int signal) {
    // kill() with 0 or -1 would signal a whole process group or every process the user may signal,
    // so a child that is not running must stop here.
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    // Reaping the child leaves no zombie, and only then is its pid forgotten, so a second stop
    // does nothing.
    waitpid(pid, &status, 0);
    pid = -1;
}

// The first line the daemon prints on `fd`, or empty after the timeout.
std::string readLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    pollfd pfd{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        // Nothing arrived or the wait was interrupted; going round again lets the deadline check
        // decide.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // The daemon closed its output before finishing a line, so a partial address is never
        // returned.
        if (n <= 0) return {};
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

PrivateBus::PrivateBus() {
    char folderTemplate[] = "/tmp/quorvel-bus-XXXXXX";
    if (!mkdtemp(folderTemplate)) return;
    folder_ = folderTemplate;

    int outPipe[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; the copy that adddup2 makes as
    // standard output does not carry the flag and stays open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {QRL_DBUS_DAEMON, "--session", "--nofork", "--print-address=1"};
    auto argv = pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    // The children write into the bus folder, never into the test's own output: a test that
    // dies must not leave them holding the test runner's pipe open.
    const std::string daemonErrors = folder_ + "/daemon.err";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, daemonErrors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned =
        posix_spawn(&daemon_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or readLine would see no end of file when the daemon
    // dies early and would wait for the full timeout.
    close(outPipe[1]);
    if (spawned != 0) {
        daemon_ = -1;
        close(outPipe[0]);
        return;
    }
    address_ = readLine(outPipe[0]);
    close(outPipe[0]);
}

PrivateBus::~PrivateBus() {
    stop(mock_, SIGKILL);
    stop(daemon_, SIGTERM);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateBus::startMock(const std::string& templatePath, const std::string& parametersJson) {
    // Needs a running bus and allows one mock at a time; after killMock another may start.
    if (address_.empty() || folder_.empty() || mock_ > 0) return false;
    const std::string log = folder_ + "/mock.log";
    std::vector<std::string> args = {QRL_SYSTEM_PYTHON3, "-m", "dbusmock",     "--system", "-t",
                                     templatePath,       "-p", parametersJson, "-l",       log};
    auto argv = pointers(args);

    // The child alone is told that our bus is the system bus.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // An inherited entry is left out so that the one added below is the only definition the
        // child sees.
        if (std::string_view(*entry).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) continue;
        environment.emplace_back(*entry);
    }
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address_);
    auto envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = folder_ + "/mock.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned =
        posix_spawn(&mock_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        mock_ = -1;
        return false;
    }
    // dbusmock opens its log only after it owns the name and before its loop serves calls;
    // calls that arrive before the loop runs wait in the queue, so the log's existence is enough.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(log)) return true;
        int status = 0;
        // A mock that exits early ends the wait at once. This call has already reaped it, so the
        // pid is cleared here instead of going through stop.
        if (waitpid(mock_, &status, WNOHANG) == mock_) {
            mock_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop(mock_, SIGKILL);
    return false;
}

void PrivateBus::killMock() {
    stop(mock_, SIGKILL);
}

std::string PrivateBus::mockLog() const {
    std::ifstream in(folder_ + "/mock.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PrivateBus::templateFolder() {
    return std::string(QRL_TEST_SOURCE_DIR) + "/support/dbusmock";
}

}  // namespace testing_support
