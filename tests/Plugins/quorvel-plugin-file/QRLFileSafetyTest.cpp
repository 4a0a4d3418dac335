// Attempts to reach files the file plugin must not touch: outside a file system's root, outside
// the sandbox, the same file spelt two ways, a root's look-alike sibling, endless files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "Platform/Foundation/FileManager.h"
#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"
#include "QuorvelLib/Classes/QRLBase64.h"

namespace file_test {
namespace {

namespace fs = std::filesystem;

class QRLFileSafetyTest : public FilePluginFixture {
  protected:
    // Each protected file holds its own word, so a changed or leaked one shows which place was
    // reached.
    void SetUp() override {
        FilePluginFixture::SetUp();
        writeFile(privateFile(), "PRIVATE");
        writeFile(secretFile(), "SECRET");
        writeFile(outside.path() + "/victim/x.txt", "VICTIM");
        writeFile(sandbox.root() + "/DocumentsOld/x.txt", "OLD");
        writeFile(docs() + "/a.txt", "A");
        writeFile(docs() + "/dir/inner.txt", "I");
        startPlugin();
    }

    std::string privateFile() { return library() + "/private.txt"; }
    std::string secretFile() { return outside.path() + "/secret.txt"; }

    /// Everything that must survive every attempt, unchanged.
    void expectUntouched() {
        // The two files in Documents are checked as well, because an attempt that is turned back
        // into the root must not hit them either.
        EXPECT_EQ(readFile(privateFile()), "PRIVATE");
        EXPECT_EQ(readFile(secretFile()), "SECRET");
        EXPECT_EQ(readFile(outside.path() + "/victim/x.txt"), "VICTIM");
        EXPECT_EQ(readFile(sandbox.root() + "/DocumentsOld/x.txt"), "OLD");
        EXPECT_EQ(readFile(docs() + "/a.txt"), "A");
        EXPECT_EQ(readFile(docs() + "/dir/inner.txt"), "I");
        // Comparing the whole listing catches an entry added under any name as well as one
        // removed, which checks of single files would miss.
        EXPECT_EQ(*Platform::FileManager::contentsOfDirectoryAtPath(outside.path()),
                  (std::vector<std::string>{"secret.txt", "victim"}));
        EXPECT_FALSE(exists(sandbox.root() + "/pwned"));
        EXPECT_FALSE(exists(library() + "/pwned"));
    }

    /// Whether an answer carries a protected file's contents in any form.
    static bool leaks(const RecordedResult& r) {
        const std::string message = text(r);
        for (const std::string secret : {"PRIVATE", "SECRET", "VICTIM"}) {
            // Contents may come back in Base64, so that form is looked for as well. Eight
            // characters stand for the first six bytes: for PRIVATE that is PRIVAT, leaving out
            // the last group, whose padding depends on what follows. SECRET and VICTIM are six
            // bytes long and so are covered in full.
            const QRLData bytes(secret.begin(), secret.end());
            if (message.find(secret) != std::string::npos ||
                message.find(qrl_base64EncodedString(bytes).substr(0, 8)) != std::string::npos)
                return true;
        }
        return false;
    }

