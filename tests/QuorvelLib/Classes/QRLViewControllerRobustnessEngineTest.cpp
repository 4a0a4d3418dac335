// The controller with the real engine when things go wrong: a page too busy to answer in time,
// the end of the web process, links the web view cannot show, a server that asks for a login,
// downloads, and each view keeping its own user agent and identity.
#include <gtest/gtest.h>

#include <dirent.h>
#include <glib.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/UI/Application.h"
#include "tests/QuorvelLib/Classes/ControllerEngineFixture.h"

namespace {

using namespace engine_testing;
using Platform::Testing::LogCapture;

/// The parent of process `pid`, or 0.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

/// Whether web process `pid` has been started up completely: it has loaded our web-process
/// extension, which WebKit has it do only once the launch is over. A web process killed earlier
/// (WebKit starts spare ones after a load) makes WebKit abort the whole program, as it has not
/// yet learnt that process's id.
bool startedUp(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libquorvel_web_process_extension") != std::string::npos) return true;
    return false;
}

/// Kills every started-up WebKit web process that descends from this test process.
int killWebProcesses() {
    int killed = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) != 0 || !startedUp(pid)) continue;
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up != getpid()) continue;
            if (kill(pid, SIGKILL) == 0) ++killed;
            break;
        }
    }
    if (proc) closedir(proc);
    return killed;
}

class RobustnessEngineTest : public ControllerEngineTest {};

const char kBusyCallbackPage[] =
    "window.results = [];"
    "function start() {"
    "  quorvel.exec(function (first) {"
    "    results.push(first);"
    "    quorvel.exec(function (second) { results.push(second); }, null, 'Echo', 'echo', "
    "['queued while busy']);"
    "    var t = Date.now(); while (Date.now() - t < 1500) {}"
    "  }, null, 'Echo', 'echo', ['first']);"
    "}";

// --- The nested evaluation ----------------------------------------------------------------------
TEST_F(RobustnessEngineTest, APageBusyPastTheTimeoutStillHasItsLateBatchRun) {
    bundle_.writePage("index.html", bridgePage(kBusyCallbackPage));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));
    engine_->setEvaluationTimeout(0.4);
    LogCapture log;
    js(*controller, "start()");
    // The answer's evaluation gave up while the callback was busy; the command the callback
    // queued travelled in its late value.
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "2"; }, 10))
        << js(*controller, "JSON.stringify(results)");
    EXPECT_TRUE(
        log.contains("GtkWebView: no answer to a script evaluation within 0.4 seconds; "
                     "giving the empty text"));
    EXPECT_EQ(js(*controller, "JSON.stringify(results)"), R"(["first","queued while busy"])");
    EXPECT_EQ(echo_->calls, (std::vector<std::string>{"echo:first", "echo:queued while busy"}));
}

