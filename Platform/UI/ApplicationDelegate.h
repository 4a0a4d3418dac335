#pragma once
// The object the application tells about its launch and every state change, before the
// change is announced to the application's observers. Every member has a default that does
// nothing (launching succeeds).
namespace Platform {

class Application;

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
};

}  // namespace Platform
