#pragma once
// Running a tool of the system and waiting for it (the program's packaging uses Debian's own
// tools), and the one question about a folder such a tool will write into.
#include <string>
#include <vector>

namespace Platform {

/// Runs `command` (a program looked up on PATH, then its arguments) with no input and waits for
/// it. Its standard output and standard error together are appended to `output`. The exit
/// status, or -1 when it could not be started or did not exit normally (`output` then says
/// which program could not run).
int runChildProcess(const std::vector<std::string>& command, std::string& output);

/// Empty when this process may create files in the folder `path`; otherwise the system's reason.
std::string folderWriteError(const std::string& path);

}  // namespace Platform
