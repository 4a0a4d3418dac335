// Pictures by name from the main bundle and from a bundle inside it.
#include "Platform/UI/NamedImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

using Platform::NamedImages;

// Each test gets an empty temporary folder as its main bundle and writes the pictures it needs
// into it.
class NamedImagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle_.path()));
    }
    void TearDown() override {
        // `bundle_` and its folder outlive this call only briefly, so the main bundle must stop
        // pointing there first.
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(""));
    }

    /// A PNG of `width` × `height` at `relative`.
    void writePng(const std::string& relative, int width, int height) const {
        // A failed ASSERT leaves this helper only. The calling test runs on and fails later, when
        // the picture is not found.
        auto bitmap = Platform::ImageBitmap::allocate(width, height);
        ASSERT_TRUE(bitmap);
        std::fill(bitmap->data(), bitmap->data() + width * height, 0xFF3366CCu);
        const auto png = Platform::Image::imageWithBitmap(std::move(*bitmap))->pngRepresentation();
        ASSERT_TRUE(png);
        const auto path = std::filesystem::path(bundle_.path()) / relative;
        // An output stream does not create missing folders, and some pictures go into a nested
        // bundle.
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before any lookup.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<long>(png->size()));
    }

    Platform::Testing::TemporaryDirectory bundle_;
};

TEST_F(NamedImagesTest, NamesFindPicturesInTheBundleAndInBundlesInsideIt) {
    writePng("Overlay.png", 75, 75);
    writePng("QRLCapture.bundle/microphone.png", 320, 200);
    writePng("QRLCapture.bundle/record_button@2x.png", 60, 60);
    std::ofstream(bundle_.path() + "/broken.png") << "not a picture";

    struct Case {
        const char* name;
        std::optional<Platform::ImageSize> size;
    };
    // The extension may be left out, and a plain name also finds an `@2x` file, whose size is its
    // full 60 × 60 pixels. The `..` path would lead to an existing picture and is still refused.
    const std::vector<Case> cases = {
        {"Overlay.png", Platform::ImageSize{75, 75}},
        {"Overlay", Platform::ImageSize{75, 75}},
        {"QRLCapture.bundle/microphone", Platform::ImageSize{320, 200}},
        {"QRLCapture.bundle/record_button", Platform::ImageSize{60, 60}},
        {"QRLCapture.bundle/stop_button", std::nullopt},
        {"broken.png", std::nullopt},
        {"", std::nullopt},
        {"QRLCapture.bundle/../Overlay.png", std::nullopt},
        {"QRLCapture.bundle", std::nullopt},  // a folder is no picture
    };
    for (const auto& c : cases) {
        const auto image = NamedImages::imageNamed(c.name);
        // Stops at a mismatch, so `*c.size` below is read only when a size is expected.
        ASSERT_EQ(image.has_value(), c.size.has_value()) << c.name;
        if (image) {
            EXPECT_EQ(image->size(), *c.size) << c.name;
        }
    }
    // The picture exists in the main bundle, so a miss shows that an explicit bundle has no
    // fallback to it.
    EXPECT_FALSE(NamedImages::imageNamed("Overlay", Platform::Bundle("")));
}

}  // namespace
