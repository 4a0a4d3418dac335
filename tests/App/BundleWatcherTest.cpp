// Live reload's decisions: one action per burst of changes, a reload for web content, a restart
// for the application's settings, and nothing but a line when config.xml does not parse.
#include "App/BundleWatcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

// A bundle folder with a watcher over it. Changes are reported by hand and time moves only through
// wait, so the tests depend neither on file system events nor on the real clock.
struct WatchedBundle {
    Platform::Testing::TemporaryDirectory folder;
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Testing::LogCapture log;
    int reloads = 0;
    int restarts = 0;
    // Declared last, so it is destroyed before the queue, the log and the folder it works with.
    std::shared_ptr<BundleWatcher> watcher;

    WatchedBundle() {
        writeConfig("<widget id=\"org.example.w\"/>");
        // The actions only count. They capture this, so the struct must stay where it was built.
        watcher = std::make_shared<BundleWatcher>(
            folder.path(), BundleWatcher::Actions{[this] { ++reloads; }, [this] { ++restarts; }});
    }
    void writeConfig(const std::string& text) const {
        // The stream closes at the end of the statement, so the watcher later reads the complete
        // text.
        std::ofstream(folder.path() + "/config.xml") << text;
    }
    void change(const std::string& relative) {
        watcher->fileChanged(folder.path() + "/" + relative);
    }
    void wait(double seconds) {
        // Moves the clock first, then runs the work that has become due.
        queue->advance(seconds);
        queue->runUntilIdle();
    }
};

TEST(BundleWatcher, ABurstOfPageChangesGivesOneReloadOnceTheChangesPause) {
    WatchedBundle bundle;
    bundle.change("www/index.html");
    bundle.wait(0.15);
    bundle.change("www/js/app.js");  // within the pause: the burst goes on
    bundle.wait(0.15);
    bundle.change("www/index.html");
    bundle.wait(0.15);
    EXPECT_EQ(bundle.reloads, 0);
    // The changes came at 0, 0.15 and 0.30 seconds. At 0.45 the last one is 0.15 old and nothing
    // has run; at 0.55 it is 0.25 old and the reload has come.
    bundle.wait(0.1);
    EXPECT_EQ(bundle.reloads, 1);
    EXPECT_EQ(bundle.restarts, 0);
    // The index page changed twice but is named once, in order of first change.
    EXPECT_EQ(bundle.log.count("quorvel: reloading the page (www/index.html and www/js/app.js "
                               "changed)"),
              1u);
    // A long quiet time shows that the burst left no second reload waiting.
    bundle.wait(5);
    EXPECT_EQ(bundle.reloads, 1);
}

TEST(BundleWatcher, SettingsChangesRestartTheControllerUnlessConfigNoLongerParses) {
    WatchedBundle bundle;
    bundle.change("www/index.html");
    bundle.change("Info.plist");
    bundle.wait(0.3);
    EXPECT_EQ(bundle.restarts, 1);  // the restart loads the page again: no reload besides
    EXPECT_EQ(bundle.reloads, 0);
    EXPECT_TRUE(bundle.log.contains("quorvel: restarting the application (Info.plist changed)"));

    // The mismatch is reported at the name inside the closing tag: 8 characters of the widget tag,
    // 9 of the feature tag and 2 of "</" come before it, which makes column 20.
    bundle.writeConfig("<widget><feature></widget>");
    bundle.change("config.xml");
    bundle.wait(0.3);
    // Still the one restart from the first half; the counters are not reset in between.
    EXPECT_EQ(bundle.restarts, 1);
    EXPECT_EQ(bundle.reloads, 0);
    EXPECT_TRUE(bundle.log.contains(
        "quorvel: " + bundle.folder.path() +
        "/config.xml: config.xml parse error line 1 col 20: mismatched tag; the running page "
        "stays as it is"));
}

TEST(BundleWatcher, EditorsFilesAndPathsOutsideTheWatchedPartsAreNoChange) {
    WatchedBundle bundle;
    // Editor leftovers inside www, files outside the watched parts, and a path that contains www
    // but climbs out of the bundle.
    for (const char* path : {"www/.index.html.swp", "www/index.html~", "www/4913", ".git/index",
                             "notes.txt", "../elsewhere/www/x.html"})
        bundle.change(path);
    bundle.wait(1);
    EXPECT_EQ(bundle.reloads, 0);
    EXPECT_EQ(bundle.restarts, 0);
}

}  // namespace
