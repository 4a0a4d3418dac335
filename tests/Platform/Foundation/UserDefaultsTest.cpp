/*
 * Checks a preference store kept in a property-list file, and the reading and writing of property
 * lists. A value that is set reaches the file, so the tests open a second store on the same path
 * to see what was really saved. Registered defaults lie beneath the stored values: they answer
 * lookups but stay out of the file. Files live in temporary directories, and the standard store
 * takes its place from the sandbox and the main bundle, which have to be set up before it is asked
 * for.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyListSerialization.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"

namespace {

using testing_support::readFile;

namespace fs = std::filesystem;
using Platform::UserDefaults;

// Runs `body` in a child process and gives its exit status (0 when body gave true).
template <class F>
int inChildProcess(F body) {
    const pid_t pid = fork();
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which could
    // otherwise run or be printed twice. Objects local to the body are already destroyed by then.
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = -1;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, as does a failed wait, which leaves status at its
    // starting value. So 0 proves a normal exit after the body gave true.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UserDefaults, ValuesWrittenByOneProcessAreReadByTheNext) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/Library/Preferences/org.example.app.plist";
    // The store lives in the child's memory alone, so the parent can learn its values only from
    // the file. The first write that fails ends the chain and makes the exit status 1.
    const int status = inChildProcess([&] {
        UserDefaults defaults(path);
        return defaults.setObject("Mozilla/5.0 custom", "Quorvel-User-Agent") &&
               defaults.setObject(QRLValue{{"n", -5}, {"list", {1.5, true, "x"}}}, "nested") &&
               defaults.setObject(Platform::makeData({0, 1, 254}), "bytes");
    });
    ASSERT_EQ(status, 0);

    UserDefaults next(path);
    EXPECT_EQ(next.stringForKey("Quorvel-User-Agent"), "Mozilla/5.0 custom");
    EXPECT_EQ(next.objectForKey("nested"), (QRLValue{{"n", -5}, {"list", {1.5, true, "x"}}}));
    EXPECT_EQ(next.objectForKey("bytes"), Platform::makeData({0, 1, 254}));
    // The file is an ordinary XML property list, and no temporary file was left beside it.
    EXPECT_NE(readFile(path).find("<string>Mozilla/5.0 custom</string>"), std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(UserDefaults, RegisteredDefaultsAnswerButAreNeverWritten) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/prefs.plist";
    {
        // The block destroys this store before another one opens the same file.
        UserDefaults defaults(path);
        defaults.registerDefaults({{"WebKitStoreWebDataForBackup", true}, {"count", "12"}});
        EXPECT_TRUE(defaults.boolForKey("WebKitStoreWebDataForBackup"));
        // The registered value is the text "12", which the integer lookup converts.
        EXPECT_EQ(defaults.integerForKey("count"), 12);
        ASSERT_TRUE(defaults.setObject(false, "WebKitStoreWebDataForBackup"));
        // A stored value hides the registered one even when it is false, so the lookup has to go
        // by presence, not by truth.
        EXPECT_FALSE(defaults.boolForKey("WebKitStoreWebDataForBackup"));
        ASSERT_TRUE(defaults.removeObjectForKey("WebKitStoreWebDataForBackup"));
        EXPECT_TRUE(defaults.boolForKey("WebKitStoreWebDataForBackup"));  // the default shows again
        ASSERT_TRUE(defaults.setObject(3, "stored"));
        // The combined view holds both registered values and the stored 3; the removed false has
        // left no trace.
        EXPECT_EQ(
            defaults.dictionaryRepresentation(),
            (QRLValue{{"WebKitStoreWebDataForBackup", true}, {"count", "12"}, {"stored", 3}}));
    }
    // Nothing is registered with this store, so it answers from the file alone.
    UserDefaults next(path);
    EXPECT_FALSE(next.objectForKey("count"));
    EXPECT_FALSE(next.objectForKey("WebKitStoreWebDataForBackup"));
    EXPECT_EQ(next.integerForKey("stored"), 3);
}

TEST(UserDefaults, RefusesValuesAPropertyListCannotHold) {
    Platform::Testing::TemporaryDirectory dir;
    Platform::Testing::LogCapture log;
    UserDefaults defaults(dir.path() + "/prefs.plist");
    // A null is refused at the top level and inside a dictionary. A refused call leaves the key
    // unset and logs one message, which makes the two counted below.
    EXPECT_FALSE(defaults.setObject(nullptr, "a"));
    EXPECT_FALSE(defaults.setObject(QRLValue{{"x", nullptr}}, "b"));
    EXPECT_FALSE(defaults.objectForKey("a"));
    EXPECT_FALSE(defaults.objectForKey("b"));
    EXPECT_EQ(log.countContaining("not a property list"), 2u);
    // An unsigned number beyond the signed range is kept as a real.
    ASSERT_TRUE(defaults.setObject(QRLValue(18446744073709551615ULL), "big"));
    EXPECT_DOUBLE_EQ(UserDefaults(dir.path() + "/prefs.plist").doubleForKey("big"),
                     18446744073709551615.0);
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideNotOverwritten) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/prefs.plist";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the store looks at it.
    std::ofstream(path) << "this is not a property list";
    // Capture starts before the store is made, so a message logged while it is constructed is
    // counted too.
    Platform::Testing::LogCapture log;
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.objectForKey("anything"));
    // The old content survives under the added suffix, which leaves the original name free for the
    // write that follows.
    EXPECT_EQ(readFile(path + ".unreadable"), "this is not a property list");
    EXPECT_TRUE(defaults.setObject("v", "k"));
    EXPECT_EQ(UserDefaults(path).stringForKey("k"), "v");
    // The store opened a line earlier reads a good file and adds no second message.
    EXPECT_EQ(log.countContaining("is not a property-list dictionary"), 1u);
}

TEST(UserDefaults, StandardStoreLivesInTheSandboxUnderTheBundleIdentifier) {
    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundleDir;
    std::ofstream(bundleDir.path() + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>org.example.demo</string></dict></plist>";
    // The path expected below joins the sandbox root, Library/Preferences and this bundle's
    // CFBundleIdentifier, so both have to be in place before the path is asked for.
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundleDir.path()));
    const std::string expected = sandbox.root() + "/Library/Preferences/org.example.demo.plist";
    EXPECT_EQ(UserDefaults::standardUserDefaultsPath(), expected);
    auto standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(standard->path(), expected);
    // Asking again gives the same store, not a second one on the same file.
    EXPECT_EQ(UserDefaults::standardUserDefaults(), standard);
    ASSERT_TRUE(standard->setObject("yes", "written"));
    EXPECT_TRUE(fs::exists(expected));
    // The main bundle outlives the test while its directory does not, so it is cleared for the
    // tests that follow.
    Platform::Bundle::setMainBundle(nullptr);
}

TEST(PropertyListSerialization, ReadsWhatItWritesAndRefusesNonsense) {
    // The string is made of characters that XML treats as markup, so it returns intact only if
    // they are escaped. The empty array, dictionary and data have to come back as empty values of
    // their own kind.
    const QRLValue value = {{"s", "<&>\"'"},
                            {"i", -42},
                            {"r", 0.5},
                            {"b", false},
                            {"a", QRLValue::array()},
                            {"d", QRLValue::object()},
                            {"data", Platform::makeData({})}};
    auto text = Platform::PropertyListSerialization::dataWithPropertyList(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(Platform::PropertyListSerialization::propertyListWithData(*text), value);
    // The last text closes the plist while its dict is still open, so it is not well-formed XML.
    for (const char* bad :
         {"", "<plist", "garbage", "<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>"}) {
        EXPECT_FALSE(Platform::PropertyListSerialization::propertyListWithData(bad)) << bad;
    }
    EXPECT_FALSE(Platform::PropertyListSerialization::propertyListWithContentsOfFile(
        "/nonexistent/x.plist"));
}

}  // namespace
