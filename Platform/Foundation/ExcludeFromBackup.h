#pragma once
// The "do not back up" flag of a file or folder. On Linux it is the extended attribute
// "user.xdg.robots.backup" = "false" that backup tools honour. Where the file system keeps no
// user attributes (tmpfs on older kernels), the flag is kept in a small record inside the
// sandbox (Library/.quorvel-no-backup, one path a line), so it can always be set and read.
#include <string>

namespace Platform {

class ExcludeFromBackup {
  public:
    static constexpr const char* kAttributeName = "user.xdg.robots.backup";
    static constexpr const char* kAttributeValue = "false";
    /// Name of the record file inside the sandbox's Library folder.
    static constexpr const char* kRecordName = ".quorvel-no-backup";

    /// Sets (`excluded` true) or clears the flag on an existing file or folder inside the
    /// sandbox. False with `error` set when the path is missing, lies outside the sandbox, or
    /// neither the attribute nor the record could be written.
    static bool setExcluded(const std::string& path, bool excluded, std::string* error = nullptr);

    /// True when the flag is set on `path`, by attribute or by record.
    static bool isExcluded(const std::string& path);

    /// Test hook: treat every file system as one without user attributes, so the record is
    /// used. Off by default.
    static void setAttributesUnsupportedForTesting(bool unsupported);
};

}  // namespace Platform
