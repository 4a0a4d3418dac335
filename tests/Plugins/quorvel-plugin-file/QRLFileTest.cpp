// The file plugin's registry and actions against real directories in a temporary sandbox.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/FileManager.h"
#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"
#include "QuorvelLib/Classes/QRLBase64.h"

namespace file_test {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The names come back in registration order, which matters beyond display: the position of a file
// system in this list is the type number that requestFileSystem takes.
Names registryNames(const QRLFile& plugin) {
    Names names;
    for (const auto& fileSystem : plugin.fileSystems()) names.push_back(fileSystem->name());
    return names;
}

// The fixture is used unchanged. The class gives these tests a suite name of their own, and the
// death test further down reuses it under a second name.
class QRLFileTest : public FilePluginFixture {};

// ---------------------------------------------------------------------------------------------
// The registry.

TEST_F(QRLFileTest, TheDefaultRegistryHasTenFileSystemsInOrder) {
    // The order is part of the contract: type 0 must stay "temporary" and type 1 "persistent".
    // Inserting a name before the end would shift the number of every file system after it.
    EXPECT_EQ(registryNames(file()),
              (Names{"temporary", "persistent", "assets-library", "library", "library-nosync",
                     "documents", "documents-nosync", "cache", "bundle", "root"}));
    // The static accessor must hand out the very plugin the fixture started, not a second instance
    // with its own registry.
    EXPECT_EQ(QRLFile::filePlugin(), plugin);
    EXPECT_EQ(file().rootDocsPath(), docs());
    EXPECT_EQ(file().appDocsPath(), docs() + "/files");
    EXPECT_EQ(file().appLibraryPath(), library() + "/files");
    EXPECT_EQ(file().appTempPath(), tmp());

    // The same ten file systems as the page sees them, each given as the entry of its root
    // directory.
    const auto r = call("requestAllFileSystems");
    ASSERT_EQ(r.status, kOK);
    ASSERT_EQ(r.message->size(), 10u);
    const Names roots = {tmp(),
                         docs(),
                         "",
                         library(),
                         library() + "/NoCloud",
                         docs(),
                         docs() + "/NoCloud",
                         library() + "/Caches",
                         bundle.path(),
                         ""};
    // The size was asserted to be ten beforehand, so indexing the answer with the positions of the
    // roots stays in range.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const QRLValue& entry = (*r.message)[i];
        EXPECT_EQ(entry["fullPath"], "/");
        EXPECT_EQ(entry["name"], "/");
        EXPECT_EQ(entry["isDirectory"], true);
        // The photo library has no place on the disk, so its native URL carries its own scheme
        // instead of a file path.
        if (i == 2) {
            EXPECT_EQ(entry["nativeURL"], "assets-library://");
        } else {
            EXPECT_EQ(entry["nativeURL"], "file://" + roots[i] + "/") << i;
        }
    }
    // The no-sync roots exist and are kept out of backups.
    EXPECT_TRUE(Platform::ExcludeFromBackup::isExcluded(library() + "/NoCloud"));
    EXPECT_TRUE(Platform::ExcludeFromBackup::isExcluded(docs() + "/NoCloud"));
}

// The location setting is matched without regard to case. The list of extra file systems replaces
// the default extras, while the first three names are registered whatever the list says.
TEST_F(QRLFileTest, SettingsChooseThePersistentRootAndTheExtraFileSystems) {
    // The list is split at the commas and its pieces are not trimmed, giving "Cache", " root",
    // "cache", "" and "bundle". The two spellings of cache yield one file system between them, and
    // " root" with its leading space matches nothing.
    startPlugin({{"iospersistentfilelocation", "LIBRARY"},
                 {"iosextrafilesystems", "Cache, root,cache,,bundle"}});
    EXPECT_EQ(registryNames(file()),
              (Names{"temporary", "persistent", "assets-library", "cache", "bundle"}));
    // With the library location the persistent root is the "files" folder inside the library, and
    // it has to exist once the plugin has started.
    EXPECT_TRUE(fs::is_directory(library() + "/files"));
    const auto r = call("requestFileSystem", {1, 0});
    EXPECT_EQ((*r.message)["root"]["nativeURL"], "file://" + library() + "/files/");
    // The two spaces are deliberate in the expected text: one ends the message and the other is
    // the untrimmed first character of the piece " root".
    EXPECT_EQ(log.count("Unrecognized extra filesystem identifier:  root"), 1u);
    // This line belongs to the empty piece between the two neighbouring commas, so the message
    // ends right after its own space.
    EXPECT_EQ(log.count("Unrecognized extra filesystem identifier: "), 1u);
    // The no-sync folder is made for a file system that is listed. Neither no-sync name is in this
    // list, so starting the plugin must leave the library without it.
    EXPECT_FALSE(fs::exists(library() + "/NoCloud"));
}

// Path lookups compare a path with the registered roots, so both sides have to be in the same
// resolved form or a link would hide the match.
TEST_F(QRLFileTest, RootsAreRegisteredWithTheirLinksResolved) {
    // A bundle reached through a symbolic link is registered at its real place.
    const std::string link = sandbox.root() + "/bundle-link";
    fs::create_directory_symlink(bundle.path(), link);
    // The bundle is replaced before the first call to the plugin, because the registry takes the
    // bundle path when it is built.
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(link));
    writeFile(bundle.path() + "/www/index.html", "<p>");
    // The request still goes through the link. Were the two sides resolved differently, the "root"
    // file system, which covers the whole disk, could answer instead; that is why the name and the
    // path inside the file system are both checked.
    const auto r = call("resolveLocalFileSystemURI", {"file://" + link + "/www/index.html"});
    ASSERT_EQ(r.status, kOK) << text(r);
    EXPECT_EQ((*r.message)["filesystemName"], "bundle");
    EXPECT_EQ((*r.message)["fullPath"], "/www/index.html");
}

