/*
 * Checks how a view controller builds its command bridge from a bundle's config.xml, creates and
 * registers plugins by service name, and answers URL, memory and settings questions. Tests start
 * by installing a temporary folder as the main bundle, because creating a controller reads the
 * configuration from there. A controller then comes from the fixture with a scriptless web view,
 * and the test asks it for plugins or settings and compares the captured log. The plugin factory
 * and the main bundle are shared by the whole process, so the fixture sets them up and puts them
 * back around each test.
 */
#include "QuorvelLib/Classes/QRLViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/RecordingPresenter.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

using Platform::Testing::LogCapture;

// Parses a literal address for a test. A bad literal is reported as a failure with its text, and
// about:blank is returned in its place so that an empty result is never dereferenced.
Platform::URL url(const std::string& text) {
    auto parsed = Platform::URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *Platform::URL::URLWithString("about:blank");
}

// Answers every script with an empty string, so a controller can be exercised without a browser
// engine.
class SilentWebView : public Platform::WebView {
  public:
    std::string stringByEvaluatingJavaScriptFromString(const std::string&) override { return {}; }
};

// A plugin class the tests register in the factory under a name of their own.
class ProbePlugin : public QRLPlugin {
  public:
    // The name is a parameter so that one C++ class can pose as several plugin classes. The
    // default matches the name registered in the factory, which creates the object without
    // arguments.
    explicit ProbePlugin(std::string name = "TestProbePlugin") : name_(std::move(name)) {}
    std::string className() const override { return name_; }
    void pluginInitialize() override {
        ++initializeCalls;
        // Sampled inside the callback rather than afterwards, because the point is that both links
        // are already in place when a plugin initialises itself.
        linkedAtInitialize = viewController() != nullptr && commandDelegate() != nullptr;
    }
    int initializeCalls = 0;
    bool linkedAtInitialize = false;

  private:
    std::string name_;
};

class CountingController : public QRLViewController {
  public:
    int purges = 0;

  protected:
    // Counts the call and does not pass it on to the base class, so a test can tell a purge that
    // was carried out from one that was held back.
    void purgeViewMemory() override { ++purges; }
};

// A bundle folder with the given config.xml, installed as the main bundle for the test.
class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QRLPluginFactory::shared().registerPluginClass<ProbePlugin>("TestProbePlugin");
    }
    // Undoes what outlives the fixture. The bundle pointer is cleared here, before the temporary
    // folder it refers to is destroyed with the fixture's members.
    void TearDown() override {
        QRLPluginFactory::shared().unregisterPluginClass("TestProbePlugin");
        Platform::Bundle::setMainBundle(nullptr);
    }
    void installBundle(const std::string& configXml) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the bundle is made and the controller reads the file.
        std::ofstream(bundle_.path() + "/config.xml") << configXml;
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle_.path()));
    }
    // The order matters: the bundle has to be installed before creation, which reads config.xml,
    // and the web view is attached before a test asks for plugins, which are expected to carry it.
    std::shared_ptr<CountingController> makeController(const std::string& configXml) {
        installBundle(configXml);
        auto controller = QRLViewController::create<CountingController>();
        controller->setWebView(webView_);
        return controller;
    }

    Platform::Testing::TemporaryDirectory bundle_;
    std::shared_ptr<SilentWebView> webView_ = std::make_shared<SilentWebView>();
};

// Two services share one class, a third names a class the factory does not know, and none has an
// onload mark, so a new controller starts without plugin objects. The one access entry covers
// https on example.org and its subdomains.
const char* kConfig = R"(<widget>
  <preference name="DisallowOverscroll" value="true"/>
  <feature name="Probe"><param name="ios-package" value="TestProbePlugin"/></feature>
  <feature name="ProbeAlias"><param name="ios-package" value="TestProbePlugin"/></feature>
  <feature name="Ghost"><param name="ios-package" value="QRLNoSuchClass"/></feature>
  <access origin="https://*.example.org"/>
</widget>)";

