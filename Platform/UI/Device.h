#pragma once
// Facts about the machine and the running system: the model, the system's name and version,
// the kernel's machine type (the stand-in for "hw.machine") and multitasking.
#include <map>
#include <string>
#include <string_view>

namespace Platform {

class Device {
  public:
    /// What the facts are read from: the os-release file's text, uname's fields and the
    /// firmware's product name (empty when unknown).
    struct Sources {
        std::string osRelease;
        std::string sysname;
        std::string release;
        std::string machine;
        std::string productName;
    };

    /// The running machine, read once.
    static const Device& current();
    static Device fromSources(const Sources& sources);
    /// KEY=VALUE lines of an os-release file, quotes and escapes removed.
    static std::map<std::string, std::string> parseOsRelease(std::string_view text);

    /// The machine's model: the firmware's product name, or the system name without one.
    const std::string& model() const { return model_; }
    /// The system's name ("Debian GNU/Linux"); the kernel's name without an os-release file.
    const std::string& systemName() const { return systemName_; }
    /// The system's version ("12"); the kernel's release without a version in os-release.
    const std::string& systemVersion() const { return systemVersion_; }
    /// The kernel's machine type ("x86_64", "aarch64").
    const std::string& machine() const { return machine_; }
    bool isMultitaskingSupported() const { return true; }

    /// The platform's user-interface idioms.
    enum UserInterfaceIdiom : int { Phone = 0, Pad = 1 };
    /// The idiom screens take: a desktop window has room for the large-screen forms, so Pad
    /// unless a test set another. Any thread.
    static int userInterfaceIdiom();
    /// Sets the idiom userInterfaceIdiom() answers (tests).
    static void setCurrentUserInterfaceIdiom(int idiom);

  private:
    std::string model_;
    std::string systemName_;
    std::string systemVersion_;
    std::string machine_;
};

}  // namespace Platform
