#pragma once
// The application's delegate: sets up the process-wide web services when it is made (cookies,
// the shared URL cache, the settings store the user agent is kept in), then at launch creates the
// window and the one MainViewController and shows the window, which loads the controller's view.
// It owns both for the life of the process, and hands URLs and notifications the platform
// delivers to the components through the notification centre.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/ApplicationDelegate.h"

namespace Platform {
class Window;
}
class MainViewController;

class AppDelegate : public Platform::ApplicationDelegate {
  public:
    static constexpr std::uint64_t kURLCacheMemoryCapacity = 8388608;  // 8 MiB
    static constexpr std::uint64_t kURLCacheDiskCapacity = 33554432;   // 32 MiB
    /// The disk part of the shared URL cache: a folder in the sandbox's Library/Caches. The web
    /// engine keeps its disk cache there.
    static constexpr const char* kURLCacheDiskPath = "nsurlcache";
    /// The window's size before the user changes it.
    static constexpr int kWindowWidth = 480;
    static constexpr int kWindowHeight = 800;

    /// Every cookie is accepted; the shared URL cache is installed; user agents are kept in the
    /// application's settings store. The web engine must be installed.
    AppDelegate();
    ~AppDelegate() override;

    /// Creates the window and the controller, makes the controller the window's root and shows
    /// the window (which loads the controller's view). Launch options are not read.
    bool applicationDidFinishLaunching(Platform::Application& application) override;

    /// Replaces the root controller with a new MainViewController that reads config.xml and the
    /// main bundle's settings again, in the same window. The old controller goes first, so its
    /// plugins are disposed and its user-agent lock released before the new one starts.
    void restartViewController();

    /// Posts the URL for the plugins (QRLPluginHandleOpenURLNotification); false for an absent URL.
    bool applicationOpenURL(Platform::Application& application,
                            const std::optional<Platform::URL>& url,
                            const std::optional<std::string>& sourceApplication = std::nullopt,
                            const QRLValue& annotation = nullptr);
    /// Posts "QRLLocalNotification" with the notification's record.
    void applicationDidReceiveLocalNotification(Platform::Application& application,
                                                const QRLValue& notification);
    /// Posts "QRLRemoteNotification" with the token as one hexadecimal text (the printed form
    /// without "<", ">" and spaces).
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        Platform::Application& application, const QRLData& deviceToken);
    /// Posts "QRLRemoteNotificationError" with the error.
    void applicationDidFailToRegisterForRemoteNotificationsWithError(
        Platform::Application& application, const Platform::PlatformError& error);
    /// All four orientations (30).
    unsigned long applicationSupportedInterfaceOrientationsForWindow(
        Platform::Application& application, Platform::Window* window) override;
    /// Empties the shared URL cache.
    void applicationDidReceiveMemoryWarning(Platform::Application& application);

    const std::shared_ptr<Platform::Window>& window() const { return window_; }
    const std::shared_ptr<MainViewController>& viewController() const { return viewController_; }

  private:
    void showNewViewController();

    std::shared_ptr<Platform::Window> window_;            // owned
    std::shared_ptr<MainViewController> viewController_;  // owned, the root controller
};
