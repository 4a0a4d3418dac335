#pragma once
// The object the application tells about its launch and every state change, before the
// change is announced to the application's observers. Every member has a default that does
// nothing (launching succeeds; every orientation is allowed).
#include "Platform/UI/InterfaceOrientation.h"

namespace Platform {

class Application;
class Window;

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;

    virtual bool applicationDidFinishLaunching(Application& application) {
        (void)application;
        return true;
    }
    virtual void applicationWillResignActive(Application& application) { (void)application; }
    virtual void applicationDidBecomeActive(Application& application) { (void)application; }
    virtual void applicationDidEnterBackground(Application& application) { (void)application; }
    virtual void applicationWillEnterForeground(Application& application) { (void)application; }
    virtual void applicationWillTerminate(Application& application) { (void)application; }

    /// The orientations the application allows in `window`, asked with the top screen's own
    /// whenever the interface may turn.
    virtual unsigned long applicationSupportedInterfaceOrientationsForWindow(
        Application& application, Window* window) {
        (void)application, (void)window;
        return UIInterfaceOrientationMaskAll;
    }
};

}  // namespace Platform
