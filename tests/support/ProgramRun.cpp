/*
 * Runs a program as a child with its own environment and collects its two output streams until
 * both close or time runs out. Both pipes are read in one poll loop, because a child blocked on a
 * full pipe that nobody reads would never finish. The exit status is taken after the loop, once
 * the pipes are closed.
 */
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

extern char** environ;

namespace testing_support {

ProgramRun runQuorvel(const std::vector<std::string>& args, double timeoutSeconds,
                      bool withoutDisplay, const std::vector<std::string>& environment,
                      const ErrorObserver& observer) {
    return runProgram(std::string(QRL_TEST_BINARY_DIR) + "/quorvel", args, timeoutSeconds,
                      withoutDisplay, environment, observer);
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      double timeoutSeconds, bool withoutDisplay,
                      const std::vector<std::string>& extraEnvironment,
                      const ErrorObserver& observer) {
    ProgramRun run;
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Compares names with their '=' included, so an entry "PATH=/x" replaces "PATH=/bin" but
    // leaves "PATHEXT=1" alone.
    const auto replaced = [&](std::string_view variable) {
        for (const auto& entry : extraEnvironment) {
            const auto name = std::string_view(entry).substr(0, entry.find('=') + 1);
            if (variable.starts_with(name)) return true;
        }
        return false;
    };
    // The spawn wants mutable char pointers, so the entries are copied; the copy must outlive the
    // posix_spawn call.
    std::vector<std::string> extra = extraEnvironment;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (withoutDisplay &&
            (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=")))
            continue;
        if (replaced(variable)) continue;
        environment.push_back(*entry);
    }
    for (auto& entry : extra) environment.push_back(entry.data());
    environment.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write ends closed, end of file arrives once the child side has closed its
    // own.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Counts the streams still open: the loop ends on their closing, not on the program's exit.
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On timeout the output gathered so far is kept, and the kill makes the status -1.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, since text may still be waiting in the pipe; read giving 0
            // then closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
                // The observer runs on this thread between reads, so the time it takes counts
                // towards the timeout.
                if (i == 1 && observer) observer(static_cast<int>(pid), run.err);
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code of 3 gives 3; death by a signal gives -1, the same as a program that never
    // started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testing_support
