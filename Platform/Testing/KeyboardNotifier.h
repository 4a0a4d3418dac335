#pragma once
// Test double of the on-screen keyboard: posts the keyboard notifications the way the platform
// does, on the default notification centre from a task of the main queue (so a test runs a turn
// of its queue to deliver them). Main thread only.
#include <optional>

#include "Platform/Foundation/Geometry.h"

namespace Platform::Testing {

class KeyboardNotifier {
  public:
    /// The keyboard will appear and end at `endFrame` (screen coordinates); without a frame the
    /// notification carries no user info.
    static void postWillShow(std::optional<Rect> endFrame);
    static void postWillHide(std::optional<Rect> endFrame);
};

}  // namespace Platform::Testing
