/*
 * Finds the engine's default user agent, and lets one caller at a time change the agent in use.
 * The default is kept in memory and in a settings store, next to a version text that tells when it
 * is out of date. To change the agent, a caller takes the lock with acquireLock, passes the token
 * it receives to setUserAgent and gives it back with releaseLock. All of this shares one static
 * state without a mutex, so the functions that use the agent or the lock insist on the main
 * thread.
 */
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"

#include <memory>
#include <vector>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLAssert.h"

namespace {

constexpr const char* kQRLUserAgentDefaultsKey = "Quorvel-User-Agent";
constexpr const char* kQRLUserAgentVersionDefaultsKey = "Quorvel-User-Agent-Version";
constexpr const char* kSourceName = "QuorvelLib/Classes/QRLUserAgentUtil";

struct LockState {
    std::optional<std::string> cachedDefaultUserAgent;
    // 0 means the lock is free. Tokens come from incrementing nextLockToken first, so the first
    // one is 1 and 0 is not given out.
    long currentLockToken = 0;
    long nextLockToken = 0;
    std::optional<std::vector<QRLUserAgentUtil::LockCallback>> pendingLockTokenRequests;
    // Its functions may be unset; each is tested before it is called, and without them the agent
    // is cached in memory only.
    QRLUserAgentUtil::SettingsStore store;
};

LockState& state() {
    static LockState s;
    return s;
}

/// A broken lock protocol is a defect of the program: it is reported against this source.
void assertCurrentToken(long lockToken) {
    QRLAssert(lockToken == state().currentLockToken, kSourceName, "Got token %ld, expected %ld",
              lockToken, state().currentLockToken);
}

/// Subscribes onAppLocaleDidChange to the locale change, once per process. The subscriber is a
/// token that lives as long as the process, as the utility does.
void observeLocaleChanges() {
    static const auto subscriber = [] {
        auto token = std::make_shared<int>(0);
        Platform::NotificationCenter::defaultCenter().addObserver(
            token, Platform::NSCurrentLocaleDidChangeNotification, nullptr,
            [](const Platform::Notification&) { QRLUserAgentUtil::onAppLocaleDidChange(); });
        return token;
    }();
    (void)subscriber;
}

}  // namespace

void QRLUserAgentUtil::setSettingsStore(SettingsStore store) {
    state().store = std::move(store);
}

void QRLUserAgentUtil::useStandardUserDefaults() {
    // Asked anew each time, so the store follows the installed sandbox and bundle.
    const auto defaults = [] { return Platform::UserDefaults::standardUserDefaults(); };
    // The functions are matched by position (read, write, flush, register a default), so their
    // order must follow the declaration of SettingsStore.
    setSettingsStore({
        [defaults](const std::string& key) { return defaults()->stringForKey(key); },
        [defaults](const std::string& value, const std::string& key) {
            defaults()->setObject(value, key);
        },
        [defaults] { defaults()->synchronize(); },
        [defaults](const std::string& value, const std::string& key) {
            defaults()->registerDefaults(QRLValue::object({{key, value}}));
        },
    });
}

// A change in any of the three parts, such as the locale, makes the text differ from the stored
// one and the stored agent out of date.
std::string QRLUserAgentUtil::userAgentVersion() {
    const auto& device = Platform::Device::current();
    return QRLFormat("%@ %@ %@", device.model(), device.systemVersion(),
                     Platform::Locale::currentIdentifier());
}

