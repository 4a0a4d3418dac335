/*
 * Forks, gives up root in the child and executes this same program again with a filter naming only
 * the current test, while the parent waits for the exit status.
 */
#include "support/RunAsNobody.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

namespace {
constexpr uid_t kNobody = 65534;
}

bool shouldRerunAsNobody() {
    return ::geteuid() == 0;
}

int rerunAsNobody() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return -1;
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Puts the parent's buffered output ahead of what the child prints.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // A temporary folder nobody may write in, whatever the parent was given.
        ::setenv("TMPDIR", "/tmp", 1);
        // Groups first, user last: once setuid has given up root, the other two calls would be
        // refused.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(120);
        char* const argv[] = {const_cast<char*>("/proc/self/exe"),
                              const_cast<char*>(filter.c_str()), nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(121);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