TEST_F(ControllerTest, InitialisationCreatesTheBridgeAndCopiesTheConfiguration) {
    // Capturing starts before the controller is made, since the version line is logged during
    // creation.
    LogCapture log;
    auto controller = makeController(kConfig);
    EXPECT_TRUE(controller->initialized());
    EXPECT_EQ(log.count("Ostrand Quorvel native platform version 3.8.0 is starting."), 1u);
    ASSERT_TRUE(controller->commandQueue());
    ASSERT_TRUE(controller->commandDelegate());
    EXPECT_EQ(controller->wwwFolderName(), "www");
    EXPECT_EQ(controller->startPage(), "index.html");
    ASSERT_TRUE(controller->pluginsMap());
    // The feature is written ProbeAlias in the configuration. Its key is lower-cased, while the
    // class name keeps its capitals because the factory needs it exactly.
    EXPECT_EQ(controller->pluginsMap()->at("probealias"), "TestProbePlugin");
    ASSERT_TRUE(controller->pluginObjects());
    EXPECT_TRUE(controller->pluginObjects()->empty());
    EXPECT_TRUE(controller->configParser());
    ASSERT_TRUE(controller->whitelist());
    EXPECT_TRUE(controller->whitelist()->schemeIsAllowed("file"));

    // Settings are read and written by lower-cased name.
    EXPECT_EQ(controller->settingForKey("DISALLOWOVERSCROLL"), QRLValue("true"));
    // The value comes first and the key second. The key BackupWebStorage is stored as
    // backupwebstorage, and the command delegate is expected to show the same entry.
    controller->setSetting("cloud", "BackupWebStorage");
    EXPECT_EQ(controller->settings()["backupwebstorage"], "cloud");
    EXPECT_EQ(controller->commandDelegate()->settings()["backupwebstorage"], "cloud");
    EXPECT_FALSE(controller->settingForKey("missing"));

    // A second private initialisation does nothing.
    auto queue = controller->commandQueue();
    controller->init_();
    EXPECT_EQ(controller->commandQueue(), queue);
}

TEST_F(ControllerTest, ServiceNamesMatchInAnyCaseAndShareOnePluginPerClass) {
    auto controller = makeController(kConfig);
    // Starting the capture after creation leaves the startup line out, so the final check can
    // demand an empty log.
    LogCapture log;
    auto plugin = controller->getCommandInstance("PROBE");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(controller->getCommandInstance("probe"), plugin);
    EXPECT_EQ(controller->getCommandInstance("probeAlias"), plugin);
    EXPECT_EQ(controller->commandDelegate()->getCommandInstance("Probe"), plugin);
    auto& probe = static_cast<ProbePlugin&>(*plugin);
    // Four lookups under three spellings and an alias lead to one object, initialised once.
    EXPECT_EQ(probe.initializeCalls, 1);
    EXPECT_TRUE(probe.linkedAtInitialize);
    EXPECT_EQ(plugin->webView(), webView_);
    EXPECT_EQ(plugin->viewController(), controller);
    EXPECT_EQ(controller->pluginObjects()->at("TestProbePlugin"), plugin);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ControllerTest, UnknownServicesAndMissingClassesGiveNothing) {
    auto controller = makeController(kConfig);
    LogCapture log;
    EXPECT_FALSE(controller->getCommandInstance("Unmapped"));
    EXPECT_TRUE(log.lines().empty());
    // A failed creation is not remembered: asking twice logs twice. The message quotes the service
    // name as the caller spelled it, GHOST and then ghost, not the lower-cased key. An unmapped
    // service, by contrast, is silent.
    EXPECT_FALSE(controller->getCommandInstance("GHOST"));
    EXPECT_FALSE(controller->getCommandInstance("ghost"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "QRLPlugin class QRLNoSuchClass (pluginName: GHOST) does not exist.",
                               "QRLPlugin class QRLNoSuchClass (pluginName: ghost) does not exist.",
                           }));
    // The missing class must not leave an empty entry behind under its name.
    EXPECT_TRUE(controller->pluginObjects()->empty());
}

