/*
 * Runs the capture plugin's actions through a test harness, calls some of its methods directly,
 * and checks the status, JSON message, log lines and files that result. Small sound, picture and
 * movie files are written to the temporary folder first, and the plugin then reads them back by
 * path. Audio captures stay open across calls: captureAudio brings up a screen, taps drive it, and
 * the recorder stays taken until the screen is closed. Tests that expect a type or URL derived
 * from a path call withFilePlugin() before asking for it.
 */
#include "Plugins/media-capture/QRLCapture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <vector>

#include "Platform/Foundation/FileReader.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "support/FileContents.h"
#include "tests/Plugins/media-capture/QRLCaptureTestSupport.h"

namespace {

using capture_test::CaptureFixture;
using Status = QRLResultStatus;
using testing_support::readFile;
using testing_support::writeFile;

// One 32-bit value is written per pixel with the rows taken as adjacent, so a 30 by 20 image fills
// 600 entries. Callers pass different widths and heights, which lets a swapped pair show up in a
// test.
Platform::Image solidImage(int width, int height) {
    auto bitmap = Platform::ImageBitmap::allocate(width, height);
    for (int i = 0; i < width * height; ++i) bitmap->data()[i] = 0xff3366ccu;
    return *Platform::Image::imageWithBitmap(std::move(*bitmap));
}

/// A mono sound file of `seconds` at `rate` in `format`, written by libsndfile.
void writeSound(const std::string& path, double seconds, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper but not
    // the calling test, which goes on with the failure recorded.
    ASSERT_TRUE(file);
    // The sample count is seconds times rate with any fraction cut off: 1.5 s at 8000 gives 12000
    // samples. Zero seconds gives an empty vector, so the file is written without a single frame.
    std::vector<short> samples(static_cast<std::size_t>(seconds * rate), 1000);
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the file on disk, so it has to happen before the plugin opens the same
    // path.
    sf_close(file);
}

/// A 16-bit mono WAV of `seconds` at `rate`.
void writeWav(const std::string& path, double seconds, int rate) {
    writeSound(path, seconds, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

using CaptureTest = CaptureFixture;

// The first capture holds the recorder while its screen is up. The second is answered at once with
// code 1 and adds no screen, and the first is left undisturbed. Closing the first with tapDone
// lets a third capture open.
TEST_F(CaptureTest, ASecondRecorderIsRefusedUntilTheFirstCloses) {
    captureAudio("a1");
    captureAudio("a2");
    ASSERT_EQ(resultsFor("a2").size(), 1u);
    EXPECT_EQ(resultsFor("a2")[0].status, static_cast<int>(Status::ERROR));
    EXPECT_EQ(text(resultsFor("a2")[0]), R"({"code":1})");
    EXPECT_EQ(host->presenter->screens().size(), 1u);
    tapDone();
    captureAudio("a3");
    EXPECT_TRUE(screen());
    // No result means the capture is still pending, in contrast to the refused one, which was
    // answered immediately.
    EXPECT_TRUE(resultsFor("a3").empty());
}

TEST_F(CaptureTest, WithoutARecorderAudioIsNotSupported) {
    recording->setAvailable(false);
    captureAudio("a1");
    ASSERT_EQ(resultsFor("a1").size(), 1u);
    EXPECT_EQ(text(resultsFor("a1")[0]), R"({"code":20})");
    // A refused capture must not leave the plugin marked as in use, or later captures would be
    // turned away as well.
    EXPECT_FALSE(plugin->inUse());

    // Here the service itself is null, where above it was present but unavailable; both must give
    // code 20. The object is named so that the replacement lives to the end of the test.
    Platform::ScopedService<Platform::AudioRecording> none{Platform::AudioRecording::slot(),
                                                           nullptr};
    captureAudio("a2");
    EXPECT_EQ(text(resultsFor("a2").at(0)), R"({"code":20})");
}

// Only a positive, finite number (or true) of "duration" limits the recording; options that are
// not an object count as empty.
TEST_F(CaptureTest, DurationIsReadByTheNumberRules) {
    // An expected nullopt stands for a recording without a limit, which is kept distinct from a
    // limit of 0. The string "5" is not converted to a number, while true counts as 1.
    const std::pair<QRLValue, std::optional<double>> cases[] = {
        {{{"duration", 5}}, 5.0},
        {{{"duration", 2.5}}, 2.5},
        {{{"duration", true}}, 1.0},
        {{{"duration", 0}}, std::nullopt},
        {{{"duration", -3}}, std::nullopt},
        {{{"duration", "5"}}, std::nullopt},
        {{{"duration", nullptr}}, std::nullopt},
        {QRLValue::object(), std::nullopt},
        {QRLValue("duration"), std::nullopt},
        {QRLValue::array({5}), std::nullopt},
        {QRLValue(nullptr), std::nullopt},
    };
    int n = 0;
    for (const auto& [options, limit] : cases) {
        SCOPED_TRACE(options.dump());
        captureAudio("d" + std::to_string(++n), options);
        ASSERT_TRUE(screen());
        EXPECT_EQ(screen()->isTimed(), limit.has_value());
        // The limit is read after the first tap, once recording has begun. The second tap and
        // tapDone then end the capture; without them the next round would be refused because the
        // recorder is still taken.
        tapRecord();
        EXPECT_EQ(recorder().lastLimit(), limit);
        tapRecord();
        tapDone();
    }
}

TEST_F(CaptureTest, MediaRecordsTypeAndURL) {
    const std::string spaced = tmp() + "/my clip.mov";
    writeFile(spaced, "movie bytes");
    const std::string unknown = tmp() + "/clip.nosuchtype";
    writeFile(unknown, "x");

    // Without the file plugin: no URL and no "type" key.
    QRLValue bare = plugin->getMediaDictionaryFromPath(spaced, std::nullopt);
    EXPECT_EQ(bare["name"], "my clip.mov");
    EXPECT_EQ(bare["fullPath"], spaced);
    // The size is the file's byte count: "movie bytes" is 11 characters.
    EXPECT_EQ(bare["size"], 11u);
    EXPECT_FALSE(bare.contains("type"));
    EXPECT_FALSE(bare.contains("localURL"));

    withFilePlugin();
    QRLValue record = plugin->getMediaDictionaryFromPath(spaced, std::nullopt);
    EXPECT_EQ(record["type"], "video/quicktime");
    EXPECT_EQ(record["localURL"], "qrlfile://localhost/temporary/my clip.mov");
    // An extension without a known type yields a null type, whereas a type named by the caller is
    // used as given, even for the same file.
    EXPECT_TRUE(plugin->getMediaDictionaryFromPath(unknown, std::nullopt)["type"].is_null());
    EXPECT_EQ(plugin->getMediaDictionaryFromPath(unknown, "audio/wav")["type"], "audio/wav");
}

TEST_F(CaptureTest, FormatDataTypeComesFromTheCallerOrTheFilePlugin) {
    const std::string wav = tmp() + "/tone.wav";
    writeWav(wav, 1.5, 8000);

    // No file plugin: a named type needs none, a missing one is an internal error.
    auto named = harness.call("getFormatData", QRLValue::array({wav, "audio/wav"}));
    EXPECT_EQ(named.status, static_cast<int>(Status::OK));
    EXPECT_DOUBLE_EQ((*named.message)["duration"].get<double>(), 1.5);
    EXPECT_EQ((*named.message)["bitrate"], 0) << "linear PCM has no encoder rate";
    EXPECT_TRUE((*named.message)["codecs"].is_null());
    // An absent type, a null and a non-string such as 7 are all treated as no type given.
    for (const auto& args :
         {QRLValue::array({wav}), QRLValue::array({wav, nullptr}), QRLValue::array({wav, 7})}) {
        auto missing = harness.call("getFormatData", args);
        EXPECT_EQ(text(missing), R"({"code":0})") << args.dump();
    }

    withFilePlugin();
    // The same null type now succeeds because the file plugin derives it from ".wav". An extension
    // it cannot resolve, or a path that is not a string, gives code 2 instead of the code 0 seen
    // without the plugin.
    auto typed = harness.call("getFormatData", QRLValue::array({wav, nullptr}));
    EXPECT_EQ(typed.status, static_cast<int>(Status::OK));
    EXPECT_DOUBLE_EQ((*typed.message)["duration"].get<double>(), 1.5);
    auto unknown =
        harness.call("getFormatData", QRLValue::array({tmp() + "/file.nosuchtype", nullptr}));
    EXPECT_EQ(unknown.status, static_cast<int>(Status::ERROR));
    EXPECT_EQ(text(unknown), R"({"code":2})");
    auto noPath = harness.call("getFormatData", QRLValue::array({42}));
    EXPECT_EQ(text(noPath), R"({"code":2})");
}

// Compressed audio reports its encoder's bit rate; a compressed file without a single frame has
// none (reading the rate of one divides by its frame count inside libsndfile).
TEST_F(CaptureTest, FormatDataOfCompressedAudio) {
    const std::string clip = tmp() + "/clip.ogg";
    const std::string empty = tmp() + "/empty.ogg";
    writeSound(clip, 1.0, 8000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    writeSound(empty, 0, 8000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    auto full = harness.call("getFormatData", QRLValue::array({clip, "audio/ogg"}));
    ASSERT_EQ(full.status, static_cast<int>(Status::OK));
    // Vorbis is lossy with a variable rate, so the length gets a margin of 0.01 s and the bit rate
    // is merely required to be positive.
    EXPECT_NEAR((*full.message)["duration"].get<double>(), 1.0, 0.01);
    EXPECT_GT((*full.message)["bitrate"].get<double>(), 0);
    auto none = harness.call("getFormatData", QRLValue::array({empty, "audio/ogg"}));
    ASSERT_EQ(none.status, static_cast<int>(Status::OK));
    EXPECT_EQ((*none.message)["duration"], 0);
    EXPECT_EQ((*none.message)["bitrate"], 0);
}

TEST_F(CaptureTest, FormatDataOfImages) {
    const std::string jpeg = tmp() + "/a.jpg";
    const std::string png = tmp() + "/a.png";
    const std::string broken = tmp() + "/broken.jpg";
    writeFile(jpeg, std::string(reinterpret_cast<const char*>(
                                    solidImage(30, 20).jpegRepresentation(0.8)->data()),
                                solidImage(30, 20).jpegRepresentation(0.8)->size()));
    // The bytes are kept in a variable because begin() and end() must come from the same
    // container.
    auto pngBytes = *solidImage(7, 9).pngRepresentation();
    writeFile(png, std::string(pngBytes.begin(), pngBytes.end()));
    writeFile(broken, "not a picture");
    // A file that cannot be decoded and one that does not exist both answer OK with zero width and
    // height, not an error.
    const std::tuple<std::string, std::string, int, int> cases[] = {
        {jpeg, "image/jpeg", 30, 20},
        {png, "image/png", 7, 9},
        {broken, "image/jpeg", 0, 0},
        {tmp() + "/missing.jpg", "image/jpeg", 0, 0}};
    for (const auto& [path, type, width, height] : cases) {
        auto r = harness.call("getFormatData", QRLValue::array({path, type}));
        ASSERT_EQ(r.status, static_cast<int>(Status::OK)) << path;
        EXPECT_EQ((*r.message)["width"], width) << path;
        EXPECT_EQ((*r.message)["height"], height) << path;
        EXPECT_EQ((*r.message)["duration"], 0) << path;
    }
}

TEST_F(CaptureTest, MediaModesWithoutACamera) {
    // The modes come back as a script for the page and not as a result for the callback, so the
    // action is started without waiting for an answer. The script is compared as exact text,
    // including the order of its keys.
    harness.start("getMediaModes", "m1");
    EXPECT_EQ(harness.delegate().scripts(),
              (std::vector<std::string>{"navigator.device.capture.setSupportedModes("
                                        "{\"image\":null,\"video\":null,\"audio\":null});"}));
    EXPECT_TRUE(resultsFor("m1").empty());
}

TEST_F(CaptureTest, PhotoAndVideoWithoutACameraAreNotSupported) {
    auto image = harness.call("captureImage", QRLValue::array({nullptr}));
    EXPECT_EQ(text(image), R"({"code":20})");
    EXPECT_EQ(log.count("Capture.imageCapture: camera not available."), 1u);
    auto video = harness.call("captureVideo", QRLValue::array({{{"duration", 3}}}));
    EXPECT_EQ(text(video), R"({"code":20})");
    EXPECT_EQ(log.count("Capture.captureVideo: video mode not available."), 1u);
}

TEST_F(CaptureTest, PhotosTakeTheNextFreeNumber) {
    withFilePlugin();
    // With number 001 taken, the first photo becomes 002 and the next 003, and the earlier file
    // must keep its content.
    writeFile(tmp() + "/photo_001.jpg", "earlier");
    auto jpeg = plugin->processImage(solidImage(4, 3), std::nullopt, "c1");
    ASSERT_EQ(jpeg->status(), static_cast<int>(Status::OK));
    const QRLValue record = jpeg->message()->at(0);
    EXPECT_EQ(record["name"], "photo_002.jpg");
    EXPECT_EQ(record["type"], "image/jpeg") << "the file plugin's type for .jpg";
    EXPECT_EQ(readFile(tmp() + "/photo_001.jpg"), "earlier");
    EXPECT_EQ(Platform::Image::sizeOfData(
                  *Platform::FileReader::open(tmp() + "/photo_002.jpg")->readAll())
                  ->width,
              4);

    // PNG bytes under the "jpg" name, typed as asked.
    auto png = plugin->processImage(solidImage(4, 3), "image/png", "c2");
    ASSERT_EQ(png->status(), static_cast<int>(Status::OK));
    EXPECT_EQ(png->message()->at(0)["name"], "photo_003.jpg");
    EXPECT_EQ(png->message()->at(0)["type"], "image/png");
    // A PNG file begins with one non-text byte followed by the letters "PNG", hence three
    // characters from offset 1.
    EXPECT_EQ(readFile(tmp() + "/photo_003.jpg").substr(1, 3), "PNG");
}

// The temporary folder replaced by a file, or by a link out of the sandbox: nothing is written
// and both captures answer IO_ERROR / ERROR {code 0}.
TEST_F(CaptureTest, UnwritableTemporaryFolderGivesAnErrorAndWritesNothing) {
    const std::function<void(const std::string&)> replacements[] = {
        [](const std::string& tmp) { writeFile(tmp, "a file where the folder was"); },
        [](const std::string& tmp) {
            std::filesystem::create_directory_symlink("/proc/self", tmp);
        },
    };
    int n = 0;
    for (const auto& replace : replacements) {
        SCOPED_TRACE(n);
        // In the second round this path is the plain file left by the first, which remove_all
        // deletes just as it does a folder.
        std::filesystem::remove_all(tmp());
        replace(tmp());
        // Clearing the log each round keeps the counts of exactly one message per failure valid
        // for both replacements.
        log.clear();
        auto photo = plugin->processImage(solidImage(2, 2), std::nullopt, "c1");
        EXPECT_EQ(photo->status(), static_cast<int>(Status::IO_ERROR));
        EXPECT_EQ(photo->message()->dump(), R"({"code":0})");
        EXPECT_EQ(log.countContaining("Error saving image: "), 1u);

        const std::string id = "a" + std::to_string(++n);
        captureAudio(id);
        ASSERT_EQ(resultsFor(id).size(), 1u);
        EXPECT_EQ(resultsFor(id)[0].status, static_cast<int>(Status::ERROR));
        EXPECT_EQ(text(resultsFor(id)[0]), R"({"code":0})");
        // A recorder that failed to start must be released, otherwise the second round would get
        // the busy answer, code 1, and not code 0.
        EXPECT_FALSE(plugin->inUse());
        EXPECT_EQ(log.countContaining("Failed to initialize AVAudioRecorder: "), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/self/photo_001.jpg"));
    // Removing a symbolic link deletes the link itself and leaves its target alone.
    std::filesystem::remove(tmp());
}

TEST_F(CaptureTest, MissingOrEmptyMoviesAreNoCapture) {
    writeFile(tmp() + "/empty.mov", "");
    // These four bytes are no playable movie, yet the capture succeeds: a file that exists and is
    // not empty is enough.
    writeFile(tmp() + "/clip.mov", "moov");
    EXPECT_EQ(plugin->processVideo(tmp() + "/missing.mov", "v")->message()->dump(),
              R"({"code":0})");
    EXPECT_EQ(plugin->processVideo(tmp() + "/empty.mov", "v")->status(),
              static_cast<int>(Status::ERROR));
    auto ok = plugin->processVideo(tmp() + "/clip.mov", "v");
    ASSERT_EQ(ok->status(), static_cast<int>(Status::OK));
    EXPECT_EQ(ok->message()->at(0)["size"], 4u);
}

}  // namespace
