// The camera pipeline on GStreamer's test source, without a display: the still's size and the
// bars where they belong (a flipped or mirrored frame fails), the preview hand-over, a bus
// error's reason, and a stop that leaves no pipeline thread behind.
#include "Platform/Gtk/GstCameraSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Platform/Testing/ManualMainQueue.h"

namespace {

using Platform::GstCameraSession;

constexpr const char* kBars = "videotestsrc pattern=smpte ! video/x-raw,width=1280,height=720";

/// The ids of the process's threads.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

/// The threads there now that were not there `before`.
std::size_t newThreads(const std::set<std::string>& before) {
    std::size_t count = 0;
    for (const auto& id : threadIds()) count += before.count(id) == 0 ? 1 : 0;
    return count;
}

/// The threads there now that were not there `before` and are still at work: a streaming thread
/// carries its task's name, while a worker GLib's thread pool keeps idle for a while after the
/// pipeline gave it back is named "pool-…".
std::size_t newBusyThreads(const std::set<std::string>& before) {
    std::size_t count = 0;
    for (const auto& id : threadIds()) {
        if (before.count(id)) continue;
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        std::getline(comm, name);
        if (!name.starts_with("pool-")) ++count;
    }
    return count;
}

std::string newThreadNames(const std::set<std::string>& before) {
    std::string names;
    for (const auto& id : threadIds()) {
        if (before.count(id)) continue;
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        std::getline(comm, name);
        names += name + " ";
    }
    return names;
}

class GstCameraSessionTest : public testing::Test {
  protected:
    bool runUntil(const std::function<bool()>& done, int seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            queue->runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    Platform::Testing::ScopedManualMainQueue queue;
};

/// The colour at (x, y) as red, green, blue.
std::array<int, 3> rgb(const Platform::Image& image, int x, int y) {
    const std::uint32_t pixel = image.bitmap().pixelAt(x, y);
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
}

TEST_F(GstCameraSessionTest, AStillOfTheTestBarsHasTheirSizeAndOrder) {
    GstCameraSession session(kBars, "Test Camera");
    int frames = 0;
    std::optional<Platform::Image> preview;
    std::string error;
    ASSERT_TRUE(session.start(
        [&](const Platform::Image& frame) {
            ++frames;
            preview = frame;
        },
        [](const std::string&) {}, &error))
        << error;
    ASSERT_TRUE(runUntil([&] { return frames >= 2; }));
    EXPECT_EQ(preview->size(), (Platform::Size{1280, 720}));
    const auto still = session.captureStill();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size(), (Platform::Size{1280, 720}));
    EXPECT_EQ(session.deviceName(), "Test Camera");
    // The seven bars of the upper part, left to right: white, yellow, cyan, green, magenta,
    // red, blue.
    const std::array<std::array<int, 3>, 7> bars = {{{255, 255, 255},
                                                     {255, 255, 0},
                                                     {0, 255, 255},
                                                     {0, 255, 0},
                                                     {255, 0, 255},
                                                     {255, 0, 0},
                                                     {0, 0, 255}}};
    for (int bar = 0; bar < 7; ++bar) {
        const int x = static_cast<int>((bar + 0.5) * 1280 / 7);
        const auto colour = rgb(*still, x, 100);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(colour[channel], bars[bar][channel], 12) << "bar " << bar;
    }
    // The bottom strip is not the bars: a frame upside down would show it at the top.
    EXPECT_NE(rgb(*still, 91, 700), rgb(*still, 91, 100));
    session.stop();
}

TEST_F(GstCameraSessionTest, StoppingEndsThePipelineThreadsAndItsDeliveries) {
    // GStreamer's own threads (its clock) start with the first pipeline and stay; count after.
    {
        GstCameraSession warmUp(kBars, "Test Camera");
        ASSERT_TRUE(
            warmUp.start([](const Platform::Image&) {}, [](const std::string&) {}, nullptr));
        warmUp.stop();
    }
    const auto before = threadIds();
    {
        GstCameraSession session(kBars, "Test Camera");
        int frames = 0;
        ASSERT_TRUE(session.start([&](const Platform::Image&) { ++frames; },
                                  [](const std::string&) {}, nullptr));
        ASSERT_TRUE(runUntil([&] { return frames >= 1; }));
        EXPECT_GT(newThreads(before), 0u);  // the pipeline's streaming threads
        session.stop();
        const int seen = frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue->runUntilIdle();
        EXPECT_EQ(frames, seen);
    }
    // A worker handed back to GLib's pool may keep its task's name until the pool lets it go
    // (idle workers end within 15 s), so the deadline is generous.
    EXPECT_TRUE(runUntil([&] { return newBusyThreads(before) == 0; }, 40))
        << newThreadNames(before) << " left";
}

TEST_F(GstCameraSessionTest, ErrorsGiveTheirReasonAtStartOrOnTheMainThreadLater) {
    {
        GstCameraSession session("filesrc location=/nonexistent/camera.raw", "Broken");
        std::string error;
        EXPECT_FALSE(
            session.start([](const Platform::Image&) {}, [](const std::string&) {}, &error));
        EXPECT_FALSE(error.empty());
    }
    // A stream that fails after its first frames.
    GstCameraSession session(
        "videotestsrc ! video/x-raw,width=64,height=48 ! identity error-after=3", "Broken");
    std::string reason;
    std::string error;
    ASSERT_TRUE(session.start([](const Platform::Image&) {},
                              [&](const std::string& why) { reason = why; }, &error))
        << error;
    ASSERT_TRUE(runUntil([&] { return !reason.empty(); }));
    session.stop();
}

}  // namespace
