/*
 * Exercises the static file helpers inside a temporary directory, with no sandbox set up. Failing
 * calls are checked for the Cocoa-style error number they report, and successful ones by reading
 * the disk afterwards. The rest covers path handling: which spellings mean the same file, and how
 * links and dot segments resolve.
 */
#include "Platform/Foundation/FileManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

using Platform::FileManager;
namespace fs = std::filesystem;

class FileManagerTest : public ::testing::Test {
  protected:
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }
    Platform::Testing::TemporaryDirectory dir;
    // Shared by the calls of a test, so read the code right after the call that failed; the next
    // failure replaces it.
    std::optional<Platform::PlatformError> error;
};

TEST_F(FileManagerTest, FailuresCarryThePlatformsFileErrorNumbers) {
    // The same missing item has two numbers: removing it reports kFileNoSuchFileError, while the
    // two reading calls below report kFileReadNoSuchFileError.
    EXPECT_FALSE(FileManager::removeItemAtPath(at("missing"), &error));
    EXPECT_EQ(error->code(), Platform::kFileNoSuchFileError);
    EXPECT_EQ(error->domain(), Platform::kCocoaErrorDomain);
    EXPECT_FALSE(FileManager::attributesOfItemAtPath(at("missing"), &error));
    EXPECT_EQ(error->code(), Platform::kFileReadNoSuchFileError);
    EXPECT_FALSE(FileManager::contentsOfDirectoryAtPath(at("missing"), &error));
    EXPECT_EQ(error->code(), Platform::kFileReadNoSuchFileError);
    // With false, missing parents are not created, so the absent `a` makes this fail.
    EXPECT_FALSE(FileManager::createDirectoryAtPath(at("a/b"), false, &error));
    EXPECT_EQ(error->code(), Platform::kFileNoSuchFileError);
    // The errno mapping is called directly, because a full or read-only volume is hard to stage.
    // EACCES and EROFS share one number, and EIO falls to the unknown read error.
    EXPECT_EQ(FileManager::writeError(ENOSPC, "x").code(), Platform::kFileWriteOutOfSpaceError);
    EXPECT_EQ(FileManager::writeError(EACCES, "x").code(), Platform::kFileWriteNoPermissionError);
    EXPECT_EQ(FileManager::writeError(EROFS, "x").code(), Platform::kFileWriteNoPermissionError);
    EXPECT_EQ(FileManager::readError(EIO, "x").code(), Platform::kFileReadUnknownError);
}

TEST_F(FileManagerTest, CopyAndMoveNeverReplaceWhatExists) {
    writeFile(at("a"), "A");
    writeFile(at("b"), "B");
    EXPECT_FALSE(FileManager::copyItemAtPath(at("a"), at("b"), &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteFileExistsError);
    EXPECT_FALSE(FileManager::moveItemAtPath(at("a"), at("b"), &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteFileExistsError);
    EXPECT_EQ(readFile(at("a")), "A");
    EXPECT_EQ(readFile(at("b")), "B");

    // The file sits two folders down, so both the copy and the move have to carry a whole tree.
    fs::create_directories(at("d/e"));
    writeFile(at("d/e/f"), "F");
    ASSERT_TRUE(FileManager::copyItemAtPath(at("d"), at("copy")));
    EXPECT_EQ(readFile(at("copy/e/f")), "F");
    ASSERT_TRUE(FileManager::moveItemAtPath(at("d"), at("moved")));
    EXPECT_FALSE(fs::exists(at("d")));
    EXPECT_EQ(readFile(at("moved/e/f")), "F");
}

TEST_F(FileManagerTest, RemovingALinkLeavesWhatItPointsTo) {
    fs::create_directories(at("target"));
    writeFile(at("target/keep"), "K");
    fs::create_directory_symlink(at("target"), at("link"));
    // Following the link would have emptied the target folder.
    ASSERT_TRUE(FileManager::removeItemAtPath(at("link")));
    EXPECT_EQ(readFile(at("target/keep")), "K");
}

TEST_F(FileManagerTest, IdentityTellsOneFileSpeltTwoWays) {
    writeFile(at("f"), "x");
    writeFile(at("g"), "x");
    // The added slash doubles the leading one, and "/./" adds an empty step; both still name the
    // same file. `g` has equal contents but a different identity, so contents play no part.
    EXPECT_EQ(FileManager::identityOfItemAtPath(at("f")),
              FileManager::identityOfItemAtPath("/" + at("f")));
    EXPECT_EQ(FileManager::identityOfItemAtPath(at("f")),
              FileManager::identityOfItemAtPath(dir.path() + "/./f"));
    EXPECT_NE(FileManager::identityOfItemAtPath(at("f")),
              FileManager::identityOfItemAtPath(at("g")));
    EXPECT_EQ(FileManager::identityOfItemAtPath(at("missing")), std::nullopt);
}

TEST_F(FileManagerTest, PathsResolveTheirLinksAndDotSegments) {
    fs::create_directories(at("real/sub"));
    fs::create_directory_symlink(at("real"), at("alias"));
    EXPECT_EQ(FileManager::resolvingSymlinksInPath(at("alias/sub/")), at("real/sub"));
    // `new` does not exist, yet the path still resolves: the link becomes `real`, and "new/.."
    // cancels out to leave real/x.
    EXPECT_EQ(FileManager::resolvingSymlinksInPath(at("alias/new/../x")), at("real/x"));
    // Doubled slashes and "." vanish, "c/.." cancels, and the last slash goes. These names need
    // not exist.
    EXPECT_EQ(FileManager::standardizingPath("//a/./b//c/../d/"), "/a/b/d");
    // The root keeps its slash, although trailing slashes are otherwise dropped.
    EXPECT_EQ(FileManager::standardizingPath("/"), "/");
}

TEST_F(FileManagerTest, FreeSpaceIsThatOfTheVolumeOrAbsent) {
    const auto space = FileManager::freeSpaceOfVolumeAtPath(dir.path());
    ASSERT_TRUE(space);
    EXPECT_GT(*space, 0u);
    // No value, as distinct from 0, which would mean a full volume.
    EXPECT_EQ(FileManager::freeSpaceOfVolumeAtPath(at("missing")), std::nullopt);
}

TEST_F(FileManagerTest, AtomicWritesReplaceTheWholeFileAndLeaveNoTemporaryBehind) {
    // The old text is longer than the new, so overwriting in place without truncation would leave
    // a visible tail.
    writeFile(at("f"), "old contents that are longer");
    const std::string text = "new";
    ASSERT_TRUE(FileManager::writeDataAtomically(
        at("f"), reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(readFile(at("f")), "new");
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(dir.path()), std::vector<std::string>{"f"});
    // Null with size 0 stands for empty data; the failure comes from the missing parent folder.
    EXPECT_FALSE(FileManager::writeDataAtomically(at("missing/f"), nullptr, 0, &error));
    EXPECT_EQ(error->code(), Platform::kFileNoSuchFileError);
}

}  // namespace