TEST_F(ControllerTest, RegisteringReplacesByClassNameAndMapsServiceNames) {
    auto controller = makeController(kConfig);
    auto first = std::make_shared<ProbePlugin>("QRLHandleOpenURL");
    auto second = std::make_shared<ProbePlugin>("QRLHandleOpenURL");
    controller->registerPluginWithClassName(first, "QRLHandleOpenURL");
    controller->registerPluginWithClassName(second, "QRLHandleOpenURL");
    // The class name is the key, so the second object takes the first one's place. Each was
    // initialised on its own registration, and the replacement does not initialise the first
    // again.
    EXPECT_EQ(controller->pluginObjects()->at("QRLHandleOpenURL"), second);
    EXPECT_EQ(first->initializeCalls, 1);
    EXPECT_EQ(second->initializeCalls, 1);
    EXPECT_TRUE(second->linkedAtInitialize);
    // Registered by class name only: no service reaches it.
    EXPECT_FALSE(controller->getCommandInstance("QRLHandleOpenURL"));

    // The factory has no class called MyNamedPlugin, so the lookup below can succeed only by
    // finding this registered object. Its count staying at 1 shows that the lookup does not
    // initialise it again.
    auto named = std::make_shared<ProbePlugin>("MyNamedPlugin");
    controller->registerPluginWithPluginName(named, "MyService");
    EXPECT_EQ(controller->pluginsMap()->at("myservice"), "MyNamedPlugin");
    EXPECT_EQ(controller->getCommandInstance("MYSERVICE"), named);
    EXPECT_EQ(named->initializeCalls, 1);
}

TEST_F(ControllerTest, StartupPluginsAreCreatedInOrderAndTimed) {
    LogCapture log;
    // The onload mark is given in both accepted forms: as an attribute of the package param for
    // Probe, and as a param of its own for Ghost.
    auto controller = makeController(R"(<widget>
      <feature name="Probe"><param name="ios-package" value="TestProbePlugin" onload="true"/></feature>
      <feature name="Ghost"><param name="ios-package" value="QRLNoSuchClass"/><param name="onload" value="true"/></feature>
    </widget>)");
    log.clear();
    controller->createStartupPlugins();
    EXPECT_TRUE(controller->pluginObjects()->count("TestProbePlugin"));
    const auto lines = log.lines();
    // Probe gives one timer line, Ghost gives its error and then its timer line, and the total
    // comes last: 1 + 2 + 1 = 4. A class that cannot be created therefore does not stop the
    // startup loop.
    ASSERT_EQ(lines.size(), 4u);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the measured time, which varies, out of the comparison.
    EXPECT_EQ(lines[0].rfind("[QRLTimer][probe] ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "QRLPlugin class QRLNoSuchClass (pluginName: ghost) does not exist.");
    EXPECT_EQ(lines[2].rfind("[QRLTimer][ghost] ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("[QRLTimer][TotalPluginStartup] ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 2), "ms");
}

TEST_F(ControllerTest, APendingOperationDelaysTheMemoryPurge) {
    auto controller = makeController(kConfig);
    auto plugin = controller->getCommandInstance("probe");
    LogCapture log;
    controller->didReceiveMemoryWarning();
    EXPECT_EQ(controller->purges, 1);
    plugin->setHasPendingOperation(true);
    controller->didReceiveMemoryWarning();
    // The count is still 1 from the first warning: one plugin with a pending operation is enough
    // to hold back the whole purge.
    EXPECT_EQ(controller->purges, 1);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Plugin 'TestProbePlugin' has a pending operation, memory "
                                        "purge is delayed for didReceiveMemoryWarning."}));
}

TEST_F(ControllerTest, DestructionDisposesEveryPlugin) {
    // Declared outside the inner block so that the plugin outlives its controller and its links
    // can be examined afterwards.
    std::shared_ptr<QRLPlugin> plugin;
    {
        auto controller = makeController(kConfig);
        plugin = controller->getCommandInstance("probe");
        // Shows that the link existed while the controller lived; without this, the empty links
        // below would prove little.
        ASSERT_TRUE(plugin->commandDelegate());
    }
    EXPECT_FALSE(plugin->webView());
    EXPECT_FALSE(plugin->viewController());
    EXPECT_FALSE(plugin->commandDelegate());
}

TEST_F(ControllerTest, CommandDelegateAsksTheWhitelistOnlyForSchemesItGoverns) {
    auto controller = makeController(kConfig);
    auto delegate = controller->commandDelegate();
    LogCapture log;
    struct Case {
        const char* url;
        bool whitelisted;
    } cases[] = {
        {"https://www.example.org/a", true},
        {"https://example.org", true},
        {"https://evil.org/", false},
        {"http://www.example.org/", false},
        {"mailto:someone@example.org", true},  // not governed
        {"file:///etc/hosts", true},
        // A scheme written in capitals is the same scheme, governed as such.
        {"HTTPS://evil.org/", false},
        {"HTTPS://www.example.org/a", true},
        {"MAILTO:someone@example.org", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delegate->URLIsWhitelisted(url(c.url)), c.whitelisted) << c.url;
    }
    EXPECT_TRUE(log.lines().empty());  // asked without logging rejections

    // The controller's own question logs a refusal.
    EXPECT_FALSE(controller->URLisAllowed(url("https://evil.org/")));
    EXPECT_TRUE(controller->URLisAllowed(url("https://a.example.org/")));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"ERROR whitelist rejection: url='https://evil.org/'"}));
}