std::string QRLUserAgentUtil::originalUserAgent() {
    Platform::assertMainThread("QRLUserAgentUtil::originalUserAgent");
    auto& s = state();
    if (s.cachedDefaultUserAgent) return *s.cachedDefaultUserAgent;
    // Subscribed before the cache is filled, so a later locale change can clear it.
    observeLocaleChanges();

    const auto localeVersion = userAgentVersion();
    std::optional<std::string> systemVersion;
    if (s.store.stringForKey) {
        systemVersion = s.store.stringForKey(kQRLUserAgentVersionDefaultsKey);
        // Taken over for now; the check below replaces it if the version does not match.
        s.cachedDefaultUserAgent = s.store.stringForKey(kQRLUserAgentDefaultsKey);
    }
    // A missing stored version compares unequal to any text, so it also leads to asking the
    // engine.
    if (!s.cachedDefaultUserAgent || systemVersion != localeVersion) {
        // WebKit's settings know the default user agent; no throw-away web view is needed.
        auto* engine = Platform::WebEngine::shared();
        const std::string engineAgent = engine ? engine->defaultUserAgent() : std::string();
        if (engineAgent.empty()) {
            // Drops the outdated agent taken from the store, so the next call tries again instead
            // of returning it.
            s.cachedDefaultUserAgent.reset();  // nothing trustworthy to keep
            return {};
        }
        s.cachedDefaultUserAgent = engineAgent;
        if (s.store.setObject) {
            // Both values are written together, because a later start accepts the agent only if
            // the version beside it matches.
            s.store.setObject(engineAgent, kQRLUserAgentDefaultsKey);
            s.store.setObject(localeVersion, kQRLUserAgentVersionDefaultsKey);
        }
        if (s.store.synchronize) s.store.synchronize();
    }
    return *s.cachedDefaultUserAgent;
}

void QRLUserAgentUtil::onAppLocaleDidChange() {
    Platform::assertMainThread("QRLUserAgentUtil::onAppLocaleDidChange");
    // Clearing the memory is enough: the stored version contains the old locale, so a changed one
    // no longer matches on the next call.
    state().cachedDefaultUserAgent.reset();
}

void QRLUserAgentUtil::acquireLock(LockCallback block) {
    Platform::assertMainThread("QRLUserAgentUtil::acquireLock");
    auto& s = state();
    // When the lock is free the callback runs inside this call. The token is made current before
    // that, so the callback can call setUserAgent at once.
    if (s.currentLockToken == 0) {
        s.currentLockToken = ++s.nextLockToken;
        block(s.currentLockToken);
        return;
    }
    if (!s.pendingLockTokenRequests) {
        s.pendingLockTokenRequests.emplace();
        s.pendingLockTokenRequests->reserve(4);
    }
    s.pendingLockTokenRequests->push_back(std::move(block));
}

void QRLUserAgentUtil::releaseLock(long& lockToken) {
    Platform::assertMainThread("QRLUserAgentUtil::releaseLock");
    // The caller's token is set to 0 at the end, so releasing it a second time does nothing.
    if (lockToken == 0) return;
    assertCurrentToken(lockToken);
    auto& s = state();
    if (s.pendingLockTokenRequests && !s.pendingLockTokenRequests->empty()) {
        // The waiter is taken off the list before it is called, because its callback may itself
        // release or request the lock.
        LockCallback block = std::move(s.pendingLockTokenRequests->front());
        s.pendingLockTokenRequests->erase(s.pendingLockTokenRequests->begin());
        // The lock passes straight to the longest waiter and is not free in between, so a new
        // caller cannot overtake. If 1 is released while A and B wait, A gets 2 and B stays in
        // line.
        s.currentLockToken = ++s.nextLockToken;
        QRLLog("Gave lock %ld", s.currentLockToken);
        block(s.currentLockToken);
    } else {
        s.currentLockToken = 0;
    }
    lockToken = 0;
}

void QRLUserAgentUtil::setUserAgent(const std::string& value, long lockToken) {
    Platform::assertMainThread("QRLUserAgentUtil::setUserAgent");
    // Checked before anything changes, so that an outdated token is reported first.
    assertCurrentToken(lockToken);
    Platform::WebEngine::setUserAgent(value);
    if (state().store.registerDefault) state().store.registerDefault(value, "UserAgent");
}

void QRLUserAgentUtil::resetForTesting() {
    auto& s = state();
    // Also drops the store and restarts the tokens at 1; the locale subscription stays, as it is
    // made once per process.
    s = LockState{};
}