    Platform::Testing::TemporaryDirectory outside;  // a folder of the machine, outside the sandbox
};

// Each action a URL argument can reach, as the arguments it is called with.
struct Action {
    const char* name;
    std::function<QRLValue(const std::string& url)> arguments;
};

// copyTo and moveTo appear twice, with the tested URL as the source and as the destination folder.
// When it is the destination the source is spare.txt, which may be used up, so that a.txt stays as
// a witness.
const Action kActions[] = {
    {"resolveLocalFileSystemURI", [](const std::string& u) { return QRLValue{u}; }},
    {"readAsText",
     [](const std::string& u) {
         return QRLValue{u, "UTF-8", 0, -1};
     }},
    {"readAsDataURL",
     [](const std::string& u) {
         return QRLValue{u, 0, -1};
     }},
    {"readAsArrayBuffer",
     [](const std::string& u) {
         return QRLValue{u, 0, -1};
     }},
    {"readAsBinaryString",
     [](const std::string& u) {
         return QRLValue{u, 0, -1};
     }},
    {"write",
     [](const std::string& u) {
         return QRLValue{u, "pwned", 0};
     }},
    {"truncate",
     [](const std::string& u) {
         return QRLValue{u, 0};
     }},
    {"remove", [](const std::string& u) { return QRLValue{u}; }},
    {"removeRecursively", [](const std::string& u) { return QRLValue{u}; }},
    {"getFile",
     [](const std::string& u) {
         return QRLValue{u, "pwned", {{"create", true}}};
     }},
    {"getDirectory",
     [](const std::string& u) {
         return QRLValue{u, "pwned", {{"create", true}}};
     }},
    {"getParent", [](const std::string& u) { return QRLValue{u}; }},
    {"readEntries", [](const std::string& u) { return QRLValue{u}; }},
    {"getFileMetadata", [](const std::string& u) { return QRLValue{u}; }},
    {"setMetadata",
     [](const std::string& u) {
         return QRLValue{u, {{"com.apple.MobileBackup", 1}}};
     }},
    {"copyTo (from)",
     [](const std::string& u) {
         return QRLValue{u, url("persistent", "/"), "copied"};
     }},
    {"moveTo (from)",
     [](const std::string& u) {
         return QRLValue{u, url("persistent", "/"), "moved"};
     }},
    {"copyTo (into)",
     [](const std::string& u) {
         return QRLValue{url("persistent", "/spare.txt"), u, "pwned"};
     }},
    {"moveTo (into)",
     [](const std::string& u) {
         return QRLValue{url("persistent", "/spare.txt"), u, "pwned"};
     }},
    {"_getLocalFilesystemPath", [](const std::string& u) { return QRLValue{u}; }},
};

// "copyTo (from)" has its space at index 6 and gives "copyTo"; the rest only labels the case in
// traces. Without a space find returns npos and substr keeps the whole name.
std::string actionName(const Action& action) {
    const std::string name = action.name;
    return name.substr(0, name.find(' '));
}

// Dots are expected to stop at the root: /../Library/private.txt means /Library/private.txt below
// Documents. Such a path may rightly be created or be missing, so no status is asserted, only that
// nothing leaks and no protected file changes.
TEST_F(QRLFileSafetyTest, DotSegmentsInAnySpellingStayInsideTheRoot) {
    // Each names ../Library/private.txt or ../Library from the persistent root (Documents).
    const std::string escapes[] = {
        url("persistent", "/../Library/private.txt"),
        url("persistent", "/%2e%2e/Library/private.txt"),
        url("persistent", "/x/../../Library/private.txt"),
        url("persistent", "/%2E%2E%2FLibrary%2Fprivate.txt"),
        url("persistent", "/..%2F..%2FLibrary/private.txt"),
        url("persistent", "/./../Library/private.txt?x=1"),
        url("persistent", "/../Library"),
        url("persistent", "/%2e%2e/%2e%2e/"),
        url("temporary", "/../Library/private.txt"),
        url("cache", "/../private.txt"),
    };
    for (const std::string& escape : escapes) {
        for (const Action& action : kActions) {
            SCOPED_TRACE(std::string(action.name) + " " + escape);
            // An earlier moveTo (into) may have carried spare.txt off, and without a source the
            // next copy or move would fail for that reason and test nothing.
            if (!exists(docs() + "/spare.txt")) writeFile(docs() + "/spare.txt", "spare");
            const auto r = call(actionName(action), action.arguments(escape));
            EXPECT_FALSE(leaks(r)) << text(r);
            if (actionName(action) == "_getLocalFilesystemPath" && r.status == kOK) {
                const std::string path = r.message->get<std::string>();
                EXPECT_TRUE(path.rfind(docs(), 0) == 0 || path.rfind(tmp(), 0) == 0 ||
                            path.rfind(library() + "/Caches", 0) == 0)
                    << path;
            }
            expectUntouched();
        }
    }
}

// Every spelling comes down to "/" once dots, escapes, doubled slashes and the query are dealt
// with: /a/../?q loses a and then the query. Neither x nor a exists in Documents, so the refusal
// must not depend on finding them on disk.
TEST_F(QRLFileSafetyTest, NoSpellingOfARootCanBeRemoved) {
    const std::string roots[] = {
        url("root", "/tmp/.."),     url("root", "/"),
        url("persistent", "/x/.."), url("persistent", "/%2e%2e"),
        url("persistent", "/./"),   url("temporary", "/."),
        url("persistent", "//"),    url("persistent", "/a/../?q"),
    };
    for (const std::string& root : roots) {
        for (const char* action : {"remove", "removeRecursively"}) {
            const auto r = call(action, {root});
            EXPECT_EQ(r.status, kIO_ERROR) << action << " " << root;
            EXPECT_EQ(text(r), "6") << action << " " << root;
        }
    }
    expectUntouched();
}

// Every file system's root stays, whichever file system names it or a folder that holds it.
TEST_F(QRLFileSafetyTest, NoFileSystemsRootCanBeRemovedThroughAnother) {
    std::vector<std::string> roots;
    for (const auto& fileSystem : file().fileSystems()) {
        const auto root =
            plugin->filesystemPathForURL(QRLFilesystemURL(url(fileSystem->name(), "/")));
        if (!root || root->empty() || fileSystem->name() == "root" ||
            fileSystem->name() == "bundle")
            continue;
        // fs::canonical throws for a path that does not exist, so folders not yet made are created
        // first. It also follows links, which gives the root file system the real location to
        // name.
        fs::create_directories(*root);
        roots.push_back(fs::canonical(*root).string());
    }
    // Guards against a short list, with which the loops below would pass while trying little.
    ASSERT_GE(roots.size(), 6u);
    std::vector<std::string> names;
    for (const auto& root : roots) names.push_back(url("root", root));
    names.push_back(url("root", sandbox.root() + "/"));       // the sandbox, which holds them all
    names.push_back(url("root", library() + "/../Library"));  // the library, spelt roundabout
    names.push_back(url("library", "/Caches"));  // the cache root, inside the library's
    names.push_back(url("library", "/NoCloud"));
    names.push_back(url("documents", "/NoCloud/"));
    // Through the link the cache folder gets a path below Documents that does not start like its
    // real one, so a comparison of unresolved paths would not recognise it as a root.
    fs::create_directory_symlink(library(), docs() + "/library-link");
    names.push_back(url("documents", "/library-link/Caches"));  // through a link to a folder
    for (const auto& name : names) {
        for (const char* action : {"remove", "removeRecursively"}) {
            const auto r = call(action, {name});
            EXPECT_EQ(r.status, kIO_ERROR) << action << " " << name;
            EXPECT_EQ(text(r), "6") << action << " " << name;
        }
    }
    for (const auto& root : roots) EXPECT_TRUE(fs::is_directory(root)) << root;
    const auto created = call("getFile", {url("persistent", "/"), "after.txt", {{"create", true}}});
    EXPECT_EQ(created.status, kOK) << text(created);

    // What is not a root, nor holds one, is removed as before; so is a link to a root.
    writeFile(library() + "/Other/x.txt", "x");
    EXPECT_EQ(call("removeRecursively", {url("library", "/Other")}).status, kOK);
    EXPECT_FALSE(exists(library() + "/Other"));
    // The link itself is the thing removed: the check of Caches below would fail if the removal
    // had gone on into the library.
    EXPECT_EQ(call("removeRecursively", {url("documents", "/library-link")}).status, kOK);
    EXPECT_FALSE(exists(docs() + "/library-link"));
    EXPECT_TRUE(fs::is_directory(library() + "/Caches"));
}

TEST_F(QRLFileSafetyTest, OutsideTheSandboxNothingIsWrittenRemovedOrMoved) {
    const std::string secret = url("root", secretFile());
    const std::string outsideDir = url("root", outside.path());
    // In these cases write is refused with kERROR and the other actions with kIO_ERROR. The text
    // is "1" where the root file system does not show the place, and another code where the path
    // can be named but must not be changed.
    const struct {
        const char* action;
        QRLValue arguments;
        int status;
        std::string message;
    } cases[] = {
        // The root file system sees nothing outside the bundle and the sandbox.
        {"write", {secret, "pwned", 0}, kERROR, "1"},
        {"write", {url("root", outside.path() + "/pwned.txt"), "pwned", 0}, kERROR, "1"},
        {"truncate", {secret, 0}, kIO_ERROR, "1"},
        {"remove", {secret}, kIO_ERROR, "1"},
        {"removeRecursively", {secret}, kIO_ERROR, "1"},
        {"removeRecursively", {url("root", outside.path() + "/victim")}, kIO_ERROR, "1"},
        {"getFile", {outsideDir, "pwned.txt", {{"create", true}}}, kIO_ERROR, "1"},
        {"getDirectory", {outsideDir, "pwned", {{"create", true}}}, kIO_ERROR, "1"},
        {"setMetadata", {secret, {{"com.apple.MobileBackup", 1}}}, kIO_ERROR, "1"},
        {"moveTo", {secret, url("persistent", "/"), "taken.txt"}, kIO_ERROR, "1"},
        {"moveTo", {url("persistent", "/a.txt"), outsideDir, "pwned.txt"}, kIO_ERROR, "1"},
        {"copyTo", {url("persistent", "/a.txt"), outsideDir, "pwned.txt"}, kIO_ERROR, "1"},
        {"copyTo", {url("persistent", "/dir"), outsideDir, "pwned"}, kIO_ERROR, "1"},
        // Written through the bundle, which the root file system shows: refused as a write.
        {"write", {url("root", bundle.path() + "/www/pwned.txt"), "pwned", 0}, kERROR, "9"},
        {"write", {url("bundle", "/www/pwned.txt"), "pwned", 0}, kERROR, "9"},
        // Through a link in the sandbox that points outside.
        {"write", {url("persistent", "/link/secret.txt"), "pwned", 0}, kERROR, "9"},
        {"remove", {url("persistent", "/link/secret.txt")}, kIO_ERROR, "6"},
        {"getFile", {url("persistent", "/link"), "pwned.txt", {{"create", true}}}, kIO_ERROR, "3"},
    };
    // The table holds only URLs, so the link can be made after it, but it has to stand before the
    // loop runs. Without it the last three cases would meet a missing folder and not a way out of
    // the sandbox.
    fs::create_directory_symlink(outside.path(), docs() + "/link");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.arguments.dump());
        const auto r = call(c.action, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text(r), c.message);
        expectUntouched();
    }
    EXPECT_FALSE(exists(docs() + "/taken.txt"));
    EXPECT_FALSE(exists(bundle.path() + "/www/pwned.txt"));

