#pragma once
// A test double of the application: it launches nothing. It records every URL it is asked to
// open, answers canOpenURL from the schemes a test says have a handler, makes no windows and
// ends nothing. Install it (a ScopedService on Application::slot()) in every test that can hand
// a URL to the desktop, so a test run never starts a browser or another program. Main thread only.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/UI/Application.h"

namespace Platform::Testing {

class RecordingApplication : public Application {
  public:
    int run(std::shared_ptr<ApplicationDelegate> delegate) override;
    void terminate() override { ++terminateRequests; }
    ApplicationState applicationState() const override { return ApplicationState::active; }
    std::shared_ptr<Window> makeWindow() override { return nullptr; }

    /// Recorded; true when a handler was named for the URL's scheme (nothing is launched).
    bool openURL(const std::string& url) override;
    /// True when a handler was named for the URL's scheme (compared without case).
    bool canOpenURL(const std::string& url) override;
    /// As `hasSettingsPage` says; opening counts in `settingsOpened`.
    bool canOpenApplicationSettings() const override { return hasSettingsPage; }
    bool openApplicationSettings() override {
        ++settingsOpened;
        return hasSettingsPage;
    }

    /// Schemes (lower-case) the desktop has a handler for.
    std::set<std::string> handledSchemes;
    /// URLs given to openURL, oldest first.
    std::vector<std::string> opened;
    int terminateRequests = 0;
    bool hasSettingsPage = false;
    int settingsOpened = 0;
};

}  // namespace Platform::Testing
