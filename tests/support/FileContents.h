#pragma once
// Whole-file reads and writes for test fixtures, which set up and inspect real files directly
// (outside the system's checked file API on purpose: they stand for the user and the machine).
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

/// The whole contents of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Makes or replaces a file with exactly `text`.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testing_support
