// The GStreamer recorder and the media-format reader on real pipelines, without a display: a
// live test tone stands for the microphone, a test picture for the camera.
#include "Platform/Gtk/GstAudioRecording.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Foundation/MediaFormat.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"

namespace {

// About 0.023 s. The length checks below allow this much either way, because a recording made of
// whole buffers can miss its limit by up to one of them.
constexpr double kBufferSeconds = 1024.0 / 44100;  // audiotestsrc's buffer at 44.1 kHz

// Keeps each call as an entry of its own, so a test can tell one finish from two and a finish from
// an error.
struct Finishes : Platform::AudioRecorderDelegate {
    void audioRecorderDidFinishRecording(Platform::AudioRecorder&, bool ok) override {
        finished.push_back(ok);
    }
    void audioRecorderEncodeErrorDidOccur(Platform::AudioRecorder&,
                                          const Platform::PlatformError& error) override {
        errors.push_back(error.localizedDescription());
    }
    std::vector<bool> finished;
    std::vector<std::string> errors;
};

class GstAudioRecordingTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test builds a pipeline
    // without an initialised GStreamer.
    void SetUp() override { ASSERT_TRUE(Platform::GstAudioRecording::initialize()); }

    /// Runs main-queue turns until `done` holds or `seconds` pass.
    template <class Condition>
    bool runUntil(Condition done, double seconds = 10) {
        // The cast cuts to whole milliseconds: 0.25 becomes 250, and anything under 0.001 becomes
        // 0.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        // `done` is tested before the deadline, so a condition that came true in the last turn
        // still counts, and one that already holds returns without running the queue at all. Tasks
        // on the manual queue run on the test's own thread here, so the conditions need no locking
        // against them.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Length by the header as libsndfile reads it, frames over rate: 44100 frames give 1.0. A file
    // that can't be opened gives -1, which fails the length checks of the callers.
    static double wavSeconds(const std::string& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return -1;
        // sf_open() has already filled `info`, so the file can be closed before its fields are
        // read.
        sf_close(file);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 1);
        // Compares container and sample encoding together; a WAV file with float samples fails as
        // well.
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        return static_cast<double>(info.frames) / info.samplerate;
    }

    // Uses EXPECT because GoogleTest's ASSERT macros only work in functions that return void. The
    // result can therefore be null, and callers must assert it before use.
    std::shared_ptr<Platform::AudioRecorder> makeRecorder(const std::string& path) {
        std::optional<Platform::PlatformError> error;
        auto recorder = recording.makeRecorder(path, &error);
        EXPECT_TRUE(recorder) << (error ? error->description() : "");
        if (recorder) recorder->setDelegate(finishes);
        return recorder;
    }

    // Members are destroyed in reverse order: the recording factory goes before the sandbox
    // directory and the manual queue, which is the last of these to go. Keep the queue first.
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Testing::TemporarySandbox sandbox;
    // A live source delivers at the pace of the clock, as a microphone does. Without is-live the
    // tone would come as fast as the pipeline takes it, and recording times would mean nothing.
    Platform::GstAudioRecording recording{std::string("audiotestsrc is-live=true")};
    std::shared_ptr<Finishes> finishes = std::make_shared<Finishes>();
};

TEST_F(GstAudioRecordingTest, ATimedRecordingStopsAtItsLimitWithACompleteHeader) {
    const std::string path = sandbox.sandbox().temporaryDirectory() + "/timed.wav";
    auto recorder = makeRecorder(path);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recording.isAvailable());
    ASSERT_TRUE(recorder->prepareToRecord());
    ASSERT_TRUE(recorder->recordForDuration(1));
    EXPECT_TRUE(recorder->isRecording());
    ASSERT_TRUE(runUntil([&] { return !finishes->finished.empty(); }));
    // Comparing the whole vector also rules out a second finish for the same recording.
    EXPECT_EQ(finishes->finished, (std::vector<bool>{true}));
    EXPECT_FALSE(recorder->isRecording());
    const double seconds = wavSeconds(path);
    EXPECT_NEAR(seconds, 1.0, kBufferSeconds);
    auto audio = Platform::MediaFormat::audioAtPath(path);
    ASSERT_TRUE(audio);
    // Two independent readers must agree on the length, which shows that the header is complete
    // and not merely readable by one of them.
    EXPECT_DOUBLE_EQ(audio->duration, seconds);
    EXPECT_FALSE(audio->bitrate) << "linear PCM reports no encoder rate";
}

