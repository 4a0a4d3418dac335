// The folder photo library against a folder each test makes: albums, order, IDs, lookups,
// representations, changes made by other programs, refused folders, saving and thumbnails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/PhotoLibraryThumbnails.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"
#include "support/RunAsNobody.h"

namespace {

namespace fs = std::filesystem;
using Platform::FolderPhotoLibrary;
using Platform::PhotoLibraryAsset;
using Platform::Testing::PhotoLibraryFixtures;

// An asset's identifier is a keyed hash of its path within the library folder, so a fixed key lets
// the tests work out the URL of a file by its name alone, even before that file exists. The second
// key exists to show that the same path gets a different identifier under it.
constexpr FolderPhotoLibrary::Key kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr FolderPhotoLibrary::Key kOtherKey = {16, 15, 14, 13, 12, 11, 10, 9,
                                               8,  7,  6,  5,  4,  3,  2,  1};
// Base for the modification times. The offsets of 10, 20 and 30 seconds given to the drawing, the
// clip and the photo set their order in the album, so changing them changes the indexes the tests
// use.
constexpr std::time_t kDay = 1'700'000'000;

// A library folder: three assets in the saved photos album (a JPEG with an EXIF date and
// orientation 6, a PNG, an MPEG-4 clip), one in an album, and what must not be an asset: a hidden
// file, a text file, a hidden folder, a picture two levels down.
class FolderPhotoLibraryTest : public ::testing::Test {
  protected:
    // Runs before each test, so every test may rename, delete or lock files without affecting the
    // others.
    void SetUp() override {
        root = folder.path() + "/Pictures";
        // The EXIF date is deliberately far from the file time: it is years earlier, while the
        // file time is the newest of the three. That lets the tests tell which of the two a result
        // came from.
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(
            root + "/photo.jpg", PhotoLibraryFixtures::jpeg(200, 100, 6, "2021:06:05 14:30:00"),
            kDay + 30));
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/drawing.png",
                                                    PhotoLibraryFixtures::png(40, 30), kDay + 10));
        ASSERT_TRUE(PhotoLibraryFixtures::writeMpeg4Clip(root + "/clip.mp4"));
        // The clip writer takes no time, so the file would otherwise carry the moment of the test
        // run and sort last.
        setTime(root + "/clip.mp4", kDay + 20);
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/.hidden.jpg",
                                                    PhotoLibraryFixtures::jpeg(8, 8)));
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/notes.txt", {'h', 'i'}));
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/Holiday/beach.jpg",
                                                    PhotoLibraryFixtures::jpeg(16, 16), kDay));
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/Holiday/Deeper/deep.jpg",
                                                    PhotoLibraryFixtures::jpeg(16, 16)));
        ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/.Trash/old.jpg",
                                                    PhotoLibraryFixtures::jpeg(16, 16)));
    }

    // Sets access and modification time alike, in whole seconds. The assertion returns only from
    // this helper on failure, not from the caller.
    static void setTime(const std::string& path, std::time_t t) {
        const timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Each call builds a new object with no state from earlier ones, so equal answers from two
    // calls must come from the key and the folder. An empty path stands for root.
    std::shared_ptr<FolderPhotoLibrary> library(const FolderPhotoLibrary::Key& key = kKey,
                                                const std::string& at = {}) {
        return std::make_shared<FolderPhotoLibrary>(at.empty() ? root : at, key);
    }

    static std::vector<std::string> names(const Platform::PhotoLibraryGroup& group) {
        std::vector<std::string> out;
        for (const auto& asset : group.assets())
            out.push_back(asset->defaultRepresentation()->filename());
        return out;
    }

    // Cuts the result to the count that getBytes returned, so a read that crosses the end shows up
    // as a shorter string. An error fails the test even when no bytes were expected.
    static std::string bytesOf(const PhotoLibraryAsset& asset, std::uint64_t offset,
                               std::size_t length) {
        std::string out(length, '\0');
        std::optional<Platform::PlatformError> error;
        const auto n = asset.defaultRepresentation()->getBytes(
            reinterpret_cast<std::uint8_t*>(out.data()), offset, length, error);
        EXPECT_FALSE(error);
        out.resize(n);
        return out;
    }

    Platform::Testing::TemporaryDirectory folder;
    // A child of the temporary directory and not the directory itself, so that a test can rename
    // the whole library or name a sibling that does not exist yet.
    std::string root;
};

