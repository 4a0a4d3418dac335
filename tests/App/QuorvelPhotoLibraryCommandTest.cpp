// `quorvel photo-library` lists albums and asset URLs; `--photo-library` must name a folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"
#include "support/ProgramRun.h"
#include "support/TestBundle.h"

namespace {

using Platform::FolderPhotoLibrary;
using Platform::Testing::PhotoLibraryFixtures;
using testing_support::runQuorvel;

// One picture lies directly in the folder and one in a subfolder, so the listing has to show both
// kinds of album: the Camera Roll for the first and an album named after the folder, Trip, for the
// second.
TEST(QuorvelPhotoLibraryCommand, ListsEveryAlbumAndAssetURLWithTheUsersKey) {
    Platform::Testing::TemporaryDirectory home;
    const std::string pictures = home.path() + "/Pics";
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(pictures + "/a.jpg",
                                                PhotoLibraryFixtures::jpeg(8, 8), 100));
    ASSERT_TRUE(
        PhotoLibraryFixtures::writeFile(pictures + "/Trip/b.png", PhotoLibraryFixtures::png(8, 8)));
    // The key is stored under the data home. Pointing that at the temporary folder keeps the
    // user's own key out of the test and makes the first run start without one.
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path() + "/data"};

    const auto run = runQuorvel({"photo-library", pictures}, 30, true, env);
    ASSERT_EQ(run.status, 0) << run.err;
    // The key the program made is the one the URLs are made with, and the next run keeps it.
    const auto key =
        FolderPhotoLibrary::loadOrCreateKey(home.path() + "/data/quorvel/photo-library.key");
    // The whole output is compared, so the order of albums, the counts and the indentation are all
    // fixed. Each URL is made from the path relative to the folder, "Trip/b.png", while the line
    // ends with the bare name "b.png".
    EXPECT_EQ(run.out, pictures + "\n" + "Camera Roll (type 16): 1 asset\n" + "  " +
                           FolderPhotoLibrary::assetURL(key, "a.jpg") + "  a.jpg\n" +
                           "Trip (type 2): 1 asset\n" + "  " +
                           FolderPhotoLibrary::assetURL(key, "Trip/b.png") + "  b.png\n");
    // The same output from a second run shows that neither the key nor the order changes between
    // runs.
    EXPECT_EQ(runQuorvel({"photo-library", pictures}, 30, true, env).out, run.out);
}

TEST(QuorvelPhotoLibraryCommand, AFolderThatIsNotThereIsAUsageError) {
    Platform::Testing::TemporaryDirectory home;
    testing_support::TestBundle bundle;
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path()};
    // The four cases are a folder that does not exist, two folders where one is accepted, the run
    // option with a missing folder, and the same option without a value. The third is given a real
    // bundle, so the folder is the only thing wrong with it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"photo-library", home.path() + "/missing"},
             {"photo-library", "a", "b"},
             {"run", "--photo-library", home.path() + "/missing", bundle.path()},
             {"run", "--photo-library"}}) {
        const auto run = runQuorvel(args, 30, true, env);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
    }
}

}  // namespace