using QRLFileDeathTest = QRLFileTest;

// A wrong location ends the process instead of falling back to a default, since a silent fallback
// would put the persistent files in another directory.
TEST_F(QRLFileDeathTest, AnUnknownPersistentLocationStopsTheProgram) {
    // The threadsafe style runs the test binary again for the child process instead of only
    // forking, which avoids inheriting locks held by other threads. The code before the death
    // statement therefore runs in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The start happens inside the macro, so the child process ends and this one goes on. The
    // expected text is a regular expression matched against the error output, hence the escaped
    // parentheses.
    EXPECT_DEATH(startPlugin({{"iospersistentfilelocation", "elsewhere"}}),
                 "Plugins/quorvel-plugin-file/QRLFile.*File plugin configuration error: Please set "
                 "iosPersistentFileLocation in config.xml to one of \"library\" \\(for new "
                 "applications\\) or "
                 "\"compatibility\" \\(for compatibility with previous versions\\)");
}

// Two checks run one after the other, and each has its own status and code: an unknown type gives
// the error status with 1, too much space gives the IO status with 10.
TEST_F(QRLFileTest, RequestFileSystemChecksTheTypeThenTheSpace) {
    auto r = call("requestFileSystem", {0, 1024});
    ASSERT_EQ(r.status, kOK);
    EXPECT_EQ((*r.message)["name"], "temporary");
    // The root in the answer must equal what the file system itself builds for "/", so a page gets
    // the same entry whichever way it asks.
    EXPECT_EQ((*r.message)["root"], file().fileSystems()[0]->makeEntryForPath("/", true));

    // With ten file systems the valid types are 0 to 9, so 10 is the first one past the end. The
    // value -1 must be refused too and not used as an index.
    for (const QRLValue& type : {QRLValue(10), QRLValue(-1), QRLValue(1000)}) {
        r = call("requestFileSystem", {type, 0});
        EXPECT_EQ(r.status, kERROR);
        EXPECT_EQ(text(r), "1");
    }
    // The three refused types of the loop are counted here, before the last call of this test
    // sends another type outside the range.
    EXPECT_EQ(log.count("No filesystem of type requested"), 3u);
    // A negative size is a huge unsigned one.
    r = call("requestFileSystem", {1, -1});
    // No volume has that much free space, so this request fails the space check although its type
    // is valid.
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "10");
    // Both arguments are wrong here. The answer is 1 and not 10, which shows that the type is
    // checked first.
    r = call("requestFileSystem", {99, -1});
    EXPECT_EQ(text(r), "1");
}

// These URLs are for use as directories, so each one ends with a slash and a page can append a
// name directly.
TEST_F(QRLFileTest, RequestAllPathsGivesTheSevenDirectoryURLs) {
    const auto r = call("requestAllPaths");
    ASSERT_EQ(r.status, kOK);
    const std::string root = sandbox.root();
    // The whole object is compared, so a missing key, an extra key or a changed value fails the
    // test alike.
    EXPECT_EQ(*r.message, (QRLValue{{"applicationDirectory", "file://" + bundle.path() + "/"},
                                    {"applicationStorageDirectory", "file://" + root + "/"},
                                    {"dataDirectory", "file://" + library() + "/NoCloud/"},
                                    {"syncedDataDirectory", "file://" + library() + "/Cloud/"},
                                    {"documentsDirectory", "file://" + docs() + "/"},
                                    {"cacheDirectory", "file://" + library() + "/Caches/"},
                                    {"tempDirectory", "file://" + tmp() + "/"}}));
    // The data directory is the no-sync folder of the library, so it has to carry the backup
    // exclusion mark, unlike the "Cloud" folder named beside it.
    EXPECT_TRUE(Platform::ExcludeFromBackup::isExcluded(library() + "/NoCloud"));
}

// ---------------------------------------------------------------------------------------------
// Entries.

