#pragma once
// Serves the requests web views make to one URL scheme ("qrlfile", the bridge's own schemes).
// Registered once with the web engine for the life of the process.
//
// startURLSchemeTask runs on the main thread, also while a synchronous script evaluation
// waits (the page may be blocked on the answer, so such requests cannot be held back): it must
// not rely on main-queue tasks to answer, and should hand slow work to the global queue and
// answer the task from there.
#include <memory>

#include "Platform/UI/URLSchemeTask.h"

namespace Platform {

class URLSchemeHandler {
  public:
    virtual ~URLSchemeHandler() = default;
    virtual void startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) = 0;
};

}  // namespace Platform