// The published vector for the 128-bit output uses the key bytes 0 to 15 and an empty message. The
// identifier is the same sixteen bytes in order as upper-case hex, grouped 8-4-4-4-12: a3 81 7f 04
// becomes A3817F04. A change to either step would alter every URL already handed out.
TEST_F(FolderPhotoLibraryTest, SipHashGivesTheReferenceOutput) {
    FolderPhotoLibrary::Key key{};
    for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
    const auto empty = FolderPhotoLibrary::sipHash128(key, "");
    const std::array<std::uint8_t, 16> expected = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                                                   0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
    EXPECT_EQ(empty, expected);
    const std::string id = FolderPhotoLibrary::assetIdentifier(key, "");
    EXPECT_EQ(id, "A3817F04-BA25-A8E6-6DF6-7214C7550293");
}

TEST_F(FolderPhotoLibraryTest, AlbumsHoldTheFolderAndItsImmediateSubfoldersInOrder) {
    const auto result = library()->groups(Platform::kALAssetsGroupAll);
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.groups.size(), 2u);
    const auto& roll = *result.groups[0];
    EXPECT_EQ(roll.name(), "Camera Roll");
    EXPECT_EQ(roll.type(), Platform::kALAssetsGroupSavedPhotos);
    // Oldest file time first. By name the clip would lead, and by EXIF date the photo would, so
    // this order can only come from the modification times.
    EXPECT_EQ(names(roll), (std::vector<std::string>{"drawing.png", "clip.mp4", "photo.jpg"}));
    // Three assets, but the clip is a video and is not counted.
    EXPECT_EQ(roll.numberOfPhotos(), 2u);
    // The poster is the last asset, which is the newest, and not the first.
    EXPECT_EQ(roll.posterAsset()->defaultRepresentation()->filename(), "photo.jpg");
    EXPECT_EQ(roll.assets()[1]->type(), Platform::kALAssetTypeVideo);
    EXPECT_EQ(roll.assets()[0]->type(), Platform::kALAssetTypePhoto);
    const auto& holiday = *result.groups[1];
    EXPECT_EQ(holiday.name(), "Holiday");
    EXPECT_EQ(holiday.type(), Platform::kALAssetsGroupAlbum);
    EXPECT_EQ(names(holiday), (std::vector<std::string>{"beach.jpg"}));

    // The filter goes by group type, so the folder's own album, which is of the saved photos type,
    // is left out.
    const auto albumsOnly = library()->groups(Platform::kALAssetsGroupAlbum);
    ASSERT_EQ(albumsOnly.groups.size(), 1u);
    EXPECT_EQ(albumsOnly.groups[0]->name(), "Holiday");
}

TEST_F(FolderPhotoLibraryTest, URLsAreStableUnderOneKeyAndFollowTheFolderNotTheName) {
    // Lists the library afresh on each call. A missing group or asset throws from at(), which
    // fails the test instead of reading out of bounds.
    const auto urlOf = [](FolderPhotoLibrary& lib, std::size_t group, std::size_t index) {
        return lib.groups(Platform::kALAssetsGroupAll).groups.at(group)->assets().at(index)->url();
    };
    const std::string photo = urlOf(*library(), 0, 2);
    EXPECT_TRUE(FolderPhotoLibrary::parseAssetURL(photo)) << photo;
    EXPECT_TRUE(photo.starts_with("assets-library://asset/asset.JPG?id=")) << photo;
    EXPECT_TRUE(photo.ends_with("&ext=JPG"));
    for (const char c : {'/', ';', '&', '%'})
        EXPECT_EQ(photo.substr(0, photo.find("&ext")).find(c, 23), std::string::npos) << c;
    EXPECT_EQ(urlOf(*library(), 0, 2), photo);           // another object, the same key
    EXPECT_NE(urlOf(*library(kOtherKey), 0, 2), photo);  // another key
    EXPECT_EQ(photo, FolderPhotoLibrary::assetURL(kKey, "photo.jpg"));
    // The hash covers "Holiday/beach.jpg", the path from the library folder, so files of one name
    // in two albums stay distinct.
    EXPECT_NE(urlOf(*library(), 1, 0), FolderPhotoLibrary::assetURL(kKey, "beach.jpg"));

    // Moving the whole folder keeps the IDs; renaming a file makes it a new asset.
    const std::string moved = folder.path() + "/Moved";
    fs::rename(root, moved);
    auto movedLibrary = library(kKey, moved);
    // Only the path below the library folder is hashed, so the new parent name does not matter.
    EXPECT_TRUE(movedLibrary->lookUp(photo).asset);
    fs::rename(moved + "/photo.jpg", moved + "/renamed.jpg");
    EXPECT_FALSE(movedLibrary->lookUp(photo).asset);
    EXPECT_TRUE(movedLibrary->lookUp(FolderPhotoLibrary::assetURL(kKey, "renamed.jpg")).asset);
}