TEST_F(QRLFileTest, ResolveFindsTheEntryOfAURLOrAnswersWhyNot) {
    // The space in the name lets the table ask for one file by an escaped and by an unescaped URL.
    // The file under Caches lies inside the "library", "cache" and "root" file systems at once, so
    // it shows which of them wins.
    writeFile(docs() + "/a b.txt", "x");
    writeFile(library() + "/Caches/c.txt", "x");
    fs::create_directories(docs() + "/dir");
    // A URL that names no registered file system or cannot be parsed gives the error status with
    // 5, while a good URL with nothing behind it gives the IO status with 1. A directory comes
    // back with a trailing slash even when it was asked for without one.
    const struct {
        std::string url;
        int status;
        std::string message;  // the whole answer, or the full path and file system of an entry
    } cases[] = {
        {url("persistent", "/a%20b.txt"), kOK, "/a b.txt persistent file"},
        {url("persistent", "/a b.txt"), kOK,
         "/a b.txt persistent file"},  // re-escaped before parsing
        {url("persistent", "/dir"), kOK, "/dir/ persistent directory"},
        {url("persistent", ""), kOK, "/ persistent directory"},
        {"file://" + docs() + "/a%20b.txt", kOK,
         "/a b.txt persistent file"},  // documents: the earlier root
        {"file://" + library() + "/Caches/c.txt", kOK, "/c.txt cache file"},  // the deepest root
        {url("persistent", "/missing"), kIO_ERROR, "1"},
        {url("nosuchfs", "/a"), kERROR, "5"},
        {url("persistent", "/a%zz"), kERROR, "5"},
        {"http://example.com/a", kERROR, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto r = call("resolveLocalFileSystemURI", {c.url});
        EXPECT_EQ(r.status, c.status);
        // An entry is reduced to three words to fit the one text column of the table, for example
        // "/dir/ persistent directory". Failures are compared by their code.
        if (r.status == kOK) {
            const QRLValue& e = *r.message;
            EXPECT_EQ(e["fullPath"].get<std::string>() + " " +
                          e["filesystemName"].get<std::string>() + " " +
                          (e["isDirectory"].get<bool>() ? "directory" : "file"),
                      c.message);
        } else {
            EXPECT_EQ(text(r), c.message);
        }
    }
}

// The rows run in order against one directory and build on each other: "/new/inner.txt" can be
// created because an earlier row made "new". Moving or removing a row can change the results of
// later ones.
TEST_F(QRLFileTest, GetFileAndGetDirectoryFollowTheCreationRules) {
    writeFile(docs() + "/f.txt", "x");
    fs::create_directories(docs() + "/d");
    const QRLValue create = {{"create", true}};
    // The flags are given as numbers here and as a boolean above; both forms count as set. A text
    // such as "true" does not, as one of the rows shows.
    const QRLValue exclusive = {{"create", 1}, {"exclusive", 1}};
    const struct {
        const char* action;
        const char* path;
        // A null here stands for a call with no options argument at all.
        QRLValue options;
        int status;
        std::string message;  // full path of the entry, or the error code
    } cases[] = {
        {"getFile", "f.txt", nullptr, kOK, "/f.txt"},
        {"getFile", "f.txt", create, kOK, "/f.txt"},
        {"getFile", "f.txt", exclusive, kIO_ERROR, "12"},
        {"getFile", "missing.txt", nullptr, kIO_ERROR, "1"},
        {"getFile", "missing.txt", {{"create", "true"}}, kIO_ERROR, "1"},  // a text is not a number
        {"getFile", "a:b", create, kIO_ERROR, "5"},
        {"getFile", "d", nullptr, kIO_ERROR, "11"},
        {"getDirectory", "f.txt", nullptr, kIO_ERROR, "11"},
        {"getDirectory", "d", nullptr, kOK, "/d/"},
        {"getDirectory", "new", create, kOK, "/new/"},
        {"getFile", "/new/inner.txt", create, kOK, "/new/inner.txt"},  // a leading "/" stays inside
        {"getFile", "a/b/c.txt", create, kIO_ERROR, "3"},              // no missing parents
        {"getDirectory", "x/y", create, kIO_ERROR, "3"},
        {"getFile", "x/../../etc", create, kOK, "/etc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.path + " " + c.options.dump());
        QRLValue arguments = {url("persistent", "/"), c.path};
        // Null options are left out of the arguments instead of being sent, so these rows cover
        // the shorter call that creates nothing.
        if (!c.options.is_null()) arguments.push_back(c.options);
        const auto r = call(c.action, arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.status == kOK ? (*r.message)["fullPath"].get<std::string>() : text(r),
                  c.message);
    }
    EXPECT_TRUE(fs::is_directory(docs() + "/new"));
    EXPECT_TRUE(fs::is_regular_file(docs() + "/new/inner.txt"));
    // The row "x/../../etc" climbs above the root of the file system. The climb stops at that
    // root, so the file is made inside the documents directory. The path is reduced before the
    // disk is used, since "x" does not exist.
    EXPECT_TRUE(fs::is_regular_file(docs() + "/etc"));
    // "x/y" is the one directory creation that fails, because its parent is missing. The failing
    // getFile rows must not add a line of this kind.
    EXPECT_EQ(log.countContaining("error creating directory: "), 1u);

    // The base is now a directory below the root, so the full path must join both parts. The full
    // path and the native URL of a directory end with a slash, its name does not.
    const auto made = call("getDirectory", {url("persistent", "/new/"), "sub", create});
    EXPECT_EQ(*made.message, (QRLValue{{"isFile", false},
                                       {"isDirectory", true},
                                       {"name", "sub"},
                                       {"fullPath", "/new/sub/"},
                                       {"filesystemName", "persistent"},
                                       {"nativeURL", "file://" + docs() + "/new/sub/"}}));
    // An unknown file system in the base URL gives the error status, not the IO status that the
    // failing rows above have.
    EXPECT_EQ(call("getFile", {url("nosuchfs", "/"), "a"}).status, kERROR);
}

// A parent is always a directory, so its full path ends with a slash.
TEST_F(QRLFileTest, ParentsAndListings) {
    writeFile(docs() + "/d/one.txt", "1");
    fs::create_directories(docs() + "/d/sub");
    fs::create_directories(docs() + "/empty");

    auto r = call("getParent", {url("persistent", "/d/one.txt")});
    EXPECT_EQ((*r.message)["fullPath"], "/d/");
    // The trailing slash is not a level of its own: the parent of "/d/sub/" is "/d/", not
    // "/d/sub/".
    r = call("getParent", {url("persistent", "/d/sub/")});
    EXPECT_EQ((*r.message)["fullPath"], "/d/");
    r = call("getParent", {url("persistent", "/d")});
    EXPECT_EQ((*r.message)["fullPath"], "/");
    // The root is its own parent, so a page that walks upwards ends there without an error.
    r = call("getParent", {url("persistent", "")});
    EXPECT_EQ((*r.message)["fullPath"], "/");
    EXPECT_EQ((*r.message)["nativeURL"], "file://" + docs() + "/");
    // The directory "/gone" is not there, so the call fails instead of returning an entry for a
    // parent that does not exist.
    r = call("getParent", {url("persistent", "/gone/x.txt")});
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "1");

    r = call("readEntries", {url("persistent", "/d")});
    ASSERT_EQ(r.status, kOK);
    ASSERT_EQ(r.message->size(), 2u);
    // The checks go by position, so they rely on the listing giving "one.txt" before "sub".
    EXPECT_EQ((*r.message)[0]["fullPath"], "/d/one.txt");
    EXPECT_EQ((*r.message)[0]["isFile"], true);
    EXPECT_EQ((*r.message)[1]["fullPath"], "/d/sub/");
    EXPECT_EQ((*r.message)[1]["isDirectory"], true);
    // An empty directory is a success with an empty array, not an answer without a message.
    EXPECT_EQ(text(call("readEntries", {url("persistent", "/empty")})), "[]");
    // Listing a file answers 1, unlike getDirectory on a file, which answers 11.
    r = call("readEntries", {url("persistent", "/d/one.txt")});
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "1");
}

