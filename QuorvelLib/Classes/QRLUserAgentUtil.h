#pragma once
// The user agent and the user-agent lock. Web views take the process-wide user agent for the
// loads they start, so controllers take turns: one at a time holds the lock, with a numbered
// token, from setting its user agent until its page has finished or failed loading. The
// utility also finds the engine's default user agent and keeps it in the settings store with
// the version text it was read under. Main thread only (the lock operations and the default
// user agent's lookup assert it); no lock inside.
#include <functional>
#include <optional>
#include <string>

class QRLUserAgentUtil {
  public:
    using LockCallback = std::function<void(long lockToken)>;

    /// What the utility needs of the application's settings store.
    struct SettingsStore {
        std::function<std::optional<std::string>(const std::string& key)> stringForKey;
        std::function<void(const std::string& value, const std::string& key)> setObject;
        /// Writes the store to disk now.
        std::function<void()> synchronize;
        /// A registration-level default (kept in memory, never written).
        std::function<void(const std::string& value, const std::string& key)> registerDefault;
    };

    /// Installs the settings store (the program's user defaults). Without one the default user
    /// agent is read from the engine once per process and kept in memory only.
    static void setSettingsStore(SettingsStore store);
    /// Installs the application's settings store (Platform::UserDefaults::standardUserDefaults,
    /// asked anew at each use so that it follows the installed sandbox).
    static void useStandardUserDefaults();

    /// The engine's default user agent: the cached text, else the stored one when it was read
    /// under the same device model, system version and locale, else the engine's (then stored).
    static std::string originalUserAgent();
    /// Forgets the cached default user agent (the locale changed). Subscribed to
    /// NSCurrentLocaleDidChangeNotification the first time the default user agent is read.
    static void onAppLocaleDidChange();

    /// Calls `block` with a token at once when the lock is free, else when a release grants it.
    static void acquireLock(LockCallback block);
    /// Releases the token held in `lockToken` (nothing when 0) and sets it to 0; the oldest
    /// waiting acquirer gets the lock inside this call. A token that is not the current one is
    /// a fatal error.
    static void releaseLock(long& lockToken);
    /// Makes `value` the user agent for the loads web views start from now on. The token must
    /// be the current one (fatal error otherwise).
    static void setUserAgent(const std::string& value, long lockToken);

    /// The version text the default user agent is stored under: "%@ %@ %@" of the device
    /// model, the system version and the current locale identifier.
    static std::string userAgentVersion();

    /// Back to the state of a fresh process (tests only).
    static void resetForTesting();
};
