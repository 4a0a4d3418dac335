// Writes that meet a link whose target was changed to lie outside the sandbox, and answers from
// the background that must arrive even when the plugin was let go of meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"

namespace file_test {
namespace {

namespace fs = std::filesystem;

class QRLFileCheckedWritesTest : public FilePluginFixture {
  protected:
    Platform::Testing::TemporaryDirectory outside;
};

TEST_F(QRLFileCheckedWritesTest, ALinkSwappedToPointOutsideIsNeverWrittenThrough) {
    const std::string link = docs() + "/out.txt";
    const std::string linkURL = url("persistent", "/out.txt");
    writeFile(docs() + "/inside.txt", "");
    writeFile(outside.path() + "/secret.txt", "SECRET");
    fs::create_symlink(docs() + "/inside.txt", link);

    // While the link leads to a file inside, writing through it is an ordinary write.
    EXPECT_EQ(text(call("write", {linkURL, "one", 0})), "3");
    EXPECT_EQ(readFile(docs() + "/inside.txt"), "one");

    // Then it is pointed at a file outside, existing or not yet made.
    const struct {
        const char* target;
        const char* action;
        QRLValue arguments;
        int status;
        std::string message;
    } cases[] = {
        {"secret.txt", "write", {linkURL, "pwned", 0}, kERROR, "9"},
        {"secret.txt", "write", {linkURL, "pwned", 3}, kERROR, "9"},
        {"secret.txt", "truncate", {linkURL, 0}, kOK, "0"},
        {"fresh.txt", "write", {linkURL, "pwned", 0}, kERROR, "9"},
        {"fresh.txt",
         "getFile",
         {url("persistent", "/"), "out.txt", {{"create", true}}},
         kIO_ERROR,
         "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.action + " " + c.arguments.dump());
        fs::remove(link);
        fs::create_symlink(outside.path() + "/" + c.target, link);
        const auto r = call(c.action, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text(r), c.message);
        EXPECT_EQ(readFile(outside.path() + "/secret.txt"), "SECRET");
        EXPECT_FALSE(exists(outside.path() + "/fresh.txt"));
        EXPECT_EQ(readFile(docs() + "/inside.txt"), "one");
    }
}

// Keeps background work until the test lets it run, so the plugin can be dropped first.
class HeldBackgroundDelegate : public testing_support::RecordingCommandDelegate {
  public:
    void runInBackground(std::function<void()> block) override {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(block));
    }
    void runHeld() {
        std::vector<std::function<void()>> blocks;
        {
            std::lock_guard lock(mutex_);
            blocks.swap(held_);
        }
        for (auto& block : blocks) block();
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> held_;
};

TEST_F(QRLFileCheckedWritesTest, BackgroundAnswersArriveAfterThePluginWasDropped) {
    writeFile(docs() + "/a.txt", "A");
    const struct {
        const char* action;
        QRLValue arguments;
        std::string message;
    } cases[] = {
        {"write", {url("persistent", "/later.txt"), "later", 0}, "5"},
        {"readAsText", {url("persistent", "/a.txt"), "UTF-8", 0, -1}, "\"A\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto held = std::make_shared<HeldBackgroundDelegate>();
        delegate = held;
        startPlugin();
        const auto command = testing_support::makeCommand("later", "File", c.action, c.arguments);
        (*plugin->actionFor(c.action))(*plugin, command);
        EXPECT_TRUE(held->results().empty());

        std::weak_ptr<QRLFile> weak = plugin;
        plugin.reset();
        harness.reset();  // the harness holds the plugin too
        EXPECT_FALSE(weak.expired()) << "the pending work keeps the plugin";
        held->runHeld();
        ASSERT_EQ(held->results().size(), 1u);
        EXPECT_EQ(held->results()[0].status, kOK);
        EXPECT_EQ(held->results()[0].callbackId, "later");
        EXPECT_EQ(text(held->results()[0]), c.message);
        EXPECT_TRUE(weak.expired()) << "and lets it go once it has answered";
    }
    EXPECT_EQ(readFile(docs() + "/later.txt"), "later");
}

}  // namespace
}  // namespace file_test