// The order of the rows matters: the plain removal of "/d" has to be refused while the directory
// still holds a file, before the recursive removal deletes it.
TEST_F(QRLFileTest, RemovingKeepsRootsAndNonEmptyDirectories) {
    writeFile(docs() + "/d/one.txt", "1");
    writeFile(docs() + "/f.txt", "x");
    fs::create_directories(docs() + "/empty");
    const struct {
        const char* action;
        std::string url;
        int status;
        std::string message;
    } cases[] = {
        {"remove", url("persistent", "/"), kIO_ERROR, "6"},
        {"removeRecursively", url("persistent", ""), kIO_ERROR, "6"},
        {"remove", url("persistent", "/d"), kIO_ERROR, "9"},
        {"remove", url("persistent", "/missing"), kIO_ERROR, "1"},
        {"remove", url("persistent", "/f.txt"), kOK, "none"},
        {"remove", url("persistent", "/empty"), kOK, "none"},
        {"removeRecursively", url("persistent", "/d"), kOK, "none"},
        {"remove", url("nosuchfs", "/x"), kERROR, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.url);
        const auto r = call(c.action, {c.url});
        EXPECT_EQ(r.status, c.status);
        // A removal has nothing to return, and the text "none" stands for an answer without a
        // message.
        EXPECT_EQ(text(r), c.message);
    }
    // What remains is the no-sync folder made when the plugin started. Its presence also shows
    // that neither refused removal of the root deleted the contents first.
    EXPECT_EQ(*Platform::FileManager::contentsOfDirectoryAtPath(docs()), Names{"NoCloud"});
}

// ---------------------------------------------------------------------------------------------
// Copy and move.

