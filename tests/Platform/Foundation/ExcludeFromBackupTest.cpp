/*
 * Marks items as excluded from backup and checks where the flag ends up. It normally lives in an
 * extended attribute on the item; where attributes are unsupported it goes into a record file in
 * the Library folder. The tests read the attribute directly and look for the record file, so they
 * can tell which of the two was used. Refusals are told apart by their message text.
 */
#include "Platform/Foundation/ExcludeFromBackup.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>

#include "Platform/Testing/TemporarySandbox.h"

namespace fs = std::filesystem;
using Platform::ExcludeFromBackup;

namespace {

std::string attributeOf(const std::string& path) {
    char value[32] = {};
    const ssize_t length =
        ::getxattr(path.c_str(), ExcludeFromBackup::kAttributeName, value, sizeof value);
    // getxattr adds no terminator, so the string is built from the returned length. A failure of
    // any kind reads as "(none)".
    return length < 0 ? std::string("(none)")
                      : std::string(value, static_cast<std::size_t>(length));
}

class ExcludeFromBackupTest : public ::testing::Test {
  protected:
    // The switch is static and would carry over into later tests. TearDown also runs after a
    // failed assertion.
    void TearDown() override { ExcludeFromBackup::setAttributesUnsupportedForTesting(false); }

    std::string recordFile() {
        return sandbox.sandbox().libraryDirectory() + "/.quorvel-no-backup";
    }

    Platform::Testing::TemporarySandbox sandbox;
};

TEST_F(ExcludeFromBackupTest, SetsAndClearsTheExtendedAttribute) {
    const std::string folder = sandbox.sandbox().libraryDirectory() + "/NoBackup";
    fs::create_directory(folder);
    // Some file systems refuse user attributes, so a probe decides whether this test can say
    // anything here; if not, it is skipped.
    if (::setxattr(folder.c_str(), "user.quorvel.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    EXPECT_FALSE(ExcludeFromBackup::isExcluded(folder));
    std::string error;
    ASSERT_TRUE(ExcludeFromBackup::setExcluded(folder, true, &error)) << error;
    // The stored text is "false" while the item is excluded. Clearing the flag removes the
    // attribute and does not write another value.
    EXPECT_EQ(attributeOf(folder), "false");
    EXPECT_TRUE(ExcludeFromBackup::isExcluded(folder));
    EXPECT_FALSE(fs::exists(recordFile()));  // the attribute was enough

    ASSERT_TRUE(ExcludeFromBackup::setExcluded(folder, false, &error)) << error;
    EXPECT_EQ(attributeOf(folder), "(none)");
    EXPECT_FALSE(ExcludeFromBackup::isExcluded(folder));
}

TEST_F(ExcludeFromBackupTest, KeepsTheFlagInTheRecordWhereAttributesAreUnsupported) {
    ExcludeFromBackup::setAttributesUnsupportedForTesting(true);
    const std::string docs = sandbox.sandbox().documentsDirectory();
    // A line break would split an entry in a record kept by lines, and a backslash would be
    // ambiguous if it served as the escape, so this name has both.
    const std::string odd = docs + "/line\nbreak\\name";
    const std::string plain = docs + "/plain.db";
    std::ofstream(odd) << "x";
    std::ofstream(plain) << "x";

    std::string error;
    ASSERT_TRUE(ExcludeFromBackup::setExcluded(odd, true, &error)) << error;
    ASSERT_TRUE(ExcludeFromBackup::setExcluded(plain, true, &error)) << error;
    EXPECT_EQ(attributeOf(plain), "(none)");
    EXPECT_TRUE(fs::exists(recordFile()));
    EXPECT_TRUE(ExcludeFromBackup::isExcluded(odd));
    EXPECT_TRUE(ExcludeFromBackup::isExcluded(plain));
    EXPECT_FALSE(ExcludeFromBackup::isExcluded(docs + "/line"));  // a line break does not split

    // Clearing one entry must leave the others in the record.
    ASSERT_TRUE(ExcludeFromBackup::setExcluded(odd, false, &error)) << error;
    EXPECT_FALSE(ExcludeFromBackup::isExcluded(odd));
    EXPECT_TRUE(ExcludeFromBackup::isExcluded(plain));

    // The record is what holds the flag: it is still read once attributes work again.
    ExcludeFromBackup::setAttributesUnsupportedForTesting(false);
    EXPECT_TRUE(ExcludeFromBackup::isExcluded(plain));
}

TEST_F(ExcludeFromBackupTest, RefusesMissingFilesAndFilesOutsideTheSandbox) {
    std::string error;
    // The path is within the sandbox, so the only reason to refuse it is that nothing exists
    // there.
    EXPECT_FALSE(ExcludeFromBackup::setExcluded(sandbox.root() + "/missing", true, &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos);

    Platform::Testing::TemporaryDirectory outside;
    // Cleared so that the next search cannot match text from the earlier failure.
    error.clear();
    EXPECT_FALSE(ExcludeFromBackup::setExcluded(outside.path(), true, &error));
    EXPECT_NE(error.find("outside"), std::string::npos);
    // The refusal must come before the attribute is written.
    EXPECT_EQ(attributeOf(outside.path()), "(none)");
}

}  // namespace
