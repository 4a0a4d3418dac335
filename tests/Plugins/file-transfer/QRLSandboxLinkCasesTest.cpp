// Symbolic links in the sandbox, dangling or not, absolute or relative, pointing inside or out,
// as the name a page writes, truncates, downloads, copies or moves to: nothing ever lands or
// changes outside the sandbox, and a link that stays inside is written through as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "FileTransferTestFixture.h"

using namespace transfer_testing;
namespace fs = std::filesystem;

namespace {

// Every name below `folder`, relative to it, with the contents of its files.
std::set<std::string> treeOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string line = entry.path().lexically_relative(folder).string();
        if (entry.is_regular_file()) line += "=" + readFile(entry.path().string());
        names.insert(line);
    }
    return names;
}

constexpr int kOK = static_cast<int>(QRLResultStatus::OK);

class QRLSandboxLinkCasesTest : public FileTransferTest {
  protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        fileHarness.emplace(file, "File", delegate);
        writeFile(outside.path() + "/existing.txt", "outside");
        outsideBefore = treeOf(outside.path());
    }

    // A fresh Documents/cases folder with the link under test as "cases/name", the files the
    // operations take from, and nothing else.
    void plant(const std::string& linkTarget) {
        fs::remove_all(documents("cases"));
        fs::create_directories(documents("cases/sub"));
        writeFile(documents("cases/source.txt"), "source");
        fs::create_symlink(linkTarget, documents("cases/name"));
    }

    std::string persistent(const std::string& path) const {
        return "qrlfile://localhost/persistent/cases/" + path;
    }

    RecordedResult fileCall(const std::string& action, const QRLValue& arguments) {
        return fileHarness->call(action, arguments);
    }

    RecordedResult download(const std::string& target) {
        static int n = 0;
        const std::string id = "download-" + std::to_string(++n);
        run("download", id,
            {"file://" + documents("cases/source.txt"), target, false, id, nullptr});
        const auto result = finalResult(id);
        EXPECT_TRUE(result) << target;
        return result.value_or(RecordedResult{});
    }

    // The sandbox's parent, which holds the sandbox and nothing the test made but it.
    std::string aboveSandbox() const { return fs::path(sandbox.root()).parent_path().string(); }

    Platform::Testing::TemporaryDirectory outside;
    std::set<std::string> outsideBefore;
    std::optional<testing_support::PluginHarness> fileHarness;
};