TEST_F(QRLFileTest, CopyNeverReplacesMoveReplacesFilesAndEmptyDirectories) {
    // The one-letter contents tell the files apart after they have moved. "A" ends up in the
    // temporary directory by way of "b.txt", and "B" is lost when that file is replaced.
    writeFile(docs() + "/a.txt", "A");
    writeFile(docs() + "/b.txt", "B");
    writeFile(docs() + "/r/a/inner.txt", "I");
    fs::create_directories(docs() + "/r/full/x");
    fs::create_directories(docs() + "/r/emptydir");
    fs::create_directories(docs() + "/out");
    const std::string root = url("persistent", "/");
    // The rows share one tree and run in order. Copies onto an existing name fail with 12 and
    // change nothing, so the later moves still find their targets. A move onto a directory that
    // holds something fails with 9, while an empty one is replaced.
    const struct {
        const char* action;
        // The third argument is the new name. If it is left out, the source keeps its name, as in
        // "/out/a.txt"; if it is sent as null, the call fails with 5.
        QRLValue arguments;
        int status;
        // The code 9 covers an entry put onto itself, a directory put inside itself and a
        // directory copied onto a file. The row "a-old" guards the second check: "/r/a-old" begins
        // with the text "/r/a" but is not inside that directory.
        std::string message;  // full path of the entry, or the error code
    } cases[] = {
        {"copyTo", {url("persistent", "/a.txt"), root, "b.txt"}, kIO_ERROR, "12"},
        {"copyTo",
         {url("persistent", "/a.txt"), url("persistent", "/out")},
         kOK,
         "/out/a.txt"},  // its own name
        {"copyTo", {url("persistent", "/a.txt"), root, nullptr}, kIO_ERROR, "5"},
        {"copyTo", {url("persistent", "/a.txt"), root, "c:d"}, kIO_ERROR, "5"},
        {"copyTo", {url("persistent", "/a.txt")}, kIO_ERROR, "1"},
        {"copyTo", {nullptr, root}, kIO_ERROR, "1"},
        {"copyTo", {url("persistent", "/missing"), root, "m"}, kIO_ERROR, "1"},
        {"copyTo", {url("persistent", "/a.txt"), url("persistent", "/nodir"), "x"}, kIO_ERROR, "1"},
        {"copyTo", {url("nosuchfs", "/a.txt"), root, "x"}, kERROR, "5"},
        {"copyTo", {url("persistent", "/a.txt"), url("nosuchfs", "/"), "x"}, kERROR, "5"},
        {"copyTo", {url("persistent", "/a.txt"), root, "a.txt"}, kIO_ERROR, "9"},  // onto itself
        {"copyTo", {url("persistent", "/r/a"), url("persistent", "/r/a"), "b"}, kIO_ERROR, "9"},
        {"copyTo", {url("persistent", "/r/a"), url("persistent", "/r"), "a-old"}, kOK, "/r/a-old/"},
        {"copyTo", {url("persistent", "/r/a"), url("persistent", "/r"), "full"}, kIO_ERROR, "12"},
        {"copyTo",
         {url("persistent", "/r/a"), root, "b.txt"},
         kIO_ERROR,
         "9"},  // a directory onto a file
        {"moveTo", {url("persistent", "/a.txt"), root, "b.txt"}, kOK, "/b.txt"},
        {"moveTo", {url("persistent", "/b.txt"), url("persistent", "/r"), "full"}, kIO_ERROR, "9"},
        {"moveTo", {url("persistent", "/r/a"), url("persistent", "/r"), "full"}, kIO_ERROR, "9"},
        {"moveTo",
         {url("persistent", "/r/a"), url("persistent", "/r"), "emptydir"},
         kOK,
         "/r/emptydir/"},
        {"moveTo",
         {url("persistent", "/r/emptydir"), url("persistent", "/r/emptydir"), "x"},
         kIO_ERROR,
         "9"},
        {"moveTo",
         {url("persistent", "/b.txt"), url("temporary", "/"), "moved.txt"},
         kOK,
         "/moved.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.arguments.dump());
        // Both actions take their arguments in the same order: source, destination directory, new
        // name.
        const auto r = call(c.action, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.status == kOK ? (*r.message)["fullPath"].get<std::string>() : text(r),
                  c.message);
    }
    EXPECT_EQ(readFile(docs() + "/out/a.txt"), "A");
    EXPECT_EQ(readFile(docs() + "/r/a-old/inner.txt"), "I");
    // The moved directory took the place of the empty one. Had it been put inside, the file would
    // be at "emptydir/a/inner.txt".
    EXPECT_EQ(readFile(docs() + "/r/emptydir/inner.txt"), "I");
    // A move must leave no source behind. The three absent paths are each the source of a
    // successful move.
    EXPECT_FALSE(exists(docs() + "/r/a"));
    EXPECT_FALSE(exists(docs() + "/a.txt"));
    EXPECT_FALSE(exists(docs() + "/b.txt"));
    // The last move crosses from one file system to another, and the content has to survive that
    // as well.
    EXPECT_EQ(readFile(tmp() + "/moved.txt"), "A");
}

// An asset can be named by a URL but never found, so as a source it answers like a missing file.
// As a destination the photo library takes nothing and answers 9.
TEST_F(QRLFileTest, CopyingOutOfThePhotoLibraryFindsNoAsset) {
    for (const char* action : {"copyTo", "moveTo"}) {
        const auto r = call(action, {"assets-library://asset/asset.JPG?id=1&ext=JPG",
                                     url("persistent", "/"), "p.jpg"});
        EXPECT_EQ(r.status, kIO_ERROR);
        EXPECT_EQ(text(r), "1");
    }
    writeFile(docs() + "/a.txt", "A");
    const auto r = call("copyTo", {url("persistent", "/a.txt"), "assets-library://asset/", "x"});
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "9");
    // The failed copy and move must not leave an empty target file behind.
    EXPECT_FALSE(exists(docs() + "/p.jpg"));
}

// ---------------------------------------------------------------------------------------------
// Reading and writing.

TEST_F(QRLFileTest, ReadsCoverTheAskedRange) {
    writeFile(docs() + "/digits.txt", "0123456789");
    const std::string file = url("persistent", "/digits.txt");
    const struct {
        // The bounds are kept as bridge values, not as integers, so a row can send null, which
        // counts as a start of 0. A start past the end gives an empty text and no error, and so
        // does 0 to 0.
        QRLValue start;
        QRLValue end;
        const char* text;
    } cases[] = {
        {2, 5, "234"},       {0, -1, "0123456789"},
        {7, -1, "789"},      {6, 2, "6789"},  // an end before the start reads on
        {20, -1, ""},        {0, 0, ""},
        {nullptr, 3, "012"}, {3, 100, "3456789"},
    };
    for (const auto& c : cases) {
        const auto r = call("readAsText", {file, "UTF-8", c.start, c.end});
        EXPECT_EQ(r.status, kOK);
        EXPECT_EQ(*r.message, c.text) << c.start << " " << c.end;
    }
}