TEST_F(RobustnessEngineTest, TerminationEndsAWaitAndLaterWaitsAreShort) {
    bundle_.writePage("index.html", bridgePage(""));
    auto controller = start("");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    auto& application = environment_->runtime().application();
    // As SIGTERM's handler, the close button or --timeout do: straight from the main context.
    g_timeout_add(
        300,
        [](gpointer host) -> gboolean {
            static_cast<Platform::GtkApplicationHost*>(host)->terminate();
            return G_SOURCE_REMOVE;
        },
        &application);
    LogCapture log;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(js(*controller, "var t = Date.now(); while (Date.now() - t < 8000) {} 'late'"), "");
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_TRUE(
        log.contains("GtkWebView: the application is ending; a script evaluation stops "
                     "waiting"));
    // The page is still busy: what the end still evaluates waits at most the short bound.
    const auto next = std::chrono::steady_clock::now();
    EXPECT_EQ(js(*controller, "'after'"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - next,
              std::chrono::duration<double>(Platform::GtkWebView::kEndingEvaluationTimeout + 0.5));
}

// --- The end of the web process -----------------------------------------------------------------
TEST_F(RobustnessEngineTest, AKilledWebProcessReloadsThePageAFewTimesThenShowsTheErrorPage) {
    bundle_.writePage("index.html", bridgePage(kEchoPage));
    bundle_.writePage("error.html", "<p>error</p>");
    auto controller =
        start(std::string(kEchoFeature) + "<preference name='ErrorUrl' value='error.html'/>");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    js(*controller, "call('before')");
    ASSERT_TRUE(spinUntil([&] { return echo_->calls.size() == 1; }));
    LogCapture log;

    for (int crash = 1; crash <= QRLViewController::kMaxReloadsAfterProcessEnd; ++crash) {
        SCOPED_TRACE(crash);
        ASSERT_GT(killWebProcesses(), 0);
        // A new page: plugins reset, loaded again, the bridge works in it.
        ASSERT_TRUE(waitForLoads(*controller, 1 + crash)) << testing::PrintToString(log.lines());
        EXPECT_EQ(echo_->resets, crash);
        EXPECT_EQ(js(*controller, "location.pathname"), bundle_.wwwPath() + "/index.html");
    }
    js(*controller, "call('after')");
    ASSERT_TRUE(spinUntil([&] { return echo_->calls.size() == 2; }));
    EXPECT_EQ(log.countContaining("The web content process ended; reloading"),
              static_cast<std::size_t>(QRLViewController::kMaxReloadsAfterProcessEnd));

    // One more in a row: no reload loop, the error page says why.
    ASSERT_GT(killWebProcesses(), 0);
    ASSERT_TRUE(waitForLoads(*controller, 2 + QRLViewController::kMaxReloadsAfterProcessEnd));
    EXPECT_EQ(js(*controller, "location.pathname"), bundle_.wwwPath() + "/error.html");
    EXPECT_EQ(js(*controller, "new URLSearchParams(location.search).get('error')"),
              "ERROR: The web content process ended 4 times in a row; the page is not reloaded.");
}

TEST_F(RobustnessEngineTest, AWebProcessEndingWhileTheStartPageLoadsFailsThatLoad) {
    server_->pages["/error.html"].body = "<p>error</p>";
    LogCapture log;
    auto controller = start(
        "<content src='qrltest://host/never'/><access origin='*'/>"
        "<preference name='ErrorUrl' value='qrltest://host/error.html'/>");
    ASSERT_TRUE(spinUntil([&] { return !server_->unanswered.empty(); }));
    ASSERT_NE(controller->userAgentLockToken(), 0);
    ASSERT_GT(killWebProcesses(), 0);
    ASSERT_TRUE(waitForLoads(*controller, 1)) << testing::PrintToString(log.lines());
    EXPECT_EQ(controller->userAgentLockToken(), 0);
    EXPECT_EQ(js(*controller, "location.pathname"), "/error.html");
    EXPECT_EQ(js(*controller, "new URLSearchParams(location.search).get('error')"),
              "Failed to load webpage with error: The web content process ended.");
    EXPECT_EQ(log.countContaining("The web content process ended; reloading"), 0u);
    EXPECT_EQ(log.countContaining("Failed to load webpage"), 1u);  // failed once, not again
}

// --- Links the web view cannot show -------------------------------------------------------------
TEST_F(RobustnessEngineTest, TelAndTopLevelDataLinksLeaveTheApplicationPage) {
    bundle_.writePage("error.html", "<p>error</p>");
    bundle_.writePage("index.html",
                      bridgePage("window.marker = 'still here';"
                                 "function follow(href) {"
                                 "  var a = document.createElement('a'); a.href = href;"
                                 "  document.body.appendChild(a); a.click(); }",
                                 "<iframe id='f' src='data:text/html,<p>framed</p>'></iframe>"));
    std::vector<std::string> opened;
    const auto observer = std::make_shared<int>();
    Platform::NotificationCenter::defaultCenter().addObserver(
        observer, QRLPluginHandleOpenURLNotification, nullptr,
        [&](const Platform::Notification& n) {
            if (const auto url = std::static_pointer_cast<const Platform::URL>(n.object()))
                opened.push_back(url->absoluteString());
        });
    auto controller = start("<preference name='ErrorUrl' value='error.html'/>");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    // A data: frame is still allowed.
    EXPECT_EQ(js(*controller, "document.getElementById('f').contentDocument.body.textContent"),
              "framed");

    LogCapture log;
    js(*controller, "follow('tel:+31201234567')");
    spinFor(0.5);
    js(*controller, "follow('data:text/html,<p>replaced</p>')");
    spinFor(0.5);  // each its own navigation: a later one would replace an earlier one
    js(*controller, "location.href = 'data:text/html,<p>replaced by a script</p>'");
    spinFor(1.0);
    EXPECT_EQ(js(*controller, "window.marker"), "still here");
    EXPECT_EQ(js(*controller, "location.pathname"), bundle_.wwwPath() + "/index.html");
    EXPECT_EQ(eventsOf(*controller), (std::vector<std::string>{"reset", "loaded"}));
    EXPECT_EQ(log.countContaining("Failed to load webpage"), 0u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("GtkWebView: refused to show a data: URL in place of the page"), 2u);
    // With no desktop handler for tel:, the plugins hear of it.
    if (!Platform::Application::shared()->canOpenURL("tel:+31201234567")) {
        EXPECT_EQ(opened, (std::vector<std::string>{"tel:+31201234567"}));
    }
}

// --- What the web view answers itself ----------------------------------------------------------
TEST_F(RobustnessEngineTest, ALoginChallengeGoesOnWithoutCredentialsAndTheServersAnswerShows) {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"probe\"");
        response.set_content("<p id='p'>login needed</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    LogCapture log;
    auto controller = start("<content src='http://127.0.0.1:" + std::to_string(port) +
                            "/'/><access origin='*'/>");
    const bool loaded = waitForLoads(*controller, 1);
    server.stop();
    serving.join();
    ASSERT_TRUE(loaded) << testing::PrintToString(log.lines());
    EXPECT_EQ(js(*controller, "document.getElementById('p').textContent"), "login needed");
    EXPECT_EQ(log.count("GtkWebView: answered the authentication challenge of 127.0.0.1 without "
                        "credentials (no way to ask for them)"),
              1u);
    EXPECT_EQ(controller->userAgentLockToken(), 0);
}

TEST_F(RobustnessEngineTest, DownloadsOfThePageAreRefusedAndWriteNothing) {
    const std::string name = "quorvel-download-probe-" + std::to_string(getpid()) + ".txt";
    httplib::Server server;
    server.Get("/index.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "<script>function follow(href, download) {"
            "  var a = document.createElement('a'); a.href = href;"
            "  if (download) a.download = download;"
            "  document.body.appendChild(a); a.click(); }</script><p>page</p>",
            "text/html");
    });
    server.Get("/attachment", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        response.set_content("attached", "text/plain");
    });
    server.Get("/plain", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    bundle_.writePage("error.html", "<p>error</p>");
    auto controller = start("<content src='" + origin + "/index.html'/><access origin='*'/>" +
                            "<preference name='ErrorUrl' value='error.html'/>");
    const bool loaded = waitForLoads(*controller, 1);
    LogCapture log;
    const auto refusals = [&] {
        return log.countContaining("GtkWebEngine: refused a download by the web view");
    };
    if (loaded) {
        js(*controller, "follow('/plain', '" + name + "')");
        spinUntil([&] { return refusals() >= 1; }, 5);
        js(*controller, "follow('/attachment')");
        spinUntil([&] { return refusals() >= 2; }, 5);
        spinFor(0.5);
    }
    server.stop();
    serving.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(log.count("GtkWebEngine: refused a download by the web view (" + origin + "/plain)"),
              1u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(
        log.count("GtkWebEngine: refused a download by the web view (" + origin + "/attachment)"),
        1u);
    for (const char* folder : {g_get_home_dir(), g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)})
        if (folder) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / name));
        }
    // The page stays: a download called off is no failure for the error page.
    EXPECT_EQ(js(*controller, "location.pathname"), "/index.html");
}

