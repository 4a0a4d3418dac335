#pragma once
// Drives real GTK screens in tests, the way a person would: finds widgets by their names,
// clicks buttons, types into entries, waits until the display has caught up, and saves a
// PNG screenshot of a widget (a presented screen, the whole window's content). Main thread
// only; needs a display (the engine tests run under Xvfb).
#include <functional>
#include <optional>
#include <string>

namespace Platform::Testing {

class ScreenDriver {
  public:
    /// Drives the widgets under `root`, a GtkWidget* (for example the main window's content).
    explicit ScreenDriver(void* root) : root_(root) {}

    /// The first widget named `name` under the root, depth first, as a GtkWidget*; or null.
    void* find(const std::string& name) const;
    /// True when such a widget exists and is drawn (it and its ancestors are visible).
    bool isShown(const std::string& name) const;
    /// Clicks the button named `name`; false when there is none or it is disabled.
    bool click(const std::string& name) const;
    /// Clicks the widget named `name` at (`x`, `y`) in its own coordinates, through the click
    /// gesture it listens with (a table's rows); false when there is no such widget or gesture.
    bool clickAt(const std::string& name, double x, double y) const;
    /// Clicks whatever button lies at (x, y) in the root's coordinates, as a pointer there
    /// would; false when no enabled button is there.
    bool clickAt(double x, double y) const;
    /// Replaces the text of the entry named `name` as typing would; false without one.
    bool type(const std::string& name, const std::string& text) const;
    /// The text of a label, a button's label or an entry named `name`, or absent.
    std::optional<std::string> textOf(const std::string& name) const;

    /// Runs the main loop for `settleSeconds`, then until nothing is pending (for a second at
    /// most, against a source that is always ready), so that queued redraws and layout have
    /// happened.
    void waitForIdle(double settleSeconds = 0.2) const;
    /// Runs the main loop until `condition` holds or `seconds` pass; gives the condition.
    bool waitUntil(const std::function<bool()>& condition, double seconds = 5) const;

    /// Saves a picture of `widget` (a GtkWidget*; the root when null) as `folder`/`fileName`,
    /// making the folder; gives the file's path, or absent when nothing could be drawn.
    std::optional<std::string> saveScreenshot(const std::string& folder,
                                              const std::string& fileName,
                                              void* widget = nullptr) const;

  private:
    void* root_;  // GtkWidget*, not owned
};

}  // namespace Platform::Testing
