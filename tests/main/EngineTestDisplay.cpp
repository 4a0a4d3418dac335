// Each engine test process runs on an X display of its own, started before main() and so before
// the toolkit opens one. On a display shared by tests running side by side, another test's new
// window takes the keyboard focus, and the application under test resigns in the middle of what
// it checks. Listing the tests needs no display; QRL_SHARED_DISPLAY=1 keeps the current one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Platform/Gtk/PrivateDisplay.h"

namespace {

bool listingTests() {
    std::ifstream file("/proc/self/cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    return cmdline.find("--gtest_list_tests") != std::string::npos;
}

std::unique_ptr<Platform::PrivateDisplay> startOwnDisplay() {
    if (listingTests() || std::getenv("QRL_SHARED_DISPLAY")) return nullptr;
    std::string error;
    auto display = Platform::PrivateDisplay::start(error);
    if (display) unsetenv("WAYLAND_DISPLAY");  // the toolkit would take that one first
    if (!display)
        std::fprintf(stderr,
                     "EngineTestDisplay: no display of its own (%s); using the shared one\n",
                     error.c_str());
    return display;
}

const std::unique_ptr<Platform::PrivateDisplay> ownDisplay = startOwnDisplay();

}  // namespace
