// The local file system's path arithmetic, entries and MIME types, without the plugin.
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

// A ".." removes the component before it, or nothing when none is left: in "/a/../../b" the first
// removes "a", the second finds nothing, and "/b" remains. Relative input stays relative, and only
// a whole component counts, so "..x" is an ordinary name. The last check passes the length
// explicitly, as the string would otherwise end at the NUL and the text after it would go
// untested.
TEST(QRLLocalFilesystem, NormalisingNeverClimbsAboveTheStart) {
    const struct {
        const char* raw;
        const char* normal;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/../../b", "/b"},
        {"../x", "x"},
        {"a/b/../../c", "c"},
        {"../../c", "c"},
        {"//a///b//", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/./..", "/"},
        {"/..", "/"},
        {"", ""},
        {"/", "/"},
        {"..x/y..", "..x/y.."},
        {"/tmp/..", "/"},
        {"/x/../../../..", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRLLocalFilesystem::normalizePath(c.raw), c.normal) << c.raw;
    // The system reads a path up to its first NUL: what follows cannot hide a "..".
    EXPECT_EQ(QRLLocalFilesystem::normalizePath(std::string("/a/..\0x/b", 10)), "/");
}

TEST(QRLLocalFilesystem, FullPathsMapBelowTheRootAndBack) {
    // Nothing creates these directories, so the mapping is tested purely as text.
    QRLLocalFilesystem docs("persistent", "/box/Documents");
    QRLLocalFilesystem root("root", "/");
    EXPECT_EQ(docs.filesystemPathForFullPath("/a/b.txt?v=2"), "/box/Documents/a/b.txt");
    EXPECT_EQ(docs.filesystemPathForFullPath("/dir/"), "/box/Documents/dir");
    EXPECT_EQ(docs.filesystemPathForFullPath(""), "/box/Documents");
    // The path is normalised before it is joined to the root. The other order would turn this into
    // "/box/Library/x", outside the file system.
    EXPECT_EQ(docs.filesystemPathForFullPath("/../Library/x"), "/box/Documents/Library/x");
    EXPECT_EQ(docs.filesystemPathForFullPath("..Old/x"), "/box/Documents/..Old/x");
    // The root's own "/" is kept in front of a path that already starts with one, so the result
    // has two slashes. Code that compares such paths as text must allow for that.
    EXPECT_EQ(root.filesystemPathForFullPath("/a"), "//a");
    EXPECT_EQ(root.filesystemPathForFullPath("/"), "/");

    EXPECT_EQ(docs.fullPathForFileSystemPath("/box/Documents/a/b"), "/a/b");
    EXPECT_EQ(docs.fullPathForFileSystemPath("/box/Documents"), "");
    // Sharing the leading text is not enough: the root must end where a component ends, or
    // "DocumentsOld" would count as part of "Documents".
    EXPECT_EQ(docs.fullPathForFileSystemPath("/box/DocumentsOld/x"), std::nullopt);
    EXPECT_EQ(docs.fullPathForFileSystemPath("/elsewhere"), std::nullopt);
    // Removing the root "/" also takes the leading slash, so a full path from this file system can
    // begin without one.
    EXPECT_EQ(root.fullPathForFileSystemPath("/var/x"), "var/x");
}

TEST(QRLLocalFilesystem, RecordsOfFullPathsAreEscapedQrlfileURLs) {
    QRLLocalFilesystem docs("persistent", "/box/Documents");
    const auto record = docs.URLforFullPath("/a b/%c#d.txt");
    ASSERT_TRUE(record && record->url());
    // A literal "%" has to become "%25" and "#" has to become "%23"; otherwise the first would be
    // read as an escape and the second would start a fragment. Parsing the record gives the
    // original path back, as the next check shows.
    EXPECT_EQ(record->url()->absoluteString(), "qrlfile://localhost/persistent/a%20b/%25c%23d.txt");
    EXPECT_EQ(record->fullPath(), "/a b/%c#d.txt");
    // A missing leading slash is supplied, which keeps the file system name and the path apart.
    EXPECT_EQ(docs.URLforFullPath("x")->url()->absoluteString(),
              "qrlfile://localhost/persistent/x");
    EXPECT_EQ(docs.URLforFullPath(std::nullopt), std::nullopt);
    EXPECT_EQ(docs.URLforFilesystemPath("/box/Documents/q")->fullPath(), "/q");
    EXPECT_EQ(docs.URLforFilesystemPath("/box/DocumentsOld/q"), std::nullopt);
}

TEST(QRLLocalFilesystem, EntriesNameTheirPathAndEndDirectoriesWithASlash) {
    Platform::Testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() + "/d");
    QRLLocalFilesystem fs("persistent", dir.path());
    const QRLValue directory = fs.makeEntryForPath("/d", true);
    // The whole object is compared, so a key added to the entries has to be added here too.
    EXPECT_EQ(directory, (QRLValue{{"isFile", false},
                                   {"isDirectory", true},
                                   {"name", "d"},
                                   {"fullPath", "/d/"},
                                   {"filesystemName", "persistent"},
                                   {"nativeURL", "file://" + dir.path() + "/d/"}}));
    // The root has no last component to be named after, so its name is "/", and its closing slash
    // is not doubled.
    const QRLValue root = fs.makeEntryForPath("/", true);
    EXPECT_EQ(root["name"], "/");
    EXPECT_EQ(root["fullPath"], "/");
    EXPECT_EQ(root["nativeURL"], "file://" + dir.path() + "/");
    // No such file exists, so an entry can be made without one. The query is cut from both name
    // and native URL, but the space is escaped only in the URL.
    EXPECT_EQ(fs.makeEntryForPath("/a b.txt?x", false)["name"], "a b.txt");
    EXPECT_EQ(fs.makeEntryForPath("/a b.txt?x", false)["nativeURL"],
              "file://" + dir.path() + "/a%20b.txt");
    EXPECT_EQ(fs.makeEntryForPath("", false)["name"], "");
}

TEST(QRLLocalFilesystem, ADirectoryGoesNowhereBelowItself) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string r = dir.path();
    std::filesystem::create_directories(r + "/a/b");
    std::filesystem::create_directories(r + "/a-old");
    // Through this link "/alias/b/x" lies inside "/a", although the two texts have nothing in
    // common below the sandbox directory. As "x" does not exist, the link has to be found through
    // the part of the path that does.
    std::filesystem::create_directory_symlink(r + "/a", r + "/alias");
    const struct {
        std::string src;
        std::string dest;
        bool allowed;
    } cases[] = {
        {r + "/a", r + "/a-old", true},
        {r + "/a", r + "/c", true},
        {r + "/a", r + "/a/b", false},
        {r + "/a", r + "/a-old/b", false},    // the textual rule looks past the source's own text
        {r + "/a", r + "/alias/b/x", false},  // below itself through a link
        {r + "/a", "/" + r + "/a/x", false},  // below itself spelt with "//"
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRLLocalFilesystem::canCopyMoveSrc(c.src, c.dest), c.allowed) << c.dest;
}

