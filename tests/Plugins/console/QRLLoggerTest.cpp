/*
 * Runs the logger's "logLevel" action on argument lists and compares the captured log lines. The
 * plugin comes from the factory by name and gets a recording delegate, so the test also sees
 * whether anything was sent back to the page.
 */
#include "Plugins/console/QRLLogger.h"

#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "support/RecordingCommandDelegate.h"

namespace {

using testing_support::makeCommand;

TEST(QRLLogger, PageLinesAreWrittenWithTheirLevelAndNeverAnswered) {
    auto plugin = QRLPluginFactory::shared().createPlugin("QRLLogger");
    ASSERT_TRUE(plugin);
    auto delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    plugin->setCommandDelegate(delegate);
    const auto* logLevel = plugin->actionFor("logLevel");
    ASSERT_TRUE(logLevel);

    struct Case {
        QRLValue arguments;
        std::string line;
    };
    // Only the exact level "LOG" drops the prefix. A missing argument is written as (null); with
    // an empty list the level is missing too, so it counts as different from "LOG" and the line
    // becomes "(null): (null)".
    const std::vector<Case> cases = {
        {QRLValue::array({"LOG", "hello"}), "hello"},
        {QRLValue::array({"WARN", "hello"}), "WARN: hello"},
        {QRLValue::array({"log", "hello"}), "log: hello"},  // the level is matched exactly
        {QRLValue::array({"ERROR", "100% %@ %d"}),
         "ERROR: 100% %@ %d"},  // page text is never a format
        {QRLValue::array({"LOG", QRLValue::object({{"a", 1}})}), "{\n    a = 1;\n}"},
        {QRLValue::array({"LOG"}), "(null)"},
        {QRLValue::array(), "(null): (null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        // Made anew in each round, so every case is compared with its own line alone.
        Platform::Testing::LogCapture log;
        (*logLevel)(*plugin, makeCommand("Console1", "Console", "logLevel", c.arguments));
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
    EXPECT_TRUE(delegate->results().empty());
}

}  // namespace