// A lookup needs more than a known identifier: both extensions must be there, agree with each
// other and with the file, and be in upper case, with nothing after them. Anything else is a plain
// miss, with neither an asset nor an error, so callers can tell a bad URL from a folder that could
// not be read.
TEST_F(FolderPhotoLibraryTest, OnlyTheExactURLShapeFindsAnAsset) {
    auto lib = library();
    const std::string photo = FolderPhotoLibrary::assetURL(kKey, "photo.jpg");
    const std::string id = FolderPhotoLibrary::parseAssetURL(photo)->identifier;
    EXPECT_TRUE(lib->lookUp(photo).asset);
    for (const std::string& url : std::vector<std::string>{
             "assets-library://asset/asset.PNG?id=" + id + "&ext=PNG",  // another EXT
             "assets-library://asset/asset.JPG?id=" + id + "&ext=PNG",
             "assets-library://asset/asset.jpg?id=" + id + "&ext=jpg",
             "assets-library://asset/asset.JPG?id=" + id,
             "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG&x=1",
             std::string(
                 "assets-library://asset/asset.JPG?id=photo.jpg&ext=JPG"),  // a name is no ID
             "assets-library://asset/asset.JPG?id=" + Platform::lowercaseString(id) + "&ext=JPG",
             std::string("assets-library://asset/"),
             std::string(""),
         }) {
        const auto result = lib->lookUp(url);
        EXPECT_FALSE(result.asset) << url;
        EXPECT_FALSE(result.error) << url;
    }
}

TEST_F(FolderPhotoLibraryTest, AssetsAndRepresentationsDescribeTheirFiles) {
    auto lib = library();
    const auto photo = lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "photo.jpg")).asset;
    ASSERT_TRUE(photo);
    const auto rep = photo->defaultRepresentation();
    EXPECT_EQ(rep->size(), fs::file_size(root + "/photo.jpg"));
    EXPECT_EQ(rep->filename(), "photo.jpg");
    EXPECT_EQ(rep->UTI(), "image/jpeg");
    EXPECT_EQ(rep->orientation(), Platform::Image::Right);
    // The map is keyed by the same string that UTI() returns, which in this library is a MIME
    // type.
    EXPECT_EQ(photo->URLs(), (QRLValue{{"image/jpeg", photo->url()}}));
    // The EXIF date, read as local time, rather than the file's time.
    std::tm taken{};
    // tm_year counts from 1900 and tm_mon from zero, so 121 and 5 mean June 2021. A tm_isdst of -1
    // makes mktime work out whether summer time applied, which keeps the result right in any time
    // zone.
    taken.tm_year = 121, taken.tm_mon = 5, taken.tm_mday = 5, taken.tm_hour = 14, taken.tm_min = 30,
    taken.tm_isdst = -1;
    EXPECT_EQ(photo->date(), static_cast<double>(std::mktime(&taken)));

    const auto png = lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "drawing.png")).asset;
    ASSERT_TRUE(png);
    // A file without an EXIF date falls back to its modification time.
    EXPECT_EQ(png->date(), static_cast<double>(kDay + 10));
    EXPECT_EQ(png->defaultRepresentation()->orientation(), Platform::Image::Up);
    const auto clip = lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "clip.mp4")).asset;
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->type(), Platform::kALAssetTypeVideo);
    EXPECT_EQ(clip->defaultRepresentation()->UTI(), "video/mp4");

    const std::string whole = testing_support::readFile(root + "/photo.jpg");
    // A read that asks for 100 bytes too many gives the whole file, and one that starts beyond the
    // end gives nothing. Neither is an error, as bytesOf checks.
    EXPECT_EQ(bytesOf(*photo, 0, whole.size() + 100), whole);
    EXPECT_EQ(bytesOf(*photo, 100, 50), whole.substr(100, 50));
    EXPECT_EQ(bytesOf(*photo, whole.size() + 5, 10), "");
}

