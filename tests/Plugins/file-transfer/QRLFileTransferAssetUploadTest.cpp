// An upload whose source is a photo-library asset: the read completes on the library's thread and
// the upload goes on from there, sending the asset byte for byte.
#include <gtest/gtest.h>

#include "FileTransferTestFixture.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Net/RawHttpServer.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"

using namespace transfer_testing;
using net_testing::RawHttpServer;

namespace {

class QRLFileTransferAssetUploadTest : public FileTransferTest {};

TEST_F(QRLFileTransferAssetUploadTest, AnAssetIsUploadedByteForByte) {
    Platform::Testing::TemporaryDirectory pictures;
    const Platform::FolderPhotoLibrary::Key key{9, 8, 7};
    const QRLData photo = Platform::Testing::PhotoLibraryFixtures::jpeg(64, 48, 6);
    // Written before the library is opened on the folder. The folder object is declared earlier
    // than the library, so it is also removed later.
    ASSERT_TRUE(
        Platform::Testing::PhotoLibraryFixtures::writeFile(pictures.path() + "/p.jpg", photo));
    // Puts the folder library in the service slot for this scope.
    Platform::ScopedService<Platform::PhotoLibrary> library(
        Platform::PhotoLibrary::slot(),
        std::make_shared<Platform::FolderPhotoLibrary>(pictures.path(), key));

    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Response{200, {}, "ok"};
    });
    const std::string source = Platform::FolderPhotoLibrary::assetURL(key, "p.jpg");
    // The tenth argument, "upload-asset", is the transfer's own id; it is separate from the
    // callback id "up-asset" under which the answer is awaited.
    run("upload", "up-asset",
        QRLValue::array({source, server.url("/up"), "file", "p.jpg", "image/jpeg", nullptr, false,
                         false, nullptr, "upload-asset", nullptr}));
    const auto result = finalResult("up-asset");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = server.requests().front().body;
    const std::string bytes(photo.begin(), photo.end());
    // The blank line ends the part's headers, so the asset must begin right after it. Sixteen
    // bytes are enough to find the place; the full comparison follows.
    const auto at = body.find("\r\n\r\n" + bytes.substr(0, 16));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(body.substr(at + 4, bytes.size()), bytes);
    // A line break and two hyphens open the next boundary, so nothing was added after the asset's
    // last byte.
    EXPECT_EQ(body.substr(at + 4 + bytes.size(), 4), "\r\n--");
    EXPECT_TRUE(tableEmpties());
}

}  // namespace
