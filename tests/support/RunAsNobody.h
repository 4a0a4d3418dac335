#pragma once
// Mode bits do not stop the superuser, so a test of a refused file or folder means nothing when
// the tests run as root (as in CI containers). Such a test starts with
//
//     if (testing_support::shouldRerunAsNobody()) {
//         EXPECT_EQ(testing_support::rerunAsNobody(), 0);
//         return;
//     }
//
// and then runs once more, alone, in a child process of this test program that has given up
// root for the user nobody (65534); the child's exit status is the outcome. It is never skipped:
// a child that cannot be started fails the test.
namespace testing_support {

/// True when the test runs with the superuser's rights (and so must run again as nobody).
bool shouldRerunAsNobody();
/// Runs the current test again as nobody and gives the child's exit status (-1 when it could
/// not be started or did not exit).
int rerunAsNobody();

}  // namespace testing_support
