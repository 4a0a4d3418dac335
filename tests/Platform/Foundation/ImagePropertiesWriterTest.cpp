// Writing image properties into a JPEG's EXIF data: GPS positions as degrees, minutes and
// seconds, entries not named kept, the picture itself untouched, damaged input refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"

namespace {

using Platform::ImageProperties;
using Platform::Testing::PhotoLibraryFixtures;

// The bytes from the start-of-scan marker on: the compressed picture.
QRLData scanOf(const QRLData& jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return {};
        if (jpeg[i + 1] == 0xDA)
            return QRLData(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
        i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    }
    return {};
}

const QRLValue kLocation = {{"{TIFF}", {{"Make", "Quorvel"}}},
                            {"{Exif}", {{"DateTimeDigitized", "2024:01:02 10:20:30"}}},
                            {"{GPS}",
                             {{"Latitude", 33.8688},
                              {"LatitudeRef", "S"},
                              {"Longitude", 151.2093},
                              {"LongitudeRef", "E"},
                              {"Altitude", 12.5},
                              {"AltitudeRef", "0"},
                              {"TimeStamp", "10:20:30.500000"},
                              {"DateStamp", "2024:01:02"}}}};

TEST(ImagePropertiesWriter, AddsGPSAndKeepsWhatWasThere) {
    const QRLData original = PhotoLibraryFixtures::jpeg(40, 30, 6, "2021:06:05 14:30:00");
    const auto written = ImageProperties::jpegDataByAddingProperties(original, kLocation);
    ASSERT_TRUE(written);
    const auto properties = ImageProperties::propertiesOfData(*written);
    ASSERT_TRUE(properties);
    const QRLValue& gps = (*properties)["{GPS}"];
    // Degrees went in as degree-minute-second rationals and come back as degrees.
    EXPECT_NEAR(gps["Latitude"].get<double>(), 33.8688, 1e-6);
    EXPECT_NEAR(gps["Longitude"].get<double>(), 151.2093, 1e-6);
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_EQ(gps["LongitudeRef"], "E");
    EXPECT_DOUBLE_EQ(gps["Altitude"].get<double>(), 12.5);
    EXPECT_EQ(gps["AltitudeRef"], 0);
    EXPECT_EQ(gps["TimeStamp"], "10:20:30.500000");
    EXPECT_EQ(gps["DateStamp"], "2024:01:02");
    EXPECT_EQ((*properties)["{TIFF}"]["Make"], "Quorvel");
    // What the picture had stays: its orientation and its date.
    EXPECT_EQ((*properties)["Orientation"], 6);
    EXPECT_EQ((*properties)["{Exif}"]["DateTimeOriginal"], "2021:06:05 14:30:00");
    // The compressed picture is byte for byte the same, and still decodes, turned as before.
    EXPECT_EQ(scanOf(*written), scanOf(original));
    ASSERT_FALSE(scanOf(original).empty());
    const auto image = Platform::Image::imageWithData(*written);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), Platform::Image::Right);

    // Writing again replaces the named entries instead of adding more.
    const auto again = ImageProperties::jpegDataByAddingProperties(
        *written, QRLValue{{"{GPS}", {{"Latitude", 1.5}}}, {"Orientation", 1}});
    ASSERT_TRUE(again);
    const auto second = ImageProperties::propertiesOfData(*again);
    EXPECT_NEAR((*second)["{GPS}"]["Latitude"].get<double>(), 1.5, 1e-9);
    EXPECT_EQ((*second)["{GPS}"]["LatitudeRef"], "S");
    EXPECT_EQ((*second)["Orientation"], 1);
}

TEST(ImagePropertiesWriter, GivesAJpegWithoutExifItsFirstExifSegment) {
    const QRLData plain = PhotoLibraryFixtures::jpeg(16, 16);
    ASSERT_FALSE(ImageProperties::propertiesOfData(plain));
    const auto written = ImageProperties::jpegDataByAddingProperties(plain, kLocation);
    ASSERT_TRUE(written);
    const auto properties = ImageProperties::propertiesOfData(*written);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)["{TIFF}"]["Make"], "Quorvel");
    EXPECT_EQ(properties->at("{Exif}").value("DateTimeDigitized", ""), "2024:01:02 10:20:30");
    EXPECT_EQ(scanOf(*written), scanOf(plain));
    EXPECT_TRUE(Platform::Image::imageWithData(*written));
}

TEST(ImagePropertiesWriter, RefusesWhatIsNotAJpegItCanWalk) {
    const QRLData good = PhotoLibraryFixtures::jpeg(16, 16);
    QRLData truncatedSegment(good.begin(), good.begin() + 10);
    QRLData noScan = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9};
    QRLData badLength = good;
    badLength[4] = 0xFF;  // the first segment claims more than the file holds
    badLength[5] = 0xFF;
    const std::vector<std::pair<const char*, QRLData>> cases = {
        {"empty", {}},
        {"png", PhotoLibraryFixtures::png(4, 4)},
        {"truncated", truncatedSegment},
        {"no scan", noScan},
        {"bad length", badLength},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(ImageProperties::jpegDataByAddingProperties(bytes, kLocation)) << name;
}

}  // namespace

namespace {

// A time stamp no clock shows (a file can hold any rationals) is read as the numbers it holds.
TEST(ImagePropertiesWriter, ATimeStampOutOfRangeIsReadAsItsNumbers) {
    const auto written = ImageProperties::jpegDataByAddingProperties(
        PhotoLibraryFixtures::jpeg(8, 8),
        QRLValue{{"{GPS}", {{"TimeStamp", QRLValue::array({4294967295.0, 0, 1.5})}}}});
    ASSERT_TRUE(written);
    const auto properties = ImageProperties::propertiesOfData(*written);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->at("{GPS}").at("TimeStamp"), QRLValue::array({4294967295.0, 0.0, 1.5}));
}

}  // namespace