TEST_F(QRLFileTest, EachReadGivesItsOwnForm) {
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // Six bytes: "h", the two bytes of an accented letter, 0xFF, zero and "z".
    const std::string bytes("h\xC3\xA9\xFF\x00z", 6);
    writeFile(docs() + "/bytes.qrlraw", bytes);
    writeFile(docs() + "/text.txt", "h\xC3\xA9");
    const std::string bin = url("persistent", "/bytes.qrlraw");

    auto r = call("readAsText", {url("persistent", "/text.txt"), "utf-8", 0, -1});
    EXPECT_EQ(*r.message, "h\xC3\xA9");
    // The byte 0xFF cannot occur in UTF-8, so the file as a whole is not readable as text. The
    // encoding name itself is accepted in either case.
    r = call("readAsText", {bin, "UTF-8", 0, -1});
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "5");
    r = call("readAsText", {bin, "latin1", 0, -1});
    EXPECT_EQ(text(r), "5");
    // One line for two failures with the same code: the unsupported encoding is logged, the
    // undecodable bytes are not.
    EXPECT_EQ(log.count("Only UTF-8 encodings are currently supported by readAsText"), 1u);
    // Reading as text answers an unknown file system with the IO status and 1. The other three
    // reads give the error status and 5 for it, as the loop at the end checks.
    r = call("readAsText", {url("nosuchfs", "/x"), "UTF-8", 0, -1});
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "1");

    const QRLData data(bytes.begin(), bytes.end());
    r = call("readAsDataURL", {bin, 0, -1});
    EXPECT_EQ(*r.message, "data:*/*;base64," + qrl_base64EncodedString(data));
    r = call("readAsDataURL", {url("persistent", "/text.txt"), 0, -1});
    EXPECT_EQ(*r.message, "data:text/plain;base64,aMOp");
    // The range works on bytes, not characters: 1 to 3 gives 0xC3 and 0xA9. They travel as base64
    // inside a marked object, the same form that write accepts.
    r = call("readAsArrayBuffer", {bin, 1, 3});
    EXPECT_EQ(*r.message, (QRLValue{{"QRLType", "ArrayBuffer"},
                                    {"data", qrl_base64EncodedString({0xC3, 0xA9})}}));
    // Every byte becomes the character of its code.
    r = call("readAsBinaryString", {bin, 0, -1});
    // The message is UTF-8, so each byte from 0x80 up becomes two: 0xC3 turns into 0xC3 0x83.
    // Three such bytes and three plain ones make 2 * 3 + 3 = 9, and the zero byte is kept.
    EXPECT_EQ(*r.message, std::string("h\xC3\x83\xC2\xA9\xC3\xBF\x00z", 9));

    for (const char* action : {"readAsDataURL", "readAsArrayBuffer", "readAsBinaryString"}) {
        r = call(action, {url("persistent", "/missing"), 0, -1});
        EXPECT_EQ(r.status, kIO_ERROR);
        EXPECT_EQ(text(r), "1");
        r = call(action, {url("nosuchfs", "/x"), 0, -1});
        EXPECT_EQ(r.status, kERROR) << action;
        EXPECT_EQ(text(r), "5");
    }
}

TEST_F(QRLFileTest, WritesTruncateAtThePositionThenAppend) {
    const std::string file = url("persistent", "/w.txt");
    auto r = call("write", {file, "hello world", 0});
    EXPECT_EQ(r.status, kOK);
    // The answer is the number of bytes this call wrote, not the size of the file. The second
    // write therefore answers 5 although the file still holds 11 bytes.
    EXPECT_EQ(text(r), "11");
    // Position 6 cuts the file to "hello " and the new text goes after it. Anything beyond the
    // position is lost even when the new data is shorter.
    r = call("write", {file, "there", 6});
    EXPECT_EQ(text(r), "5");
    EXPECT_EQ(readFile(docs() + "/w.txt"), "hello there");

    QRLValue buffer = {{"QRLType", "ArrayBuffer"},
                       {"data", qrl_base64EncodedString({0, 1, 2, 255})}};
    r = call("write", {url("persistent", "/raw.bin"), buffer, 0});
    EXPECT_EQ(text(r), "4");
    EXPECT_EQ(readFile(docs() + "/raw.bin"), std::string("\x00\x01\x02\xFF", 4));

    // A number is neither text nor a marked buffer, so the write is refused, and this time the
    // message is a text and not a code.
    r = call("write", {file, 42, 5});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(text(r), "\"Invalid parameter type\"");
    EXPECT_EQ(readFile(docs() + "/w.txt"), "hello");  // the truncation happened first

    // Writing nothing to a missing file succeeds without creating it. The zero comes back as a
    // floating-point value, hence "0.0" and not "0".
    r = call("write", {url("persistent", "/never.txt"), "", 0});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(text(r), "0.0");
    EXPECT_FALSE(exists(docs() + "/never.txt"));

    // Parent directories are not created for a write, so this fails with 9, while an unknown file
    // system gives 5.
    r = call("write", {url("persistent", "/nodir/x.txt"), "x", 0});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(text(r), "9");
    r = call("write", {url("nosuchfs", "/x"), "x", 0});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(text(r), "5");
}

