// Photo-library assets in the real WebKitGTK engine through their qrlfile URLs (needs a display:
// run under tools/with-display).
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/EngineEnvironment.h"
#include "support/FileContents.h"
#include "support/RecordingCommandDelegate.h"
#include "support/RecordingWebViewDelegate.h"

namespace {

using Platform::FolderPhotoLibrary;
using Platform::Testing::PhotoLibraryFixtures;

// The library and the URL helper must use the same key, because an asset's URL is made from the
// key and the relative path.
constexpr FolderPhotoLibrary::Key kKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// Loads a page in a real web view and lets its scripts request assets. SetUp fills the picture
// folder, installs the library over it, starts the engine and the file plugin, and waits for the
// page; the tests then compare what JavaScript saw with the bytes on disk.
class QRLAssetLibraryEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which copes with pointers that were not set.
        ASSERT_TRUE(testing_support::EngineEnvironment::displayAvailable())
            << "the engine tests need a display";
        PhotoLibraryFixtures::writeFile(pictures_.path() + "/photo.jpg",
                                        PhotoLibraryFixtures::jpeg(120, 80, 6));
        PhotoLibraryFixtures::writeFile(pictures_.path() + "/Album/drawing.png",
                                        PhotoLibraryFixtures::png(30, 20));
        ASSERT_TRUE(PhotoLibraryFixtures::writeMpeg4Clip(pictures_.path() + "/clip.mp4"));
        library_.emplace(Platform::PhotoLibrary::slot(),
                         std::make_shared<FolderPhotoLibrary>(pictures_.path(), kKey));

        testing_support::EngineEnvironment::Options options;
        options.mainBundlePath = bundle_.path();
        environment_ = std::make_unique<testing_support::EngineEnvironment>(options);
        // Borrowed from the environment, so it is valid only until TearDown resets that.
        queue_ = &environment_->queue();
        plugin_ = std::make_shared<QRLFile>();
        plugin_->setCommandDelegate(delegate_);
        plugin_->pluginInitialize();
        webView_ = environment_->makeWebView(viewDelegate_);
        ASSERT_TRUE(webView_);

        PhotoLibraryFixtures::writeFile(bundle_.path() + "/www/index.html", {'<', 'p', '>'});
        webView_->loadRequest(Platform::URLRequest("file://" + bundle_.path() + "/www/index.html"));
        // Scripts need a loaded document to run in, so the tests start after the load has ended,
        // or fail here after 15 seconds.
        ASSERT_TRUE(queue_->runUntil([&] { return viewDelegate_->ended(); }, 15));
    }

    void TearDown() override {
        // The view goes before the environment that made it.
        webView_.reset();
        environment_.reset();
    }

    static std::string qrlfile(const std::string& relative) {
        const std::string url = FolderPhotoLibrary::assetURL(kKey, relative);
        return "qrlfile://localhost/assets-library" +
               url.substr(std::string("assets-library:/").size());
    }

    std::string eval(const std::string& script) {
        return webView_->stringByEvaluatingJavaScriptFromString(script);
    }

    std::string await(const std::string& expression) {
        // Evaluation returns before a promise settles, so the outcome is parked in a window
        // variable and polled. The variable is cleared first to keep an earlier answer from being
        // read. The expression runs inside then, so an exception it throws also arrives as a
        // rejection.
        eval("window.__answer = undefined; Promise.resolve().then(() => " + expression +
             ").then(t => { window.__answer = String(t); }, e => { window.__answer = 'rejected: ' "
             "+ e; });");
        std::string answer;
        queue_->runUntil(
            [&] {
                // An empty string means not settled yet. An expression must therefore give
                // non-empty text, and a timeout returns the empty string.
                answer = eval("window.__answer === undefined ? '' : window.__answer");
                return !answer.empty();
            },
            15);
        return answer;
    }

    // Status, type, header names, length and a checksum of the body of a fetch.
    static std::string fetchSummary(const std::string& url) {
        // The >>> 0 brings the sum back to an unsigned 32-bit value after each byte. Before that
        // it stays below 2^37, which a JavaScript number holds exactly. The URL stands in single
        // quotes and must not contain one.
        return "fetch('" + url +
               "').then(r => r.arrayBuffer().then(b => { const a = new Uint8Array(b); let s = 0;"
               " for (const x of a) s = (s * 31 + x) >>> 0;"
               " return r.status + '|' + r.headers.get('Content-Type') + '|' +"
               " [...r.headers.keys()].join(',') + '|' + a.length + '|' + s; }))";
    }
    static std::string expectedSummary(const std::string& path, const std::string& type) {
        const std::string bytes = testing_support::readFile(path);
        std::uint32_t sum = 0;
        // Has to match the script's checksum: unsigned char gives 0 to 255 like Uint8Array, and
        // the 32-bit sum wraps as >>> 0 does. Bytes 1 and 2 give 1 and then 1 * 31 + 2 = 33.
        for (const unsigned char c : bytes) sum = sum * 31 + c;
        // Headers are iterated by fetch in lower case and sorted order, so this list does not
        // depend on the order in which they were sent.
        return "200|" + type + "|cache-control,content-type|" + std::to_string(bytes.size()) + "|" +
               std::to_string(sum);
    }

    Platform::Testing::TemporaryDirectory pictures_;
    // Optional because the library is installed in SetUp, after the folder has been filled. Being
    // declared after the folder, it is released before the folder.
    std::optional<Platform::ScopedService<Platform::PhotoLibrary>> library_;
    Platform::Testing::TemporarySandbox sandbox_;
    Platform::Testing::TemporaryDirectory bundle_;
    std::unique_ptr<testing_support::EngineEnvironment> environment_;
    Platform::GlibMainQueue* queue_ = nullptr;
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate_ =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLFile> plugin_;
    std::shared_ptr<Platform::GtkWebView> webView_;
    std::shared_ptr<testing_support::RecordingWebViewDelegate> viewDelegate_ =
        std::make_shared<testing_support::RecordingWebViewDelegate>();
};