// One library object is used throughout, and it is asked before and after each change. An answer
// kept from the first listing would therefore fail the later checks.
TEST_F(FolderPhotoLibraryTest, FilesOtherProgramsAddOrRemoveAreSeen) {
    auto lib = library();
    ASSERT_EQ(lib->groups(Platform::kALAssetsGroupAll).groups[0]->assets().size(), 3u);
    const std::string added = FolderPhotoLibrary::assetURL(kKey, "Holiday/new.png");
    EXPECT_FALSE(lib->lookUp(added).asset);
    ASSERT_TRUE(PhotoLibraryFixtures::writeFile(root + "/Holiday/new.png",
                                                PhotoLibraryFixtures::png(4, 4)));
    EXPECT_TRUE(lib->lookUp(added).asset);
    fs::remove(root + "/drawing.png");
    EXPECT_FALSE(lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "drawing.png")).asset);
    // An empty subfolder is an album too, and comes after Holiday.
    fs::create_directory(root + "/Later");
    const auto groups = lib->groups(Platform::kALAssetsGroupAll).groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(names(*groups[0]), (std::vector<std::string>{"clip.mp4", "photo.jpg"}));
    EXPECT_EQ(groups[1]->assets().size(), 2u);
    EXPECT_EQ(groups[2]->name(), "Later");
}

// The callbacks capture locals by reference, so the test must block on each future before those
// locals go out of scope. Blocking this thread also means that an answer which needed it to run
// would never come.
TEST_F(FolderPhotoLibraryTest, AnswersArriveLaterOnAnotherThread) {
    auto lib = library();
    std::promise<std::pair<std::thread::id, std::string>> answered;
    lib->assetForURL(
        FolderPhotoLibrary::assetURL(kKey, "photo.jpg"),
        [&](std::shared_ptr<PhotoLibraryAsset> asset, auto error) {
            EXPECT_FALSE(error);
            answered.set_value({std::this_thread::get_id(), asset ? asset->url() : ""});
        });
    const auto [thread, url] = answered.get_future().get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(url, FolderPhotoLibrary::assetURL(kKey, "photo.jpg"));

    std::promise<Platform::PhotoLibraryAssetData> data;
    lib->assetDataForURL(FolderPhotoLibrary::assetURL(kKey, "drawing.png"), [&](auto found, auto) {
        // A failed lookup becomes empty data, so the comparisons below fail rather than the test
        // reading a missing value.
        data.set_value(found.value_or(Platform::PhotoLibraryAssetData{}));
    });
    const auto got = data.get_future().get();
    EXPECT_EQ(got.mimeType, "image/png");
    EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()),
              testing_support::readFile(root + "/drawing.png"));
}

// A folder that does not exist counts as authorized and lists one empty saved photos album, with
// no error. The first save creates the folder, and the URL it returns can be looked up at once
// through the same object.
TEST_F(FolderPhotoLibraryTest, AMissingFolderIsAnEmptyLibraryTheFirstSaveMakes) {
    auto lib = library(kKey, folder.path() + "/NotYet");
    EXPECT_EQ(lib->authorizationStatus(), Platform::PhotoLibrary::Authorized);
    const auto empty = lib->groups(Platform::kALAssetsGroupAll);
    ASSERT_FALSE(empty.error);
    ASSERT_EQ(empty.groups.size(), 1u);
    EXPECT_TRUE(empty.groups[0]->assets().empty());
    const auto saved = lib->save(PhotoLibraryFixtures::png(4, 4), "png");
    ASSERT_TRUE(saved.assetURL) << (saved.error ? saved.error->localizedDescription() : "");
    EXPECT_TRUE(lib->lookUp(*saved.assetURL).asset);
}