TEST_F(QRLSandboxLinkCasesTest, NoOperationOnALinkLeadsOutOfTheSandbox) {
    const std::string cases = documents("cases");
    const std::string outsideRelative = fs::path(outside.path()).lexically_relative(cases).string();
    const struct {
        const char* what;
        std::string target;   // where the link points
        std::string landsAt;  // for a link that stays inside: the file it leads to
    } links[] = {
        {"dangling, absolute, outside", outside.path() + "/made.txt", ""},
        {"dangling, relative, outside", outsideRelative + "/made.txt", ""},
        {"dangling, relative, above the sandbox", "../../../made.txt", ""},
        {"to an outside file", outside.path() + "/existing.txt", ""},
        {"to an outside folder, by its name", outside.path(), ""},
        {"dangling, absolute, inside", cases + "/sub/made.txt", cases + "/sub/made.txt"},
        {"dangling, relative, inside", "sub/made.txt", cases + "/sub/made.txt"},
    };
    // What each operation answers for a link that leads out and for one that stays inside
    // (absent: either answer is sound, only where the bytes went is checked), and where the
    // bytes of an answered write go through an inside link.
    const struct {
        const char* name;
        std::function<bool()> run;  // true when the operation answered OK
        std::optional<bool> outsideOK, insideOK;
        const char* landed;  // what the inside link's target then holds, when it was written
    } operations[] = {
        {"write",
         [&] {
             return fileCall("write", {persistent("name"), "written", 0}).status == kOK;
         },
         false, true, "written"},
        {"write after the end",
         [&] {
             return fileCall("write", {persistent("name"), "written", 100}).status == kOK;
         },
         false, true, "written"},
        {"truncate",
         [&] {
             const auto r = fileCall("truncate", {persistent("name"), 0});
             return r.status == kOK && r.message && *r.message != QRLValue(0);
         },
         false, false, nullptr},
        {"download to its path", [&] { return download(documents("cases/name")).status == kOK; },
         false, true, "source"},
        // The link as a folder on the way: the download makes the folders it needs.
        {"download below it",
         [&] { return download(documents("cases/name/below.txt")).status == kOK; }, false,
         std::nullopt, nullptr},
        {"download to its URL", [&] { return download(persistent("name")).status == kOK; }, false,
         true, "source"},
        {"copyTo onto it",
         [&] {
             return fileCall("copyTo", {persistent("source.txt"), persistent(""), "name"}).status ==
                    kOK;
         },
         false, false, nullptr},
        // A move replaces the link itself, or is refused; it never follows it.
        {"moveTo onto it",
         [&] {
             return fileCall("moveTo", {persistent("source.txt"), persistent(""), "name"}).status ==
                    kOK;
         },
         std::nullopt, std::nullopt, nullptr},
        {"getFile create",
         [&] {
             return fileCall("getFile", {persistent(""), "name", {{"create", true}}}).status == kOK;
         },
         std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& link : links) {
        const bool inside = !link.landsAt.empty();
        for (const auto& operation : operations) {
            const std::string context = std::string(operation.name) + " / " + link.what;
            plant(link.target);
            const bool ok = operation.run();
            EXPECT_EQ(treeOf(outside.path()), outsideBefore) << context;
            EXPECT_FALSE(fs::exists(aboveSandbox() + "/made.txt")) << context;
            const auto expected = inside ? operation.insideOK : operation.outsideOK;
            if (expected) {
                EXPECT_EQ(ok, *expected) << context;
            }
            if (inside && ok && operation.landed) {
                EXPECT_EQ(readFile(link.landsAt), operation.landed) << context;
                EXPECT_TRUE(fs::is_symlink(documents("cases/name"))) << context;
            }
            const std::string name = documents("cases/name");
            if (!fs::is_symlink(name)) {
                EXPECT_TRUE(ok) << context << ": the link went away on a refusal";
                EXPECT_EQ(readFile(name), "source") << context;
            }
        }
    }
}

// A folder copied into the sandbox brings no link that, from where it lands, leads outside:
// such a copy is refused whole and leaves nothing behind. Links that stay inside come along.
TEST_F(QRLSandboxLinkCasesTest, ACopiedFolderBringsNoLinkThatLeadsOut) {
    const std::string landing = documents("copied");
    const struct {
        const char* what;
        std::string target;
        bool copied;
    } links[] = {
        {"dangling, absolute, outside", outside.path() + "/made.txt", false},
        {"to an outside file", outside.path() + "/existing.txt", false},
        {"relative, leading out from where it lands", "../../../made.txt", false},
        {"relative, staying inside where it lands", "../source.txt", true},
        {"dangling, relative, inside", "later.txt", true},
    };
    // The folder to copy: in the temporary file system, and in the sandbox's Library read
    // through the root file system (which sees nothing outside the bundle and the sandbox).
    const struct {
        const char* from;
        std::string folder;
        std::string url;
    } sources[] = {
        {"tmp", sandbox.root() + "/tmp/pack", "qrlfile://localhost/temporary/pack"},
        {"root", sandbox.root() + "/Library/pack",
         "qrlfile://localhost/root" + sandbox.root() + "/Library/pack"},
    };
    for (const auto& source : sources) {
        for (const auto& link : links) {
            const std::string context = std::string(source.from) + " / " + link.what;
            fs::remove_all(source.folder);
            fs::remove_all(landing);
            plant(outside.path() + "/unused");
            writeFile(source.folder + "/file.txt", "file");
            fs::create_symlink(link.target, source.folder + "/link");
            const auto before = treeOf(outside.path());
            const auto r =
                fileCall("copyTo", {source.url, "qrlfile://localhost/persistent/", "copied"});
            EXPECT_EQ(r.status == kOK, link.copied) << context;
            if (link.copied) {
                EXPECT_TRUE(fs::is_symlink(landing + "/link")) << context;
                EXPECT_EQ(fs::read_symlink(landing + "/link").string(), link.target) << context;
                EXPECT_EQ(readFile(landing + "/file.txt"), "file") << context;
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(landing))) << context;
            }
            EXPECT_EQ(treeOf(outside.path()), before) << context;
            fs::remove_all(source.folder);
        }
    }
    EXPECT_FALSE(fs::exists(aboveSandbox() + "/made.txt"));
}

}  // namespace