TEST_F(QRLFileTest, TruncateSetsTheLength) {
    writeFile(docs() + "/ten.txt", "0123456789");
    auto r = call("truncate", {url("persistent", "/ten.txt"), 4});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(text(r), "4");
    EXPECT_EQ(readFile(docs() + "/ten.txt"), "0123");
    // Truncating to more than the current size makes the file longer: the two new bytes are zero.
    // The explicit length keeps them in the expected string.
    r = call("truncate", {url("persistent", "/ten.txt"), 6});
    EXPECT_EQ(readFile(docs() + "/ten.txt"), std::string("0123\0\0", 6));
    // A missing file is not an error here. The answer is the resulting length 0, not the 4 asked
    // for, and no file appears.
    r = call("truncate", {url("persistent", "/missing.txt"), 4});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(text(r), "0");
    EXPECT_FALSE(exists(docs() + "/missing.txt"));
}

// ---------------------------------------------------------------------------------------------
// Metadata and the backup flag.

TEST_F(QRLFileTest, MetadataOfFilesAndDirectories) {
    writeFile(docs() + "/m.txt", "12345");
    fs::create_directories(docs() + "/dir");
    auto r = call("getFileMetadata", {url("persistent", "/m.txt")});
    ASSERT_EQ(r.status, kOK);
    const QRLValue& m = *r.message;
    EXPECT_EQ(m["fullPath"], "/m.txt");
    // The type stays empty even for a ".txt" file, so a caller has to find the MIME type another
    // way.
    EXPECT_EQ(m["type"], "");
    EXPECT_EQ(m["name"], "m.txt");
    EXPECT_EQ(m["size"], 5u);
    struct stat info {};
    ASSERT_EQ(::stat((docs() + "/m.txt").c_str(), &info), 0);
    // The date is in milliseconds since the epoch: 2 s and 500000000 ns would give 2000 + 500 =
    // 2500. The tolerance of 1 allows for the fraction of a millisecond.
    const double expected =
        static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + info.st_mtim.tv_nsec / 1e6;
    EXPECT_NEAR(m["lastModifiedDate"].get<double>(), expected, 1.0);

    r = call("getFileMetadata", {url("persistent", "/dir")});
    // A directory reports 0, whatever size the disk gives for the directory itself.
    EXPECT_EQ((*r.message)["size"], 0u);
    EXPECT_EQ((*r.message)["type"], "");

    r = call("getFileMetadata", {url("persistent", "/missing")});
    // A missing file gives the error status here, where the other entry lookups give the IO status
    // with the same code 1.
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(text(r), "1");
    EXPECT_EQ(log.countContaining("error getting metadata: "), 1u);
}