TEST_F(FolderPhotoLibraryTest, SavingNeverReplacesAndLeavesNoTemporaryFile) {
    auto lib = library();
    const QRLData jpeg = PhotoLibraryFixtures::jpeg(20, 10);
    std::vector<std::string> urls;
    for (int i = 0; i < 3; ++i) {
        // A promise can be set only once, so each save needs its own. Waiting for it before the
        // next save makes the three run one after another.
        std::promise<std::optional<std::string>> done;
        lib->writeImageDataToSavedPhotosAlbum(
            jpeg,
            QRLValue{{"{TIFF}", {{"Make", "Quorvel"}}},
                     {"{GPS}", {{"Latitude", 52.5}, {"LatitudeRef", "N"}}}},
            [&](auto url, auto error) {
                EXPECT_FALSE(error);
                done.set_value(url);
            });
        const auto url = done.get_future().get();
        ASSERT_TRUE(url);
        urls.push_back(*url);
    }
    // Within one second all three share a stamp, or two do; either way every URL is its own
    // file and no file was replaced.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename();
        // A file left over from writing would have this prefix. Only the prefix is checked,
        // because the fixture's own hidden picture is still in the folder.
        EXPECT_FALSE(name.starts_with(".quorvel")) << name;
        if (name.starts_with("IMG_")) files.insert(name);
    }
    EXPECT_EQ(files.size(), 3u);
    // A save that finds its name taken adds a counter, so the second file with one stamp ends in
    // _2.jpg.
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const std::string& n) { return n.ends_with("_2.jpg"); }));
    for (const auto& url : urls) {
        const auto asset = lib->lookUp(url).asset;
        ASSERT_TRUE(asset) << url;
        QRLData bytes(asset->defaultRepresentation()->size());
        std::optional<Platform::PlatformError> error;
        asset->defaultRepresentation()->getBytes(bytes.data(), 0, bytes.size(), error);
        const auto properties = Platform::ImageProperties::propertiesOfData(bytes);
        ASSERT_TRUE(properties);
        EXPECT_EQ((*properties)["{TIFF}"]["Make"], "Quorvel");
        // EXIF keeps coordinates as fractions of degrees, minutes and seconds, so the value read
        // back need not be bit for bit the one given.
        EXPECT_NEAR((*properties)["{GPS}"]["Latitude"].get<double>(), 52.5, 1e-6);
    }

    std::promise<std::optional<Platform::PlatformError>> refused;
    // Four bytes that are no image: the metadata cannot be written into them, so the save is
    // refused with an encoding error.
    lib->writeImageDataToSavedPhotosAlbum({'n', 'o', 'p', 'e'}, QRLValue::object(),
                                          [&](auto, auto error) { refused.set_value(error); });
    const auto error = refused.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Platform::kALAssetsLibraryWriteDataEncodingError);

    // A photo saved from an image records its orientation and the time it was saved.
    auto image = Platform::Image::imageWithData(PhotoLibraryFixtures::jpeg(30, 20));
    std::promise<std::optional<std::string>> photo;
    // The orientation is passed apart from the image, so reading Left back from the file shows
    // that the argument was stored.
    lib->writeImageToSavedPhotosAlbum(*image, Platform::Image::Left,
                                      [&](auto url, auto) { photo.set_value(url); });
    const auto photoURL = photo.get_future().get();
    ASSERT_TRUE(photoURL);
    const auto asset = lib->lookUp(*photoURL).asset;
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->defaultRepresentation()->orientation(), Platform::Image::Left);
    // The image was encoded without a date, so the saver supplies one. Five seconds allow for
    // whole-second stamps and a slow run.
    EXPECT_NEAR(*asset->date(), static_cast<double>(std::time(nullptr)), 5);
}