TEST_F(QRLAssetLibraryEngineTest, AssetsLoadAsImagesAndFetchesWithTheirTypeAndBytes) {
    // The error handler resolves too, so a failed load shows up as the text error and not as a
    // timeout.
    EXPECT_EQ(await("new Promise(ok => { const i = new Image(); i.onload = () => ok(i.naturalWidth "
                    "+ 'x' + i.naturalHeight); i.onerror = () => ok('error'); i.src = '" +
                    qrlfile("Album/drawing.png") + "'; })"),
              "30x20");
    EXPECT_EQ(await(fetchSummary(qrlfile("photo.jpg"))),
              expectedSummary(pictures_.path() + "/photo.jpg", "image/jpeg"));
    EXPECT_EQ(await(fetchSummary(qrlfile("Album/drawing.png"))),
              expectedSummary(pictures_.path() + "/Album/drawing.png", "image/png"));
    EXPECT_EQ(await(fetchSummary(qrlfile("clip.mp4"))),
              expectedSummary(pictures_.path() + "/clip.mp4", "video/mp4"));
    // An ID no file has.
    EXPECT_EQ(await(fetchSummary(qrlfile("nothing.jpg"))), "404|null|cache-control|0|0");
}

TEST_F(QRLAssetLibraryEngineTest, ARefusedLibraryAnswers404) {
    auto refusing = std::make_shared<Platform::Testing::ScriptedPhotoLibrary>();
    refusing->failWith(Platform::Testing::ScriptedPhotoLibrary::accessDenied(pictures_.path()));
    // Takes the slot over from the fixture's folder library. The file behind the URL still exists,
    // so the 404 comes from the refusal.
    Platform::ScopedService<Platform::PhotoLibrary> use(Platform::PhotoLibrary::slot(), refusing);
    // The word null is how the script prints a missing Content-Type, and an empty body gives
    // length 0 and checksum 0.
    EXPECT_EQ(await(fetchSummary(qrlfile("photo.jpg"))), "404|null|cache-control|0|0");
    // One fetch asks the library once; a refusal is not retried.
    EXPECT_EQ(refusing->callCount(), 1u);
}

}  // namespace
