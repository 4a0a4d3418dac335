// The photo-library file system over a real folder library (and, where only the calls matter,
// the scripted double): entries, reads, metadata, copies out, refusals and refused folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <future>

#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"
#include "Plugins/quorvel-plugin-file/QRLFilesystemURLProtocol.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "support/RunAsNobody.h"

namespace file_test {
namespace {

namespace fs = std::filesystem;
using Platform::FolderPhotoLibrary;
using Platform::Testing::PhotoLibraryFixtures;

// Shared by the library and the asset helper, so the URLs built in the tests name files the
// library can find.
constexpr FolderPhotoLibrary::Key kKey = {7, 7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// A fixed modification time makes the expected date predictable. It differs from the date stored
// inside the photo, so a test can tell which one was used.
constexpr std::time_t kModified = 1'600'000'000;

/// A scheme task that hands its one answer to a promise.
class PromisedSchemeTask : public Platform::URLSchemeTask {
  public:
    explicit PromisedSchemeTask(std::string url) : request_(std::move(url)) {}
    const Platform::URLRequest& request() const override { return request_; }
    void didFinishWithResponse(Platform::URLSchemeResponse response) override {
        // set_value throws if the promise already has a value, so a second answer to one task
        // would not go unnoticed.
        answer.set_value(std::move(response));
    }
    void didFailWithError(const Platform::PlatformError&) override {
        ADD_FAILURE() << "the protocol never fails a task";
    }
    std::promise<Platform::URLSchemeResponse> answer;

  private:
    Platform::URLRequest request_;
};

// Adds a folder of pictures and a library over it to the file plugin's fixture. Tests address an
// asset by its native URL or by its qrlfile form and compare answers with the files in the folder.
class QRLAssetLibraryFilesystemTest : public FilePluginFixture {
  protected:
    void SetUp() override {
        FilePluginFixture::SetUp();
        root = pictures.path();
        PhotoLibraryFixtures::writeFile(
            root + "/photo.jpg", PhotoLibraryFixtures::jpeg(300, 200, 6, "2020:01:02 03:04:05"),
            kModified);
        PhotoLibraryFixtures::writeFile(root + "/Album/drawing.png",
                                        PhotoLibraryFixtures::png(30, 20), kModified);
        // A sparse clip of 64 GiB with a few known bytes near its end.
        const int fd = ::open((root + "/huge.mp4").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extending by truncation sets the length without writing the content, and the unwritten
        // part reads as zeros.
        ASSERT_EQ(::ftruncate(fd, kHuge), 0);
        // The four letters start 104 bytes before the end, so 100 zero bytes follow them.
        ASSERT_EQ(::pwrite(fd, "tail", 4, kHuge - 104), 4);
        ::close(fd);
        library = std::make_shared<FolderPhotoLibrary>(root, kKey);
        installed.emplace(Platform::PhotoLibrary::slot(), library);
    }

    std::string asset(const std::string& relative) const {
        return FolderPhotoLibrary::assetURL(kKey, relative);
    }
    static std::string qrlfile(const std::string& assetURL) {
        return "qrlfile://localhost/assets-library" +
               assetURL.substr(std::string("assets-library:/").size());
    }
    static std::string bytes(const RecordedResult& r) {
        // Returns a marker for an answer without data, so that an error code cannot pass for an
        // empty read.
        if (!r.message || !r.message->is_object() || !r.message->contains("data"))
            return "<not bytes>";
        const auto b = qrl_dataFromBase64String((*r.message)["data"].get<std::string>());
        return std::string(b.begin(), b.end());
    }

    // 64 * 2^30 is 68,719,476,736, which does not fit in 32 bits, so the shift has to be done in
    // off_t.
    static constexpr off_t kHuge = off_t{64} << 30;
    Platform::Testing::TemporaryDirectory pictures;
    std::string root;
    std::shared_ptr<FolderPhotoLibrary> library;
    // Declared last and so released first, which takes the library out of the slot before its
    // folder goes away.
    std::optional<Platform::ScopedService<Platform::PhotoLibrary>> installed;
};

TEST_F(QRLAssetLibraryFilesystemTest, ReadsCoverTheAskedRangeOfAnAsset) {
    const std::string photo = readFile(root + "/photo.jpg");
    // The end is exclusive and -1 means up to the end of the asset, so 100 to 150 gives 50 bytes.
    // A start past the end is a successful empty read, and an end past it is cut to what exists.
    // For -20 to 10 the length is still end minus start, 30 bytes, although reading begins at 0.
    const struct {
        std::int64_t start;
        std::int64_t end;
        std::string expected;
    } cases[] = {
        {0, -1, photo},
        {100, -1, photo.substr(100)},
        {100, 150, photo.substr(100, 50)},
        {static_cast<std::int64_t>(photo.size()) + 10, -1, ""},
        {static_cast<std::int64_t>(photo.size()) - 5, std::int64_t{1} << 40,
         photo.substr(photo.size() - 5)},
        {-20, 10, photo.substr(0, 30)},  // a negative start reads from the beginning
    };
    // Both spellings of the address must give the same bytes.
    for (const std::string& url : {asset("photo.jpg"), qrlfile(asset("photo.jpg"))}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(url + " " + std::to_string(c.start) + " " + std::to_string(c.end));
            const auto r = call("readAsArrayBuffer", {url, c.start, c.end});
            ASSERT_EQ(r.status, kOK);
            EXPECT_EQ(bytes(r), c.expected);
        }
    }
    // Fifty bytes out of a 64 GiB clip: only those are read, or allocated.
    const auto start = static_cast<std::int64_t>(kHuge) - 104;
    // The range begins at the known letters: 4 bytes of text and then 46 zeros from the unwritten
    // part make the 50 asked for. The offsets lie beyond 32 bits.
    const auto r = call("readAsArrayBuffer", {asset("huge.mp4"), start, start + 50});
    ASSERT_EQ(r.status, kOK);
    EXPECT_EQ(bytes(r), std::string("tail") + std::string(46, '\0'));
    // The first four bytes of a PNG are 0x89 and the letters PNG, which encode to iVBORw== in
    // Base64.
    const auto data = call("readAsDataURL", {asset("Album/drawing.png"), 0, 4});
    EXPECT_EQ(*data.message, "data:image/png;base64,iVBORw==");
}

TEST_F(QRLAssetLibraryFilesystemTest, MetadataComesFromTheLibrary) {
    auto r = call("getFileMetadata", {asset("photo.jpg")});
    ASSERT_EQ(r.status, kOK);
    std::tm taken{};
    // tm counts years from 1900 and months from 0, so 120 and 0 mean January 2020. The photo's
    // date carries no time zone and is taken as local time; -1 lets mktime work out daylight
    // saving.
    taken.tm_year = 120, taken.tm_mon = 0, taken.tm_mday = 2, taken.tm_hour = 3, taken.tm_min = 4,
    taken.tm_sec = 5, taken.tm_isdst = -1;
    // The whole object is compared, so an extra key would fail as well. The path uses the
    // upper-case extension of the asset URL, while the name keeps the file's own spelling. mktime
    // gives seconds and the answer is in milliseconds.
    EXPECT_EQ(*r.message,
              (QRLValue{{"size", fs::file_size(root + "/photo.jpg")},
                        {"fullPath",
                         "/asset/asset.JPG?id=" +
                             FolderPhotoLibrary::parseAssetURL(asset("photo.jpg"))->identifier +
                             "&ext=JPG"},
                        {"name", "photo.jpg"},
                        {"type", "image/jpeg"},
                        {"lastModifiedDate", std::mktime(&taken) * 1000.0}}));

    r = call("getFileMetadata", {qrlfile(asset("huge.mp4"))});
    ASSERT_EQ(r.status, kOK);
    // Read as a 64-bit number, since the size would not survive a 32-bit one.
    EXPECT_EQ((*r.message)["size"].get<std::uint64_t>(), static_cast<std::uint64_t>(kHuge));
    EXPECT_EQ((*r.message)["type"], "video/mp4");
    r = call("getFileMetadata", {asset("Album/drawing.png")});
    EXPECT_EQ((*r.message)["lastModifiedDate"], kModified * 1000.0);  // no EXIF date: the file's

    // One URL is well formed but belongs to a file that was not created, the other has a made-up
    // id. Metadata and reads answer code 1 for both.
    for (const std::string& missing :
         {asset("gone.jpg"), std::string("assets-library://asset/asset.JPG?id=X&ext=JPG")}) {
        EXPECT_EQ(text(call("getFileMetadata", {missing})), "1");
        EXPECT_EQ(text(call("readAsArrayBuffer", {missing, 0, -1})), "1");
    }
}

TEST_F(QRLAssetLibraryFilesystemTest, EntriesOfRealAssetsAreTheLandedOnes) {
    const std::string url = asset("photo.jpg");
    // The query holds the id that tells one asset from another, as the path part is the same for
    // assets with the same extension. It therefore stays in both the name and the full path of the
    // entry.
    const std::string query = url.substr(url.find('?'));
    const auto r = call("resolveLocalFileSystemURI", {url});
    ASSERT_EQ(r.status, kOK);
    EXPECT_EQ(*r.message, (QRLValue{{"isFile", true},
                                    {"isDirectory", false},
                                    {"name", "asset.JPG" + query},
                                    {"fullPath", "/asset/asset.JPG" + query},
                                    {"filesystemName", "assets-library"},
                                    {"nativeURL", url}}));
    // The two forms are answered differently: the native URL gives just its last path component
    // without the query, the qrlfile form gives the full path with it.
    EXPECT_EQ(*call("_getLocalFilesystemPath", {url}).message, "/asset.JPG");
    EXPECT_EQ(*call("_getLocalFilesystemPath", {qrlfile(url)}).message, "/asset/asset.JPG" + query);
}

TEST_F(QRLAssetLibraryFilesystemTest, CopiesOutLeaveTheAssetInPlace) {
    const std::string before = readFile(root + "/photo.jpg");
    // A move out of the library succeeds but acts as a copy, so the source is compared again after
    // the loop.
    for (const char* action : {"copyTo", "moveTo"}) {
        SCOPED_TRACE(action);
        // Separate target names keep the second operation from meeting the first one's file.
        const std::string name = std::string(action) + ".jpg";
        const auto r = call(action, {asset("photo.jpg"), url("persistent", "/"), name});
        ASSERT_EQ(r.status, kOK) << text(r);
        EXPECT_EQ((*r.message)["fullPath"], "/" + name);
        EXPECT_EQ(readFile(docs() + "/" + name), before);
    }
    EXPECT_EQ(readFile(root + "/photo.jpg"), before);
}

// The refused operations answer without asking the library and change no file.
TEST_F(QRLAssetLibraryFilesystemTest, RefusalsNeverAskTheLibrary) {
    auto scripted = std::make_shared<Platform::Testing::ScriptedPhotoLibrary>();
    // Adding an asset returns its URL and does not count as a call, so the counter still stands at
    // 0 when the table starts.
    const std::string photo =
        scripted->addAsset("Camera Roll", {"a.jpg", PhotoLibraryFixtures::jpeg(8, 8)});
    Platform::ScopedService<Platform::PhotoLibrary> use(Platform::PhotoLibrary::slot(), scripted);
    // The refusals differ in form: some give a numeric code, some a quoted sentence with the
    // malformed-URL status, and setMetadata an error without a message. In the last row the
    // library is the destination, and copying into it is refused with 9, like removal.
    const struct {
        const char* action;
        QRLValue arguments;
        int status;
        std::string message;
    } cases[] = {
        {"getParent", {photo}, kIO_ERROR, "4"},
        {"remove", {photo}, kIO_ERROR, "9"},
        {"removeRecursively",
         {photo},
         kMALFORMED_URL,
         "\"removeRecursively not supported for assets-library URLs.\""},
        {"readEntries",
         {photo},
         kMALFORMED_URL,
         "\"readEntries not supported for assets-library URLs.\""},
        {"getFile",
         {photo, "x"},
         kMALFORMED_URL,
         "\"getFile not supported for assets-library URLs.\""},
        {"write", {photo, "x", 0}, kIO_ERROR, "6"},
        {"truncate", {photo, 0}, kIO_ERROR, "6"},
        {"setMetadata", {photo, {{"com.apple.MobileBackup", 1}}}, kERROR, "none"},
        {"copyTo", {url("persistent", "/"), "assets-library://asset/", "x"}, kIO_ERROR, "9"},
    };
    writeFile(docs() + "/a.txt", "A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const auto r = call(c.action, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text(r), c.message);
    }
    // Checked before the read below, which does reach the library and brings the count to 1.
    EXPECT_EQ(scripted->callCount(), 0u);
    EXPECT_EQ(readFile(docs() + "/a.txt"), "A");
    // The double serves reads like the folder does.
    EXPECT_EQ(bytes(call("readAsArrayBuffer", {photo, 0, 2})), "\xFF\xD8");
    // The two bytes FF D8 open a JPEG, and fetching them takes a single call to the library.
    EXPECT_EQ(scripted->callCount(), 1u);
}

TEST_F(QRLAssetLibraryFilesystemTest, WithoutALibraryEveryAssetIsMissing) {
    // The folder library is taken out before the slot is given null. Asset URLs can still be built
    // afterwards, as they need the key and not the library.
    installed.reset();
    Platform::ScopedService<Platform::PhotoLibrary> none(Platform::PhotoLibrary::slot(), nullptr);
    EXPECT_EQ(text(call("readAsArrayBuffer", {asset("photo.jpg"), 0, -1})), "1");
    EXPECT_EQ(text(call("getFileMetadata", {asset("photo.jpg")})), "1");
    // Resolving still succeeds because the entry is formed from the URL alone. A resolved entry is
    // therefore no proof that the asset exists.
    EXPECT_EQ(call("resolveLocalFileSystemURI", {asset("photo.jpg")}).status, kOK);
}

TEST_F(QRLAssetLibraryFilesystemTest, ARefusedFolderIsASecurityError) {
    // Root is not held back by permission bits, so removing them would refuse nothing. In that
    // case the test runs again as an unprivileged user, and this process checks just the exit
    // status.
    if (testing_support::shouldRerunAsNobody()) {
        EXPECT_EQ(testing_support::rerunAsNobody(), 0);
        return;
    }
    const std::string photo = asset("photo.jpg");
    file();
    const auto load = [](const std::string& url) {
        QRLFilesystemURLProtocol protocol;
        auto task = std::make_shared<PromisedSchemeTask>(url);
        protocol.startURLSchemeTask(task);
        // get blocks until the answer is set, so the protocol object is kept alive until then,
        // even if the answer comes from another thread.
        return task->answer.get_future().get();
    };
    // The same URL loads while the folder is readable, which ties the later 404 to the change of
    // permissions.
    ASSERT_EQ(load(qrlfile(photo)).statusCode(), 200);
    ::chmod(root.c_str(), 0);
    auto r = call("readAsArrayBuffer", {photo, 0, -1});
    EXPECT_EQ(r.status, kIO_ERROR);
    EXPECT_EQ(text(r), "2");
    // Counted right after the first refused read, before the later calls can add messages of their
    // own.
    EXPECT_EQ(log.countContaining("Error: Error Domain=ALAssetsLibraryErrorDomain Code=-3311"), 1u);
    r = call("getFileMetadata", {photo});
    EXPECT_EQ(r.status, kIO_ERROR);
    // Unlike the read, which answers with code 2, metadata answers with a text that names the
    // folder. The check on the type comes first because get would throw on a number.
    ASSERT_TRUE(r.message && r.message->is_string());
    EXPECT_NE(r.message->get<std::string>().find(root), std::string::npos) << text(r);
    r = call("copyTo", {photo, url("persistent", "/"), "x.jpg"});
    EXPECT_EQ(text(r), "2");
    // A refused copy must not leave an empty or partial target behind.
    EXPECT_FALSE(exists(docs() + "/x.jpg"));
    // A page's load of the asset: not found, and nothing said but that it is not to be cached.
    const auto response = load(qrlfile(photo));
    EXPECT_EQ(response.statusCode(), 404);
    // Comparing the complete header list shows that no Content-Type or other detail goes out with
    // the refusal.
    EXPECT_EQ(response.headers(),
              (Platform::URLSchemeResponse::HeaderFields{{"Cache-Control", "no-cache"}}));
    // The folder's permissions are restored after this check, since its contents cannot be listed
    // or deleted by an ordinary user while the mode is 0.
    EXPECT_TRUE(response.body().empty());
    ::chmod(root.c_str(), 0755);
}

}  // namespace
}  // namespace file_test