TEST_F(FolderPhotoLibraryTest, ThumbnailsAreUprightCentreSquares) {
    auto lib = library();
    const auto pixel = [](const Platform::Image& image, int x, int y) {
        return image.bitmap().pixelAt(x, y);
    };
    const auto photo = lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "photo.jpg")).asset;
    const auto thumbnail = photo->thumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), (Platform::ImageSize{150, 150}));
    // Stored 200 × 100 with its top-left quarter red, shown turned a quarter clockwise: the red
    // quarter is at the top right of the upright picture, and of its centre square.
    const auto isRed = [](std::uint32_t p) { return ((p >> 16) & 0xFF) > 180 && (p & 0xFF) < 90; };
    const auto isBlue = [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 90 && (p & 0xFF) > 150; };
    // Upright the picture is 100 × 200, and its centre square covers rows 50 to 150, enlarged by
    // 1.5. Red fills columns 50 to 100 and rows 0 to 100, which becomes x from 75 to 150 and y
    // from 0 to 75 in the thumbnail. So (140, 10) is red, while (10, 10) and (140, 140) are blue.
    EXPECT_TRUE(isRed(pixel(*thumbnail, 140, 10))) << std::hex << pixel(*thumbnail, 140, 10);
    EXPECT_TRUE(isBlue(pixel(*thumbnail, 10, 10))) << std::hex << pixel(*thumbnail, 10, 10);
    EXPECT_TRUE(isBlue(pixel(*thumbnail, 140, 140))) << std::hex << pixel(*thumbnail, 140, 140);

    // The clip's first frame is mid grey; the placeholder is not.
    const auto clip = lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "clip.mp4")).asset;
    const auto frame = clip->thumbnail();
    ASSERT_TRUE(frame);
    // Blue, green and red in turn: a grey has all three near the same value, and the margin covers
    // the conversion from video colours.
    for (const int shift : {0, 8, 16}) {
        const int channel = (pixel(*frame, 75, 75) >> shift) & 0xFF;
        EXPECT_NEAR(channel, 130, 15) << std::hex << pixel(*frame, 75, 75);
    }
    EXPECT_NE(pixel(Platform::PhotoLibraryThumbnails::placeholder(false), 75, 75),
              pixel(*frame, 75, 75));

    // One loader for every grid: a cell given another asset does not get the first one's.
    Platform::PhotoLibraryThumbnailLoader loader(2);
    std::promise<std::string> delivered;
    // Atomic because the callbacks run on another thread while this one is blocked on the future.
    std::atomic<int> deliveries = 0;
    const auto roll = lib->groups(Platform::kALAssetsGroupSavedPhotos).groups[0];
    loader.requestThumbnail(7, roll->assets()[0], [&](const Platform::Image&) { ++deliveries; });
    loader.requestThumbnail(7, roll->assets()[2], [&](const Platform::Image&) {
        ++deliveries;
        delivered.set_value("photo");
    });
    EXPECT_EQ(delivered.get_future().get(), "photo");
    // Without this wait a late delivery for the replaced request could arrive after the count was
    // read, and the check would pass wrongly.
    Platform::GlobalQueue::shared().waitIdle();
    EXPECT_EQ(deliveries.load(), 1);
    EXPECT_EQ(loader.cachedCount(), 2u);  // the stale one was still made, and kept
    // A cached thumbnail comes at once; the cache stays within its bound.
    bool atOnce = false;
    // The callback runs before requestThumbnail returns, so a plain bool is enough here.
    loader.requestThumbnail(8, roll->assets()[0], [&](const Platform::Image&) { atOnce = true; });
    EXPECT_TRUE(atOnce);
    std::promise<void> third;
    loader.requestThumbnail(9, roll->assets()[1],
                            [&](const Platform::Image&) { third.set_value(); });
    third.get_future().get();
    Platform::GlobalQueue::shared().waitIdle();
    // Three different thumbnails have now been made, so one had to be dropped to stay at two.
    EXPECT_EQ(loader.cachedCount(), 2u);
    // The poster is the newest asset, the photo, so its image must match the thumbnail made above.
    EXPECT_EQ(roll->posterImage().bitmap().pixelAt(140, 10), thumbnail->bitmap().pixelAt(140, 10));
}

