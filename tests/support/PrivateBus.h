#pragma once
// A D-Bus message bus of the test's own (a `dbus-daemon` child) and, on it, a python-dbusmock
// service that believes it is on the system bus. Code under test is pointed at address(), so no
// test touches the machine's buses and every fixture starts from a fresh bus.
//
// Threads: one test thread; none of this is shared.
#include <string>

namespace testing_support {

class PrivateBus {
  public:
    /// Starts the daemon and waits for its address; address() is empty when that failed.
    PrivateBus();
    /// Kills the mock and the daemon and removes the mock's log.
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    /// The bus's address ("unix:path=…,guid=…").
    const std::string& address() const { return address_; }

    /// Runs `python3 -m dbusmock --system -t <templatePath> -p <parametersJson>` with
    /// DBUS_SYSTEM_BUS_ADDRESS set to this bus (for the child only) and waits until the mock
    /// owns its name and serves calls. False when it did not come up within a few seconds.
    bool startMock(const std::string& templatePath, const std::string& parametersJson = "{}");
    /// Kills the mock at once (SIGKILL), as a crashing service would go.
    void killMock();
    /// What the mock logged so far (one line per call it received).
    std::string mockLog() const;

    /// The folder of our dbusmock templates.
    static std::string templateFolder();

  private:
    std::string address_;
    std::string folder_;  // owned temporary folder of the mock's log
    int daemon_ = -1;     // pid
    int mock_ = -1;       // pid
};

}  // namespace testing_support
