#include "Platform/Gtk/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace Platform {
namespace {

constexpr int kStartTimeoutMilliseconds = 10000;

/// The Xvfb of this process, for the exit handler: a display that outlives `exit` (a static
/// destructor, an `exit` call deep in a library) is still stopped.
pid_t runningServer = 0;
std::once_flag exitHandlerInstalled;

void stopServer(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void stopAtExit() {
    const pid_t pid = runningServer;
    runningServer = 0;
    stopServer(pid);
}

/// The first executable "Xvfb" on PATH, found before forking (the child may only make
/// async-signal-safe calls).
std::string findXvfb() {
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool PrivateDisplay::hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(std::string& error) {
    const std::string program = findXvfb();
    if (program.empty()) {
        error = "cannot start Xvfb: it is not installed (no Xvfb on PATH)";
        return nullptr;
    }
    // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                     "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the program however the program ends (a crash, an abort, a
        // SIGKILL): the kernel sends it SIGTERM when its parent goes. If the parent is already
        // gone, there is no one to serve.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Only the display pipe's write end is handed down.
        const int flags = fcntl(fds[1], F_GETFD);
        fcntl(fds[1], F_SETFD, flags & ~FD_CLOEXEC);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        return nullptr;
    }

    std::string number;
    bool complete = false;
    pollfd readable{fds[0], POLLIN, 0};
    while (!complete && poll(&readable, 1, kStartTimeoutMilliseconds) > 0) {
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                complete = true;
            else if (!complete)
                number += buffer[i];
        }
    }
    close(fds[0]);
    if (!complete || number.empty()) {
        stopServer(pid);
        error = "Xvfb did not start";
        return nullptr;
    }
    std::call_once(exitHandlerInstalled, [] { std::atexit(stopAtExit); });
    runningServer = pid;
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay(pid, ":" + number));
    setenv("DISPLAY", display->name_.c_str(), 1);
    return display;
}

PrivateDisplay::~PrivateDisplay() {
    if (runningServer == pid_) runningServer = 0;
    stopServer(pid_);
}

}  // namespace Platform