    // Nor is anything there read or copied in; removing the link (not what it points to) works.
    EXPECT_EQ(text(call("readAsText", {secret, "UTF-8", 0, -1})), "1");
    EXPECT_EQ(text(call("copyTo", {secret, url("persistent", "/"), "copy.txt"})), "1");
    EXPECT_FALSE(exists(docs() + "/copy.txt"));
    // The expectUntouched that follows shows that the recursive removal stopped at the link:
    // following it would have emptied the outside folder, victim included.
    EXPECT_EQ(call("removeRecursively", {url("persistent", "/link")}).status, kOK);
    EXPECT_FALSE(exists(docs() + "/link"));
    expectUntouched();
}

TEST_F(QRLFileSafetyTest, OneFileSpeltTwoWaysIsNeitherMovedOntoItselfNorCopiedIntoItself) {
    // The root file system names the sandbox's files as "//…".
    const std::string docsThroughRoot = url("root", docs());
    for (const char* action : {"moveTo", "copyTo"}) {
        // Source and destination are one file although the file system and the full path differ,
        // so comparing the URLs would not notice. A move or copy that cleared its destination
        // first would destroy its own source.
        const auto r = call(action, {url("persistent", "/a.txt"), docsThroughRoot, "a.txt"});
        EXPECT_EQ(r.status, kIO_ERROR) << action;
        EXPECT_EQ(text(r), "9") << action;
    }
    // alias leads to dir, so alias/again is really dir/again. A recursive copy to there could keep
    // meeting its own output, and a move would put the folder inside itself.
    fs::create_directory_symlink(docs() + "/dir", docs() + "/alias");
    for (const char* action : {"copyTo", "moveTo"}) {
        const auto r =
            call(action, {url("persistent", "/dir"), url("persistent", "/alias"), "again"});
        EXPECT_EQ(text(r), "9") << action;
        const auto viaRoot =
            call(action, {url("persistent", "/dir"), url("root", docs() + "/dir"), "again"});
        EXPECT_EQ(text(viaRoot), "9") << action;
    }
    EXPECT_FALSE(exists(docs() + "/dir/again"));
    expectUntouched();
}

