#pragma once
// Runs the quorvel program built with the tests and collects what it wrote.
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

/// Told, while the program runs, its process id and everything it has written on standard error
/// so far, each time more arrives: a test acts on the running program (edits its files, sends it
/// a signal) when a line shows up.
using ErrorObserver = std::function<void(int pid, const std::string& err)>;

/// Runs `<build>/quorvel` with `args` and waits for it to end (killed after `timeoutSeconds`).
/// With `withoutDisplay` the program's environment has no DISPLAY or WAYLAND_DISPLAY.
/// `environment` holds "NAME=value" entries that replace or add to the test's own environment.
ProgramRun runQuorvel(const std::vector<std::string>& args, double timeoutSeconds = 60,
                      bool withoutDisplay = false, const std::vector<std::string>& environment = {},
                      const ErrorObserver& observer = {});
/// Runs the program at `program` (a copy of quorvel placed elsewhere, or a launcher) the same
/// way.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      double timeoutSeconds = 60, bool withoutDisplay = false,
                      const std::vector<std::string>& environment = {},
                      const ErrorObserver& observer = {});

}  // namespace testing_support
