/*
 * Creates uniquely named directories for tests and deletes them on destruction. The sandbox
 * variant also swaps itself into the shared slot, so nested instances must end in reverse order of
 * creation.
 */
#include "Platform/Testing/TemporarySandbox.h"

#include <stdlib.h>

#include <filesystem>

namespace Platform::Testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TemporarySandbox::TemporarySandbox() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvel-sandbox-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    sandbox_ = std::make_shared<Sandbox>(base_ + "/container");
    previous_ = Sandbox::slot().install(sandbox_);
}

TemporarySandbox::~TemporarySandbox() {
    Sandbox::slot().install(std::move(previous_));  // the sandbox of an enclosing scope, if any
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

}  // namespace Platform::Testing