// Mode bits do not stop the superuser, so a refused folder is tested as nobody.
TEST_F(FolderPhotoLibraryTest, RefusedFoldersGiveAccessErrors) {
    // When a rerun is needed, this process only checks that the other run ended with 0 and
    // returns; the steps below then take place in that run.
    if (testing_support::shouldRerunAsNobody()) {
        EXPECT_EQ(testing_support::rerunAsNobody(), 0);
        return;
    }
    auto lib = library();
    const std::string photo = FolderPhotoLibrary::assetURL(kKey, "photo.jpg");
    const std::string beach = FolderPhotoLibrary::assetURL(kKey, "Holiday/beach.jpg");
    ASSERT_TRUE(lib->lookUp(photo).asset);

    // A refused file: its lookup fails; the others still work.
    ::chmod((root + "/photo.jpg").c_str(), 0);
    // The folder itself can still be listed, so the file is found by its name but cannot be
    // opened. That is reported as an error and not as a miss.
    auto result = lib->lookUp(photo);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain(), "ALAssetsLibraryErrorDomain");
    EXPECT_EQ(result.error->code(), -3311);
    EXPECT_NE(result.error->localizedDescription().find(root), std::string::npos);
    EXPECT_EQ(result.error->localizedRecoverySuggestion(),
              "Make the folder readable, or choose another with --photo-library.");
    EXPECT_TRUE(lib->lookUp(FolderPhotoLibrary::assetURL(kKey, "drawing.png")).asset);

    // A refused album: a miss is an error, since the asset may be in there.
    ::chmod((root + "/Holiday").c_str(), 0);
    // A new library object, so nothing learned while the album was readable can answer for it.
    result = library()->lookUp(beach);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->localizedDescription().find(root + "/Holiday"), std::string::npos);

    // A refused root: everything is an error, and the status says so.
    ::chmod(root.c_str(), 0);
    auto refused = library();
    EXPECT_EQ(refused->authorizationStatus(), Platform::PhotoLibrary::Denied);
    // With no permission on the root, nothing below it can be reached, not even files whose own
    // mode is unchanged.
    EXPECT_TRUE(refused->lookUp(FolderPhotoLibrary::assetURL(kKey, "drawing.png")).error);
    EXPECT_TRUE(refused->groups(Platform::kALAssetsGroupAll).error);
    // Readable again: the same library answers again.
    ::chmod(root.c_str(), 0755);
    ::chmod((root + "/Holiday").c_str(), 0755);
    // photo.jpg still has mode 0 here, so this also shows that one refused file does not spoil a
    // lookup in another album.
    EXPECT_TRUE(refused->lookUp(beach).asset);
    // The same object said Denied before, so the status is worked out again on each call and not
    // fixed at construction.
    EXPECT_EQ(refused->authorizationStatus(), Platform::PhotoLibrary::Authorized);
}

// The parent folder does not exist at first, so the call has to make it as well as the key file.
// The mask 0777 removes the file type bits and leaves the permissions, which must let only the
// owner read and write. The second call must return the stored sixteen bytes, because a new key
// would change every asset's identifier.
TEST(FolderPhotoLibraryKey, IsMadeOnceAndKeptPrivate) {
    Platform::Testing::TemporaryDirectory home;
    const std::string path = home.path() + "/quorvel/photo-library.key";
    const auto first = FolderPhotoLibrary::loadOrCreateKey(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 16);
    EXPECT_EQ(FolderPhotoLibrary::loadOrCreateKey(path), first);
    // Two starting at once agree on one key.
    fs::remove(path);
    // The file was removed, so both threads may find it missing and try to create it. Whichever
    // loses must take the winner's key, or one caller would go on with identifiers that no later
    // run could reproduce. The join comes before the comparison because the other thread writes a.
    FolderPhotoLibrary::Key a{}, b{};
    std::thread other([&] { a = FolderPhotoLibrary::loadOrCreateKey(path); });
    b = FolderPhotoLibrary::loadOrCreateKey(path);
    other.join();
    EXPECT_EQ(a, b);
    // A damaged key gives a key for this run and says so; the file is left as it is.
    testing_support::writeFile(path, "short");
    // Starts after the damaged file is in place, so it catches only what the next call logs. Five
    // bytes cannot be a sixteen-byte key, and exactly one message is expected.
    Platform::Testing::LogCapture log;
    FolderPhotoLibrary::loadOrCreateKey(path);
    EXPECT_EQ(log.countContaining("cannot be used"), 1u);
    EXPECT_EQ(testing_support::readFile(path), "short");
}

}  // namespace
