#pragma once
// The main screen's geometry: its bounds and the application frame, the part the application
// draws in. On this platform the application frame is the main window's content and the bounds
// are the monitor the main window shows on (the application frame when that is not known); the
// presenter of the main window keeps both up to date. Main thread only.
#include "Platform/Foundation/Geometry.h"

namespace Platform {

class Screen {
  public:
    static Screen& mainScreen();

    Rect bounds() const { return bounds_; }
    Rect applicationFrame() const { return applicationFrame_; }
    void setGeometry(Rect bounds, Rect applicationFrame) {
        bounds_ = bounds;
        applicationFrame_ = applicationFrame;
    }

  private:
    Rect bounds_;  // zero until a main window reports its size
    Rect applicationFrame_;
};

}  // namespace Platform
