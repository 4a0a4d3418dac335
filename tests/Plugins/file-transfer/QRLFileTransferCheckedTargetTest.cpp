// A download whose target is a link inside the sandbox that was changed to lead outside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "FileTransferTestFixture.h"

using namespace transfer_testing;

namespace {

class QRLFileTransferCheckedTargetTest : public FileTransferTest {};

TEST_F(QRLFileTransferCheckedTargetTest, ALinkSwappedToPointOutsideIsNotDownloadedThrough) {
    namespace fs = std::filesystem;
    Platform::Testing::TemporaryDirectory outside;
    writeFile(documents("source.txt"), "downloaded");
    writeFile(documents("inside.txt"), "");
    writeFile(outside.path() + "/secret.txt", "SECRET");
    const std::string link = documents("target.txt");
    // The callback id doubles as the transfer id. Each download needs a new one, since finalResult
    // returns the first final answer recorded under it.
    const auto download = [&](const std::string& callbackId) {
        run("download", callbackId,
            {"file://" + documents("source.txt"), link, false, callbackId, nullptr});
        return finalResult(callbackId);
    };

    // Through a link that stays inside, the download lands in the file it leads to.
    fs::create_symlink(documents("inside.txt"), link);
    const auto inside = download("inside");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->status, static_cast<int>(QRLResultStatus::OK));
    EXPECT_EQ(readFile(documents("inside.txt")), "downloaded");

    // The two names cover both ways of writing outside: secret.txt exists and could be
    // overwritten, fresh.txt does not and could be created.
    for (const char* target : {"secret.txt", "fresh.txt"}) {
        SCOPED_TRACE(target);
        // Removes the link itself, not the file it leads to; creating a link fails while the name
        // is taken.
        fs::remove(link);
        fs::create_symlink(outside.path() + "/" + target, link);
        const auto result = download(target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::IO_ERROR));
        EXPECT_EQ((*result->message)["code"], 1);
        EXPECT_EQ((*result->message)["body"], "Could not create target file");
        // The answer alone would not show that the outside folder was left untouched, so both
        // files are checked in each round.
        EXPECT_EQ(readFile(outside.path() + "/secret.txt"), "SECRET");
        EXPECT_FALSE(fs::exists(outside.path() + "/fresh.txt"));
        EXPECT_TRUE(fs::is_symlink(link)) << "the refused transfer removes nothing";
    }
}

}  // namespace