// The flag is read back from the file itself, because the answer carries no message that would
// show it.
TEST_F(QRLFileTest, SetMetadataSetsAndClearsTheBackupFlag) {
    writeFile(docs() + "/keep.txt", "x");
    const std::string file = url("persistent", "/keep.txt");
    auto r = call("setMetadata", {file, {{"com.apple.MobileBackup", 1}}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(text(r), "none");
    EXPECT_TRUE(Platform::ExcludeFromBackup::isExcluded(docs() + "/keep.txt"));
    r = call("setMetadata", {file, {{"com.apple.MobileBackup", false}}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_FALSE(Platform::ExcludeFromBackup::isExcluded(docs() + "/keep.txt"));
    // Three kinds of unusable metadata: a text in place of a number or boolean, an object without
    // the key, and null. Each is refused with the error status and no message.
    for (const QRLValue& metadata :
         {QRLValue{{"com.apple.MobileBackup", "1"}}, QRLValue::object(), QRLValue()}) {
        r = call("setMetadata", {file, metadata});
        EXPECT_EQ(r.status, kERROR);
        EXPECT_EQ(text(r), "none");
    }
    r = call("setMetadata", {url("persistent", "/missing"), {{"com.apple.MobileBackup", 1}}});
    EXPECT_EQ(r.status, kERROR);
}

// ---------------------------------------------------------------------------------------------
// Local paths and space.

TEST_F(QRLFileTest, LocalPathQuestions) {
    writeFile(docs() + "/f.txt", "x");
    // These two questions take a plain local path, not a URL. The first is true for anything that
    // exists, so a directory passes too; the second is true for directories alone.
    EXPECT_EQ(text(call("testFileExists", {docs() + "/f.txt"})), "1");
    EXPECT_EQ(text(call("testFileExists", {docs()})), "1");
    EXPECT_EQ(text(call("testFileExists", {docs() + "/missing"})), "0");
    EXPECT_EQ(text(call("testDirectoryExists", {docs()})), "1");
    EXPECT_EQ(text(call("testDirectoryExists", {docs() + "/f.txt"})), "0");

    // The path is worked out from the URL without looking at the disk: "/a/b.txt" was never
    // created. The quotes come from the text form of a string message.
    EXPECT_EQ(text(call("_getLocalFilesystemPath", {url("persistent", "/a/b.txt")})),
              "\"" + docs() + "/a/b.txt\"");
    // In this form "asset" is the host of the URL, so it is not part of the path, and the query is
    // dropped. The form below carries the same text as a path inside the file system and keeps all
    // of it.
    EXPECT_EQ(
        text(call("_getLocalFilesystemPath", {"assets-library://asset/asset.JPG?id=1&ext=JPG"})),
        "\"/asset.JPG\"");
    EXPECT_EQ(text(call("_getLocalFilesystemPath",
                        {url("assets-library", "/asset/asset.JPG?id=1&ext=JPG")})),
              "\"/asset/asset.JPG?id=1&ext=JPG\"");
    const auto r = call("_getLocalFilesystemPath", {url("nosuchfs", "/a")});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(text(r), "\"Cannot resolve URL to a file\"");
}

// The space is measured at the "files" folder of the documents directory. Starting the plugin with
// default settings does not create it, so the first answer is zero and not an error.
TEST_F(QRLFileTest, FreeDiskSpaceIsZeroUntilTheFilesFolderExists) {
    EXPECT_EQ(text(call("getFreeDiskSpace")), "\"0\"");
    fs::create_directories(docs() + "/files");
    const auto r = call("getFreeDiskSpace");
    const std::string digits = r.message->get<std::string>();
    // The number is sent as a text. It is checked to be plain digits first, so a sign, a fraction
    // or an exponent fails here with the value shown.
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    const double reported = std::stod(digits);
    const double measured =
        static_cast<double>(*Platform::FileManager::freeSpaceOfVolumeAtPath(docs() + "/files"));
    EXPECT_GT(reported, 0);
    // The two measurements are taken at different moments, so they may differ by up to 1e9 bytes.
    EXPECT_NEAR(reported, measured, 1e9);  // other processes write meanwhile
}

// ---------------------------------------------------------------------------------------------
// The photo-library placeholder.

TEST_F(QRLFileTest, PhotoLibraryURLsHaveEntriesButNoAssets) {
    // An entry is built from the URL alone, so resolving succeeds although no asset has this id.
    // The whole query stays in the name and the path, and the host "asset" becomes the first part
    // of the path.
    const std::string asset = "assets-library://asset/asset.JPG?id=X&ext=JPG";
    auto r = call("resolveLocalFileSystemURI", {asset});
    ASSERT_EQ(r.status, kOK);
    EXPECT_EQ(*r.message, (QRLValue{{"isFile", true},
                                    {"isDirectory", false},
                                    {"name", "asset.JPG?id=X&ext=JPG"},
                                    {"fullPath", "/asset/asset.JPG?id=X&ext=JPG"},
                                    {"filesystemName", "assets-library"},
                                    {"nativeURL", asset}}));
    // Actions that the photo library does not offer at all answer with a malformed-URL status and
    // a text naming the action. The others answer with a code: 1 where an asset would be needed, 9
    // for removing one, and 6 for writing or for removing the root.
    const struct {
        const char* action;
        QRLValue arguments;
        int status;
        std::string message;
    } cases[] = {
        {"readAsArrayBuffer", {asset, 0, -1}, kIO_ERROR, "1"},
        {"getFileMetadata", {asset}, kIO_ERROR, "1"},
        {"getParent", {asset}, kIO_ERROR, "4"},
        {"remove", {asset}, kIO_ERROR, "9"},
        {"remove", {"assets-library:/"}, kIO_ERROR, "6"},
        {"removeRecursively",
         {asset},
         kMALFORMED_URL,
         "\"removeRecursively not supported for assets-library URLs.\""},
        {"readEntries",
         {asset},
         kMALFORMED_URL,
         "\"readEntries not supported for assets-library URLs.\""},
        {"getFile",
         {asset, "x"},
         kMALFORMED_URL,
         "\"getFile not supported for assets-library URLs.\""},
        {"write", {asset, "x", 0}, kIO_ERROR, "6"},
        {"truncate", {asset, 0}, kIO_ERROR, "6"},
        {"setMetadata", {asset, {{"com.apple.MobileBackup", 1}}}, kERROR, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        r = call(c.action, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text(r), c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Services for other plugins.

TEST_F(QRLFileTest, ServicesFindTheFileSystemOfALocalPath) {
    // The cached file is inside three roots at once: "library", "cache" and "root". The deepest
    // one must be chosen, and the path is then given relative to it.
    writeFile(library() + "/Caches/c.txt", "x");
    const auto record = file().fileSystemURLforLocalPath(library() + "/Caches/c.txt");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileSystemName(), "cache");
    EXPECT_EQ(record->fullPath(), "/c.txt");
    // This file was never created, so the lookup works on the path alone. "persistent" and
    // "documents" have the same root, and the one registered earlier wins.
    EXPECT_EQ(file().fileSystemURLforLocalPath(docs() + "/x")->fileSystemName(), "persistent");
    // "root" catches every path outside the sandbox. Without it in the registry such a path has no
    // record, and reading the result through the arrow would not be allowed.
    EXPECT_EQ(file().fileSystemURLforLocalPath("/usr/bin")->fileSystemName(), "root");

    // A path equal to a root belongs to that file system as "/", and not to "library" as
    // "/Caches/".
    const auto entry = file().getDirectoryEntry(library() + "/Caches", true);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["filesystemName"], "cache");
    EXPECT_EQ((*entry)["fullPath"], "/");
    const auto made = file().makeEntryForURL(
        *Platform::URL::URLWithString("file://" + library() + "/Caches/c.txt"));
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["fullPath"], "/c.txt");
    // An unknown file system name gives no entry at all, so callers have to test the result before
    // they use it.
    EXPECT_EQ(file().makeEntryForPath("/x", "nosuchfs", false), std::nullopt);
    EXPECT_EQ(QRLFile::getMimeTypeFromPath("/a/b.png"), "image/png");
    // The way back from a URL to a local path does not need the file to exist either.
    EXPECT_EQ(file().filesystemPathForURL(QRLFilesystemURL(url("temporary", "/t.txt"))),
              tmp() + "/t.txt");
}

}  // namespace
}  // namespace file_test