TEST_F(ControllerTest, UnreadableConfigurationLeavesTheRegistryAbsent) {
    // A folder named config.xml exists but cannot be read as a file, which leads to the parser
    // failure instead of the fatal missing-file case.
    std::filesystem::create_directory(bundle_.path() + "/config.xml");
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle_.path()));
    LogCapture log;
    auto controller = QRLViewController::create();
    EXPECT_EQ(log.count("Failed to initialize XML parser."), 1u);
    EXPECT_FALSE(controller->pluginsMap());
    EXPECT_FALSE(controller->pluginObjects());
    EXPECT_FALSE(controller->whitelist());
    // With no registry, lookups of plugins and settings give an empty result instead of failing.
    EXPECT_FALSE(controller->getCommandInstance("probe"));
    EXPECT_FALSE(controller->settingForKey("anything"));
    auto plugin = std::make_shared<ProbePlugin>();
    controller->registerPluginWithClassName(plugin, "TestProbePlugin");
    // The plugin is still linked up and initialised although there is no registry to hold it.
    EXPECT_EQ(plugin->initializeCalls, 1);
    EXPECT_TRUE(controller->commandDelegate()->URLIsWhitelisted(url("https://anywhere.example/")));
    EXPECT_TRUE(controller->URLisAllowed(url("https://anywhere.example/")));
}

TEST_F(ControllerTest, MissingConfigurationIsFatal) {
    // In this style the death test runs in a freshly started copy of the test program instead of a
    // bare fork, which matters when threads exist. Google Test restores its flags after each test,
    // so the setting does not spread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle_.path()));
    EXPECT_DEATH(QRLViewController::create(),
                 "Assertion failure in QuorvelLib/Classes/QRLViewController: ERROR: config.xml "
                 "does not exist. "
                 "Please run quorvel-ios/bin/quorvel_plist_to_config_xml path/to/project.");
}

TEST_F(ControllerTest, EveryBuiltInPluginClassIsCreatableByName) {
    // The list also holds the probe class registered in SetUp, which passes because its default
    // name equals its registered one.
    for (const auto& name : QRLPluginFactory::shared().pluginClassNames()) {
        auto plugin = QRLPluginFactory::shared().createPlugin(name);
        ASSERT_TRUE(plugin) << name;
        EXPECT_EQ(plugin->className(), name);
    }
    EXPECT_TRUE(QRLPluginFactory::shared().hasPluginClass("QRLHandleOpenURL"));
    // Class names are matched with case, unlike service names.
    EXPECT_FALSE(QRLPluginFactory::shared().createPlugin("qrlhandleopenurl"));
}

}  // namespace

TEST_F(ControllerTest, PluginsReachTheControllerOnlyThroughTheirHost) {
    auto controller = makeController(kConfig);
    auto plugin = controller->getCommandInstance("Probe");
    ASSERT_TRUE(plugin);
    const std::shared_ptr<QRLPluginHost> host = plugin->viewController();
    ASSERT_TRUE(host);

    // Off screen there is nothing to present from; on screen, the main window's root screen.
    EXPECT_FALSE(host->viewController());
    // The presenter is never handed to the host, which has to find it for itself, so the same call
    // that gave nothing above now gives a screen.
    auto presenter = Platform::Testing::RecordingPresenter::make();
    EXPECT_EQ(host->viewController(), presenter->rootViewController());
    // The installed presenter is process-wide state that the fixture does not reset, so it is
    // removed here.
    Platform::Presenter::install(nullptr);

    ASSERT_TRUE(host->orientationDelegate());
    EXPECT_EQ(host->orientationDelegate()->supportedInterfaceOrientations(),
              controller->supportedInterfaceOrientations());
    controller->setSetting("cloud", "BackupWebStorage");
    EXPECT_EQ(host->settings()["backupwebstorage"], "cloud");
    EXPECT_EQ(host->webView(), webView_);
}