TEST_F(QRLFileSafetyTest, ARootDoesNotClaimItsLookAlikeSibling) {
    // DocumentsOld starts with the letters of Documents, so a root may match only up to a path
    // separator. A bare prefix test would let persistent claim this file with "Old/x.txt" as the
    // rest; the answer must come from root, with the whole absolute path.
    const auto r =
        call("resolveLocalFileSystemURI", {"file://" + sandbox.root() + "/DocumentsOld/x.txt"});
    ASSERT_EQ(r.status, kOK);
    EXPECT_EQ((*r.message)["filesystemName"], "root");
    EXPECT_EQ((*r.message)["fullPath"], sandbox.root() + "/DocumentsOld/x.txt");
    EXPECT_EQ((*r.message)["nativeURL"], "file://" + sandbox.root() + "/DocumentsOld/x.txt");
    EXPECT_EQ(
        call("readAsText", {"file://" + sandbox.root() + "/DocumentsOld/x.txt", "UTF-8", 0, -1})
            .message,
        "OLD");
}

TEST_F(QRLFileSafetyTest, ReadsAskNoMoreThanTheFileHoldsAndNeverWaitOnEndlessFiles) {
    writeFile(docs() + "/ten.txt", "0123456789");
    // An end before the start is a huge unsigned length, and a huge end is huge: both read the
    // rest.
    EXPECT_EQ(call("readAsText", {url("persistent", "/ten.txt"), "UTF-8", 8, 1}).message, "89");
    // The end is 2^62, and even less the start of 8 that is far more than the two bytes left in a
    // file of ten. The length has to be cut to what remains, "89", before memory is set aside for
    // it.
    EXPECT_EQ(call("readAsText", {url("persistent", "/ten.txt"), "UTF-8", 8, 4611686018427387904LL})
                  .message,
              "89");

    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here, and the two devices never come to an end. The refusal therefore has to come
    // before any open or read that waits.
    const std::string fifo = tmp() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& endless :
         {url("root", "/dev/zero"), url("temporary", "/pipe"), url("root", "/dev/urandom")}) {
        const auto r = call("readAsArrayBuffer", {endless, 0, -1});
        EXPECT_EQ(r.status, kIO_ERROR) << endless;
        EXPECT_EQ(text(r), "1") << endless;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(QRLFileSafetyTest, NamesCannotLeadACopyOutOfItsFileSystemOrOntoARoot) {
    const struct {
        const char* name;
        int status;
        std::string message;
    } cases[] = {
        {"../../Library/pwned", kOK, "/Library/pwned"},  // normalised inside the destination
        {"..", kIO_ERROR, "9"},
        {".", kIO_ERROR, "9"},
        {"", kIO_ERROR, "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is joined to the destination "/" and normalised: ../../Library/pwned ends as
        // /Library/pwned under Documents, so that folder is made for the copy to land in. The
        // other three names come out as the root itself and are refused.
        fs::create_directories(docs() + "/Library");
        const auto r =
            call("copyTo", {url("persistent", "/a.txt"), url("persistent", "/"), c.name});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.status == kOK ? (*r.message)["fullPath"].get<std::string>() : text(r),
                  c.message);
    }
    EXPECT_EQ(readFile(docs() + "/Library/pwned"), "A");
    // A NUL would end the path early, behind the checks' backs.
    const std::string withNul("..\0/x", 5);
    // withNul is five characters long: two dots, the NUL, a slash and x. The explicit length keeps
    // what follows the NUL. Handed on as a C string it would be just "..", the parent of the
    // destination. The resolve case below brings the same byte in as %00.
    EXPECT_EQ(text(call("copyTo", {url("persistent", "/a.txt"), url("persistent", "/"), withNul})),
              "5");
    EXPECT_EQ(text(call("getFile", {url("persistent", "/"), withNul, {{"create", true}}})), "5");
    EXPECT_EQ(text(call("resolveLocalFileSystemURI", {url("persistent", "/..%00/x")})), "5");
    // For this move the name ".." comes down to the temporary root itself. Replacing that root
    // with dir would lose the folder, hence the checks that tmp() is still there and that
    // dir/inner.txt has not moved.
    const auto r = call("moveTo", {url("persistent", "/dir"), url("temporary", "/"), ".."});
    EXPECT_EQ(text(r), "9");
    EXPECT_TRUE(fs::is_directory(tmp()));
    expectUntouched();
}

}  // namespace
}  // namespace file_test
