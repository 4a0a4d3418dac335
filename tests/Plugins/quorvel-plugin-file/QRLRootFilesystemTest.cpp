// The "root" file system shows the application its bundle and its sandbox, and nothing else of
// the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"

namespace file_test {
namespace {

class QRLRootFilesystemTest : public FilePluginFixture {
  protected:
    void SetUp() override {
        // The base class installs the main bundle and creates its "www" directory, so it has to
        // run before the page is written and before the plugin starts.
        FilePluginFixture::SetUp();
        writeFile(neighbour.path() + "/Documents/their.txt", "THEIRS");
        writeFile(docs() + "/mine/mine.txt", "MINE");
        writeFile(bundle.path() + "/www/page.html", "PAGE");
        startPlugin();
    }
    Platform::Testing::TemporaryDirectory neighbour;  // another application's sandbox
};

TEST_F(QRLRootFilesystemTest, EverythingOutsideTheBundleAndTheSandboxIsNotFound) {
    // HOME may be unset, in which case getenv returns null; the path is added below only if there
    // is one.
    const char* home = std::getenv("HOME");
    const std::string neighbourFile = neighbour.path() + "/Documents/their.txt";
    std::vector<std::string> outside = {"/etc/passwd", "/etc", "/", neighbourFile,
                                        neighbour.path() + "/Documents",
                                        // spelt to climb out of the sandbox
                                        docs() + "/../../" + neighbour.path()};
    if (home && *home) outside.push_back(home);
    // Each action answers exactly as it does for a file of the sandbox that does not exist.
    using Arguments = std::function<QRLValue(const std::string& path)>;
    // Each builder puts the path under test where its action expects it. For getParent a child
    // "/x" is appended, so that the parent it asks for is the path itself. For getFile and
    // getDirectory the path is the second argument, relative to the root, and the empty options
    // ask for nothing to be created.
    const std::vector<std::pair<std::string, Arguments>> actions = {
        {"readAsText",
         [](auto& p) {
             return QRLValue{url("root", p), "UTF-8", 0, -1};
         }},
        {"readAsArrayBuffer",
         [](auto& p) {
             return QRLValue{url("root", p), 0, -1};
         }},
        {"readEntries", [](auto& p) { return QRLValue{url("root", p)}; }},
        {"getFileMetadata", [](auto& p) { return QRLValue{url("root", p)}; }},
        {"getParent", [](auto& p) { return QRLValue{url("root", p + "/x")}; }},
        {"resolveLocalFileSystemURI", [](auto& p) { return QRLValue{url("root", p)}; }},
        {"resolveLocalFileSystemURI", [](auto& p) { return QRLValue{"file://" + p}; }},
        {"getFile",
         [](auto& p) {
             return QRLValue{url("root", "/"), p, QRLValue::object()};
         }},
        {"getDirectory",
         [](auto& p) {
             return QRLValue{url("root", "/"), p, QRLValue::object()};
         }},
        {"copyTo",
         [](auto& p) {
             return QRLValue{url("root", p), url("persistent", "/"), "copy"};
         }},
        {"moveTo",
         [](auto& p) {
             return QRLValue{url("root", p), url("persistent", "/"), "moved"};
         }},
    };
    // This path is inside the sandbox, where access is allowed, so the only reason for an action
    // to fail on it is that nothing is there.
    const std::string missing = docs() + "/nothing-here";
    for (const auto& [action, arguments] : actions) {
        const auto expected = call(action, arguments(missing));
        // The yardstick must itself be a failure. If the action succeeded on the missing path,
        // equal answers below would prove nothing.
        EXPECT_NE(expected.status, kOK) << action;
        for (const std::string& path : outside) {
            const auto r = call(action, arguments(path));
            EXPECT_EQ(r.status, expected.status) << action << " " << path;
            // The message must match as well as the status, since a different error would tell the
            // application that something exists at the path.
            EXPECT_EQ(text(r), text(expected)) << action << " " << path;
        }
    }
    // Equal answers do not rule out side effects, so the destinations of copyTo and moveTo are
    // checked too. The neighbour's file must also still be in place, because a move would have
    // taken it away.
    EXPECT_FALSE(exists(docs() + "/copy"));
    EXPECT_FALSE(exists(docs() + "/moved"));
    EXPECT_EQ(readFile(neighbourFile), "THEIRS");

    // A qrlfile load through the root file system finds nothing either.
    EXPECT_FALSE(file().fileSystemByName("root")->filesystemPathForURL(
        QRLFilesystemURL(url("root", "/etc/hostname"))));
}

// The counterpart of the test above, which a root file system that refused every path would also
// pass.
TEST_F(QRLRootFilesystemTest, TheBundleAndTheSandboxStillWorkThroughRoot) {
    // The arguments 0 and -1 read the file from its start to its end, as the complete "MINE"
    // shows.
    EXPECT_EQ(call("readAsText", {url("root", docs() + "/mine/mine.txt"), "UTF-8", 0, -1}).message,
              "MINE");
    EXPECT_EQ(
        call("readAsText", {url("root", bundle.path() + "/www/page.html"), "UTF-8", 0, -1}).message,
        "PAGE");
    const auto listing = call("readEntries", {url("root", docs() + "/mine")});
    // These assertions stop the test before the message is dereferenced and indexed, which would
    // be invalid after a failed listing.
    ASSERT_EQ(listing.status, kOK);
    ASSERT_TRUE(listing.message && listing.message->is_array());
    EXPECT_EQ(listing.message->size(), 1u);
    EXPECT_EQ((*listing.message)[0]["name"], "mine.txt");
    EXPECT_EQ(call("getFileMetadata", {url("root", docs() + "/mine/mine.txt")}).status, kOK);
    // The source is named through "root" and the destination through "persistent", so a copy can
    // cross from one file system to another.
    EXPECT_EQ(call("copyTo", {url("root", bundle.path() + "/www/page.html"), url("persistent", "/"),
                              "copied.html"})
                  .status,
              kOK);
    EXPECT_EQ(readFile(docs() + "/copied.html"), "PAGE");
    // The file system keeps its name, its place and its root.
    const auto resolved =
        call("resolveLocalFileSystemURI", {"file://" + docs() + "/mine/mine.txt"});
    ASSERT_EQ(resolved.status, kOK);
    // The file lies below both "root" and "persistent", and a file URL for it is resolved to the
    // more specific of the two.
    EXPECT_EQ((*resolved.message)["filesystemName"], "persistent");
    const auto viaRoot =
        call("resolveLocalFileSystemURI", {url("root", docs() + "/mine/mine.txt")});
    ASSERT_EQ(viaRoot.status, kOK);
    // Asked for through "root", the same file keeps its whole absolute path as full path, because
    // that file system begins at "/".
    EXPECT_EQ((*viaRoot.message)["fullPath"], docs() + "/mine/mine.txt");
}

}  // namespace
}  // namespace file_test
