/*
 * Runs a program with its two output streams joined in one pipe, collects what it prints and then
 * reaps it; a separate check asks whether a folder accepts new entries.
 */
#include "Platform/Foundation/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace Platform {

int runChildProcess(const std::vector<std::string>& command, std::string& output) {
    if (command.empty()) return -1;
    // argv needs writable strings, and this copy must stay unchanged while the pointers into it
    // are in use.
    std::vector<std::string> text = command;
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        output += std::string("cannot make a pipe: ") + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Were the parent's own write end left open, the read loop below would never see the end of
    // the pipe.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        output += "cannot run " + command[0] + ": " + std::strerror(spawned);
        return -1;
    }
    char buffer[4096];
    // Draining comes before waitpid, since a child facing a full pipe would block and never exit.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit status, so it gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string folderWriteError(const std::string& path) {
    if (access(path.c_str(), W_OK | X_OK) == 0) return {};
    return std::strerror(errno);
}

}  // namespace Platform
