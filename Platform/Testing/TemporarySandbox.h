#pragma once
// A fresh sandbox in a new temporary directory, installed as the current sandbox for the
// lifetime of the object (the previous one is put back afterwards) and removed with everything
// in it. Made and destroyed on the test's thread.
#include <memory>
#include <string>

#include "Platform/Foundation/Sandbox.h"

namespace Platform::Testing {

class TemporarySandbox {
  public:
    TemporarySandbox();
    ~TemporarySandbox();
    TemporarySandbox(const TemporarySandbox&) = delete;
    TemporarySandbox& operator=(const TemporarySandbox&) = delete;

    Sandbox& sandbox() { return *sandbox_; }
    const std::string& root() const { return sandbox_->root(); }

  private:
    std::string base_;
    std::shared_ptr<Sandbox> sandbox_;
    std::shared_ptr<Sandbox> previous_;
};

/// A fresh empty temporary directory, removed afterwards.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace Platform::Testing
