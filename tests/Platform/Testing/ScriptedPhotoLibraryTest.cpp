// The scripted photo library that the camera, picker and capture tests build on: it answers later
// on another thread, in album order, with scripted errors and delays, and records what is saved.
#include "Platform/Testing/ScriptedPhotoLibrary.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"

namespace {

using Platform::Testing::PhotoLibraryFixtures;
using Platform::Testing::ScriptedPhotoLibrary;
using Clock = std::chrono::steady_clock;

// What a lookup callback received, copied out so that the test can check it on its own thread.
struct Lookup {
    std::shared_ptr<Platform::PhotoLibraryAsset> asset;
    std::optional<Platform::PlatformError> error;
    std::thread::id thread;
};

// The answer, and the thread it came on: never the caller's, so never inside the call.
Lookup lookUp(ScriptedPhotoLibrary& library, const std::string& url) {
    // The callback fills this from the library's thread, and the future below blocks until it has.
    // A library that never answered would hang the test here instead of failing it.
    std::promise<Lookup> answer;
    library.assetForURL(url, [&](auto asset, auto error) {
        answer.set_value({asset, error, std::this_thread::get_id()});
    });
    const Lookup got = answer.get_future().get();
    EXPECT_NE(got.thread, std::this_thread::get_id());
    return got;
}

TEST(ScriptedPhotoLibrary, AnswersLaterWithItsAssetsAndScriptedFailures) {
    auto library = std::make_shared<ScriptedPhotoLibrary>();
    library->addAlbum("Trip");
    // The album is used here before addAlbum names it, and the later addAlbum call gives it its
    // type without losing the asset.
    const std::string photo = library->addAsset(
        "Camera Roll", {"IMG_1.JPG", PhotoLibraryFixtures::jpeg(8, 8), false, 100.5, 3, "ID-1"});
    library->addAlbum("Camera Roll", Platform::kALAssetsGroupSavedPhotos);  // now the saved photos
    const std::string clip = library->addAsset("Trip", {"clip.MOV", {1, 2, 3}, true});
    // The id is the one given with the asset, and the extension comes from the file name with its
    // case kept.
    EXPECT_EQ(photo, "assets-library://asset/asset.JPG?id=ID-1&ext=JPG");

    const auto found = lookUp(*library, photo);
    ASSERT_TRUE(found.asset);
    EXPECT_EQ(found.asset->date(), 100.5);
    EXPECT_EQ(found.asset->defaultRepresentation()->orientation(), 3);
    EXPECT_EQ(found.asset->defaultRepresentation()->UTI(), "image/jpeg");
    EXPECT_EQ(lookUp(*library, clip).asset->type(), Platform::kALAssetTypeVideo);
    // A URL that matches no asset still gets an answer, only without an asset; otherwise lookUp
    // would not return.
    EXPECT_FALSE(lookUp(*library, photo + "x").asset);

    // A promise takes one value and throws on a second, so this also requires that all groups
    // arrive in a single callback.
    std::promise<std::vector<std::string>> names;
    library->enumerateGroupsWithTypes(Platform::kALAssetsGroupAll, [&](auto groups, auto) {
        std::vector<std::string> out;
        for (const auto& g : groups)
            out.push_back(g->name() + ":" + std::to_string(g->assets().size()));
        names.set_value(out);
    });
    // Camera Roll comes before Trip although the test named Trip first, and naming it twice left
    // one group.
    EXPECT_EQ(names.get_future().get(), (std::vector<std::string>{"Camera Roll:1", "Trip:1"}));

    // The scripted error replaces the answer even for a URL that was found a moment ago, and stays
    // until nullopt clears it.
    library->failWith(ScriptedPhotoLibrary::accessDenied("/pictures"));
    const auto refused = lookUp(*library, photo);
    EXPECT_FALSE(refused.asset);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), Platform::kALAssetsLibraryAccessUserDeniedError);
    library->failWith(std::nullopt);

    library->setDelay(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    EXPECT_TRUE(lookUp(*library, photo).asset);
    // Only a lower bound, since thread scheduling may add time to the delay. The steady clock
    // keeps changes of the system time out of the measurement.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    // Five lookups and one enumeration make six: the unknown URL and the refused lookup count as
    // well.
    EXPECT_EQ(library->callCount(), 6u);
}

TEST(ScriptedPhotoLibrary, RecordsSavesAsFindableAssets) {
    auto library = std::make_shared<ScriptedPhotoLibrary>();
    const auto image = Platform::Image::imageWithData(PhotoLibraryFixtures::jpeg(12, 8));
    std::promise<std::optional<std::string>> saved;
    // The orientation is passed beside the image, and the checks below want it both in the save
    // record and in the stored bytes.
    library->writeImageToSavedPhotosAlbum(*image, Platform::Image::Right,
                                          [&](auto url, auto) { saved.set_value(url); });
    const auto url = saved.get_future().get();
    ASSERT_TRUE(url);
    // The returned URL must work in a later lookup, so a save adds an asset and does not merely
    // log the call.
    EXPECT_TRUE(lookUp(*library, *url).asset);

    std::promise<std::optional<Platform::PlatformError>> refused;
    // Three bytes that are no image are refused with an encoding error, and the refused write
    // leaves no record.
    library->writeImageDataToSavedPhotosAlbum({1, 2, 3}, QRLValue::object(),
                                              [&](auto, auto error) { refused.set_value(error); });
    EXPECT_EQ(refused.get_future().get()->code(), Platform::kALAssetsLibraryWriteDataEncodingError);

    // The dictionary must end up inside the file: the check below parses the saved bytes again and
    // reads Make from their TIFF section.
    std::promise<std::optional<std::string>> withMetadata;
    library->writeImageDataToSavedPhotosAlbum(PhotoLibraryFixtures::jpeg(8, 8),
                                              QRLValue{{"{TIFF}", {{"Make", "Test"}}}},
                                              [&](auto url, auto) { withMetadata.set_value(url); });
    ASSERT_TRUE(withMetadata.get_future().get());

    const auto saves = library->saves();
    // Two records for three writes, in the order written: the rotated image, then the one with
    // metadata.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].assetURL, *url);
    EXPECT_EQ(saves[0].orientation, Platform::Image::Right);
    EXPECT_EQ(Platform::Image::imageWithData(saves[0].bytes)->imageOrientation(),
              Platform::Image::Right);
    EXPECT_EQ(Platform::ImageProperties::propertiesOfData(saves[1].bytes)->at("{TIFF}").at("Make"),
              "Test");
}

}  // namespace
