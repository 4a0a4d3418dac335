#pragma once
// A private X display for runs on a machine without one: an Xvfb server of our own, chosen by
// Xvfb itself among the free display numbers, stopped when this object goes away, when the
// process exits, and by the kernel when the process dies any other way (the server is told to end
// when its parent does). Starting it sets DISPLAY for the process (GTK reads it when it
// initialises).
#include <memory>
#include <string>

namespace Platform {

class PrivateDisplay {
  public:
    /// True when the process already has a display to talk to (DISPLAY or WAYLAND_DISPLAY).
    static bool hasDisplay();
    /// Starts Xvfb and waits until it accepts clients; null (and `error` filled) when it could
    /// not be started.
    static std::unique_ptr<PrivateDisplay> start(std::string& error);

    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    /// ":<number>".
    const std::string& name() const { return name_; }

  private:
    PrivateDisplay(int pid, std::string name) : pid_(pid), name_(std::move(name)) {}

    int pid_;
    std::string name_;
};

}  // namespace Platform
