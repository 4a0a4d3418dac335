#pragma once
// The services every engine test runs on: the program's own runtime (GLib main queue, WebKitGTK
// engine, application host, WebKit's cookie store) with website data and disk cache in a fresh
// folder of the test's own, script dialogs answered without a window, and optionally a main
// bundle. Everything is given back when the environment ends, so no test sees another's engine,
// cookies, user agent or bundle. Needs a display (the engine tests run under tools/with-display).
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkRuntime.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/WebViewDelegate.h"

namespace testing_support {

class EngineEnvironment {
  public:
    struct Options {
        /// The engine's disk cache; empty: a folder inside the environment's data folder.
        std::string cacheDirectory;
        /// A bundle folder installed as the main bundle for the environment's life.
        std::optional<std::string> mainBundlePath;
    };

    /// Opens the display once; false when there is none.
    static bool displayAvailable();

    explicit EngineEnvironment(Options options = {});
    ~EngineEnvironment();
    EngineEnvironment(const EngineEnvironment&) = delete;
    EngineEnvironment& operator=(const EngineEnvironment&) = delete;

    Platform::GtkRuntime& runtime() const { return *runtime_; }
    Platform::GlibMainQueue& queue() const { return runtime_->queue(); }
    Platform::GtkWebEngine& engine() const { return runtime_->engine(); }
    /// The folder of the engine's website data (cookies, local storage).
    std::string dataFolder() const { return folder_.path() + "/data"; }

    /// A new web view of the engine with `delegate` (null when the engine made none).
    std::shared_ptr<Platform::GtkWebView> makeWebView(
        std::shared_ptr<Platform::WebViewDelegate> delegate) const;

    /// Turns the main loop until `done` gives true or `seconds` pass; gives whether it did.
    bool spinUntil(const std::function<bool()>& done, double seconds = 15) const;
    /// Turns the main loop for `seconds`.
    void spinFor(double seconds) const;

  private:
    Platform::Testing::TemporaryDirectory folder_;
    std::optional<Platform::ScopedService<Platform::Bundle>> mainBundle_;
    std::unique_ptr<Platform::GtkRuntime> runtime_;
};

}  // namespace testing_support