TEST_F(GstAudioRecordingTest, StopFinishesOnlyOnceTheFileIsComplete) {
    const std::string path = sandbox.sandbox().temporaryDirectory() + "/manual.wav";
    auto recorder = makeRecorder(path);
    ASSERT_TRUE(recorder && recorder->record());
    // Waits on the recorder's own clock, so the lower bound of 0.5 s on the file below follows
    // from what the recorder reported and not from a sleep.
    ASSERT_TRUE(runUntil([&] { return recorder->currentTime() >= 0.5; }));
    recorder->stop();
    EXPECT_TRUE(recorder->isRecording()) << "until end-of-stream reached the sink";
    EXPECT_FALSE(recorder->record()) << "a start meanwhile does nothing";
    // The end of the recording is reported through the main queue, so the turns made here are
    // needed before the file may be read.
    ASSERT_TRUE(runUntil([&] { return !finishes->finished.empty(); }));
    EXPECT_EQ(finishes->finished, (std::vector<bool>{true}));
    const double seconds = wavSeconds(path);
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 3);

    // Recording again overwrites the same file.
    ASSERT_TRUE(recorder->recordForDuration(0.25));
    // The first recording's finish is still in the vector, so the second one makes two.
    ASSERT_TRUE(runUntil([&] { return finishes->finished.size() == 2; }));
    // Appending to the old file would give at least 0.75 s, so about 0.25 s shows that it was
    // replaced.
    EXPECT_NEAR(wavSeconds(path), 0.25, kBufferSeconds);
}

TEST_F(GstAudioRecordingTest, AFailingSourceIsAnEncodingError) {
    // `identity` raises its error after two buffers, before the five of the source run out, so the
    // pipeline ends by the error and not by a normal end of stream.
    Platform::GstAudioRecording broken{
        std::string("audiotestsrc is-live=true num-buffers=5 ! "
                    "audio/x-raw,format=F32LE,rate=8000 ! "
                    "identity error-after=2")};
    std::optional<Platform::PlatformError> error;
    auto recorder = broken.makeRecorder(sandbox.sandbox().temporaryDirectory() + "/e.wav", &error);
    ASSERT_TRUE(recorder);
    recorder->setDelegate(finishes);
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(runUntil([&] { return !finishes->errors.empty(); }));
    // A failed recording reports the error alone; a finish beside it would make the delegate
    // handle one ending twice.
    EXPECT_TRUE(finishes->finished.empty());
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(GstAudioRecordingTest, RecorderRefusesPlacesItCannotWrite) {
    std::optional<Platform::PlatformError> error;
    // A directory is refused when the recorder is made, with an error. The path under /proc below
    // still gives a recorder, and the refusal comes only from record(), so callers must check both
    // steps.
    EXPECT_FALSE(recording.makeRecorder(sandbox.sandbox().temporaryDirectory(), &error));
    EXPECT_TRUE(error);
    auto outside = recording.makeRecorder("/proc/self/quorvel.wav", &error);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->record());
}

TEST_F(GstAudioRecordingTest, MovieDurationAndSizeFromAQuickTimeFile) {
    const std::string movie = sandbox.sandbox().temporaryDirectory() + "/clip.mov";
    // 30 frames at 30 per second make the 1.0 s checked below. The location is quoted so that a
    // space in the sandbox path does not split the description.
    const std::string description =
        "videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
        "videoconvert ! x264enc ! qtmux ! filesink location=\"" +
        movie + "\"";
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    ASSERT_TRUE(pipeline) << (parseError ? parseError->message : "");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Gives null after 30 s without either message. End of stream comes once the sink has it, and
    // the muxer completes the movie's index only then, so the file must not be read earlier.
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_TRUE(end);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    // GStreamer requires an element to be in the NULL state before its last reference is dropped;
    // this also closes the file that is read next.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    auto info = Platform::MediaFormat::movieAtPath(movie);
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->duration, 1.0, 0.05);
    EXPECT_TRUE(info->hasVideoTrack);
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 240);

    // Names that would make libavformat open something else than the one local file.
    const std::string dir = sandbox.sandbox().temporaryDirectory();
    testing_support::writeFile(dir + "/list.m3u8",
                               "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.mov\n"
                               "#EXT-X-ENDLIST\n");
    testing_support::writeFile(dir + "/list.ffconcat", "ffconcat version 1.0\nfile clip.mov\n");
    // The lists and the first two prefixed names lead to the real clip, so a null result means the
    // name was refused, not that the movie was absent.
    for (const std::string& path :
         {dir + "/list.m3u8", dir + "/list.ffconcat", "concat:" + movie + "|" + movie,
          "file:" + movie, std::string("http://127.0.0.1:9/x.mov"), dir + "/none.mov",
          std::string()}) {
        EXPECT_FALSE(Platform::MediaFormat::movieAtPath(path)) << path;
    }
}

}  // namespace