TEST(QRLLocalFilesystem, MimeTypesComeFromTheRegistryWithThreeFallbacks) {
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a/b.png"), "image/png");
    // The extension is looked up without regard to case.
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a/B.JPG"), "image/jpeg");
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a/noextension"), std::nullopt);
    // A leading dot marks a hidden file and does not start an extension.
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a/.hidden"), std::nullopt);
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a/x.qrlunknown"), std::nullopt);
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath(std::nullopt), std::nullopt);

    // A registry that knows these types but not their MIME types.
    Platform::MimeTypes::setShared(std::make_shared<const Platform::MimeTypes>(
        "com.apple.m4a-audio m4a\npublic.wave wave wav\npublic.style scss css\npublic.other "
        "thing\n"));
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a.m4a"), "audio/mp4");
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a.wave"), "audio/wav");
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a.css"), "text/css");
    // The fallback belongs to the type, not to the extension: "scss" and "css" are both listed
    // under "public.style" and get the same answer.
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a.scss"), "text/css");
    EXPECT_EQ(QRLLocalFilesystem::getMimeTypeFromPath("/a.thing"), std::nullopt);
    // The registry is shared by the whole process, so the small one must be dropped or later tests
    // would look up their types in it. Failed EXPECT checks do not return early, so this line is
    // still reached after them.
    Platform::MimeTypes::setShared(nullptr);
}

}  // namespace