// --- User agent and identity
// ----------------------------------------------------------------------
TEST_F(RobustnessEngineTest, EachViewKeepsItsOwnControllersUserAgent) {
    // A's start page fails while B waits for the lock; B takes the lock (and sets its agent)
    // inside A's failure, before A's error page loads.
    const std::string origin = "http://127.0.0.1:" + std::to_string(closedPort());
    bundle_.writePage("error.html", "<p>error</p>");
    auto first = start("<content src='" + origin + "/start.html'/><access origin='*'/>" +
                       "<preference name='ErrorUrl' value='error.html'/>");
    bundle_.writePage("index.html", "<p>second</p>");
    auto second = start("<access origin='*'/>");
    ASSERT_TRUE(waitForLoads(*first, 1));
    ASSERT_TRUE(waitForLoads(*second, 1));
    EXPECT_EQ(js(*first, "location.pathname"), bundle_.wwwPath() + "/error.html");
    EXPECT_EQ(js(*first, "navigator.userAgent"), first->userAgent());
    EXPECT_EQ(js(*second, "navigator.userAgent"), second->userAgent());

    // Later loads of a view keep its agent whoever set the process-wide one last.
    first->webView()->reload();
    ASSERT_TRUE(waitForLoads(*first, 2));
    EXPECT_EQ(js(*first, "navigator.userAgent"), first->userAgent());
}

TEST_F(RobustnessEngineTest, IdentityNumbersAreNeverReusedEvenAtTheSameAddress) {
    std::vector<std::int64_t> numbers;
    for (int i = 0; i < 3; ++i) {
        bundle_.writeConfig("");
        auto controller = QRLViewController::create<>();
        numbers.push_back(controller->identityNumber());
    }  // each controller is gone before the next is made, often at the same address
    EXPECT_LT(numbers[0], numbers[1]);
    EXPECT_LT(numbers[1], numbers[2]);
}

// --- The bridge script ---------------------------------------------------------------------------
TEST_F(RobustnessEngineTest, AReloadAfterFragmentSignalsIsAReloadNotASignal) {
    bundle_.writePage("index.html", bridgePage(kEchoPage));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));
    js(*controller, "location.hash = 'own'");
    const std::string entries = js(*controller, "history.length");
    js(*controller,
       "quorvel.exec.setJsToNativeBridgeMode(quorvel.exec.jsToNativeModes.FRAGMENT);"
       "call('once');");
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "1"; }));
    EXPECT_EQ(js(*controller, "location.hash"), "#own");    // the page's own fragment is back
    EXPECT_EQ(js(*controller, "history.length"), entries);  // and the signal left no entry

    js(*controller, "location.reload()");
    ASSERT_TRUE(waitForLoads(*controller, 2));
    spinFor(0.3);
    EXPECT_EQ(echo_->calls, (std::vector<std::string>{"echo:once"}));
}

}  // namespace
