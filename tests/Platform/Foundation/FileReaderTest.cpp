// Reading regular files by range and whole, and refusing what has no end.
#include "Platform/Foundation/FileReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Platform/Testing/TemporarySandbox.h"

namespace {

using Platform::FileReader;

// Reads pass through one open reader, each into a buffer of exactly the length asked for, and only
// the count returned says how much of it is valid. Running into the end of the file gives a short
// or empty read, not an error.
TEST(FileReaderTest, ReadsRangesAndTheWholeFile) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/f.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->size(), 10u);

    // {7, 10} has 10 - 7 = 3 bytes left, so it yields "789". In the last case the offset is 2^64 -
    // 2, and adding 4 wraps round to 2, so a bounds check on offset + length would wrongly pass.
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::string expected;
    } cases[] = {
        {0, 4, "0123"}, {7, 10, "789"}, {10, 4, ""}, {99, 4, ""}, {~0ull - 1, 4, ""},
    };
    for (const auto& c : cases) {
        std::string buffer(c.length, '\0');
        std::optional<Platform::PlatformError> error;
        const std::size_t got = reader->readAt(
            c.offset, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()),
            &error);
        EXPECT_EQ(buffer.substr(0, got), c.expected) << c.offset;
        EXPECT_FALSE(error) << c.offset;
    }
    const auto all = reader->readAll();
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all->begin(), all->end()), "0123456789");
}

TEST(FileReaderTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
    Platform::Testing::TemporaryDirectory dir;
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
    // Nothing writes to the pipe, so a plain blocking open for reading would hang the test rather
    // than fail it.
    const struct {
        std::string path;
        long code;
    } cases[] = {
        {dir.path() + "/missing", Platform::kFileReadNoSuchFileError},
        {dir.path(), Platform::kFileReadUnknownError},
        {dir.path() + "/pipe", Platform::kFileReadUnknownError},  // an open would block here
    };
    for (const auto& c : cases) {
        std::optional<Platform::PlatformError> error;
        EXPECT_FALSE(FileReader::open(c.path, &error)) << c.path;
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->code(), c.code) << c.path;
    }
}

}  // namespace
