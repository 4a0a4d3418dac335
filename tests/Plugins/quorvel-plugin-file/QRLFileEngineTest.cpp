// The qrlfile scheme in the real WebKitGTK engine (needs a display: run under tools/with-display).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/EngineEnvironment.h"
#include "support/RecordingCommandDelegate.h"
#include "support/RecordingWebViewDelegate.h"

namespace {

using Platform::GlibMainQueue;
using Platform::GtkWebView;
using Platform::URLRequest;

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 2×1 PNG, red and blue.
const unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0xe2, 0x23,
    0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The length is passed because the array holds zero bytes: built from the pointer alone, the
// string would end at the first of them and the image would be cut short.
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

class QRLFileEngineTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still call TearDown, which
    // copes because resetting an empty pointer does nothing. The environment comes before the view
    // since it makes the view and lends queue_, on which the waits below run.
    void SetUp() override {
        ASSERT_TRUE(testing_support::EngineEnvironment::displayAvailable())
            << "the engine tests need a display";
        testing_support::EngineEnvironment::Options options;
        options.mainBundlePath = bundle_.path();
        environment_ = std::make_unique<testing_support::EngineEnvironment>(options);
        queue_ = &environment_->queue();

        plugin_ = std::make_shared<QRLFile>();
        plugin_->setCommandDelegate(delegate_);
        plugin_->pluginInitialize();

        webView_ = environment_->makeWebView(viewDelegate_);
        ASSERT_TRUE(webView_);
    }

    // The view goes before the environment that made it. After this queue_ must not be used, while
    // plugin_ lives on until the members are destroyed in reverse order of declaration, so
    // sandbox_ and bundle_ outlast it.
    void TearDown() override {
        webView_.reset();
        environment_.reset();
    }

    std::string docs() { return sandbox_.sandbox().documentsDirectory(); }

    // Waiting for the end alone would let a failed load pass, hence the second check that it
    // finished. A fatal failure in here leaves only this helper; the calling test goes on with its
    // next statement.
    void load(const std::string& url) {
        webView_->loadRequest(URLRequest(url));
        ASSERT_TRUE(queue_->runUntil([&] { return viewDelegate_->ended(); }, 15));
        ASSERT_EQ(viewDelegate_->finished(), 1u);
    }

    std::string eval(const std::string& script) {
        return webView_->stringByEvaluatingJavaScriptFromString(script);
    }

    /// Runs `expression` (a promise of a text) and waits for its text.
    std::string await(const std::string& expression) {
        // The evaluation returns before the promise settles, so the text is left in a page
        // variable that is cleared first and polled below. Starting from Promise.resolve().then
        // turns an exception thrown by the expression itself into a rejection too, which comes
        // back as text beginning with "rejected: ".
        eval("window.__answer = undefined; Promise.resolve().then(() => " + expression +
             ").then(t => { window.__answer = String(t); }, e => { window.__answer = 'rejected: ' "
             "+ e; });");
        std::string answer;
        // An empty string means still pending, so an expression that resolves to an empty text
        // waits out the 15 seconds and looks the same as a timeout.
        queue_->runUntil(
            [&] {
                answer = eval("window.__answer === undefined ? '' : window.__answer");
                return !answer.empty();
            },
            15);
        return answer;
    }

    Platform::Testing::TemporarySandbox sandbox_;
    Platform::Testing::TemporaryDirectory bundle_;
    Platform::Testing::LogCapture log_;
    std::unique_ptr<testing_support::EngineEnvironment> environment_;
    GlibMainQueue* queue_ = nullptr;  // the environment's
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate_ =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLFile> plugin_;
    std::shared_ptr<GtkWebView> webView_;
    std::shared_ptr<testing_support::RecordingWebViewDelegate> viewDelegate_ =
        std::make_shared<testing_support::RecordingWebViewDelegate>();
};

const char* const kImageSize =
    "new Promise(ok => { const i = new Image(); i.onload = () => ok(i.naturalWidth + 'x' + "
    "i.naturalHeight);"
    " i.onerror = () => ok('error'); i.src = 'qrlfile://localhost/persistent/pics/dot.png'; })";

// A header that is not there reads as null, so an empty 404 without a type becomes
// "404|null|no-cache|". The URL is put between single quotes in the script and must hold none
// itself.
std::string fetchSummary(const std::string& url) {
    return "fetch('" + url +
           "').then(r => r.text().then(t => r.status + '|' + r.headers.get('Content-Type') + '|' +"
           " r.headers.get('Cache-Control') + '|' + t))";
}

TEST_F(QRLFileEngineTest, ImagesAndFetchesOfTheApplicationsPagesLoadFromAFileSystem) {
    writeFile(docs() + "/pics/dot.png", kPng);
    writeFile(docs() + "/notes.txt", "hello from qrlfile");
    writeFile(docs() + "/blob", "no extension");
    writeFile(bundle_.path() + "/www/index.html", "<p>bundle</p>");
    load("file://" + bundle_.path() + "/www/index.html");

    EXPECT_EQ(await(kImageSize), "2x1");
    EXPECT_EQ(await(fetchSummary("qrlfile://localhost/persistent/notes.txt")),
              "200|text/plain|no-cache|hello from qrlfile");
    EXPECT_EQ(await(fetchSummary("qrlfile://localhost/persistent/blob")),
              "200|*/*|no-cache|no extension");
    // A missing entry, and a URL that names no file system, are 404 with nothing but the cache
    // rule.
    EXPECT_EQ(await(fetchSummary("qrlfile://localhost/persistent/missing.txt")),
              "404|null|no-cache|");
    EXPECT_EQ(await(fetchSummary("qrlfile://localhost/nosuchfs/notes.txt")), "404|null|no-cache|");
}

TEST_F(QRLFileEngineTest, ALargeFileArrivesWhole) {
    std::string bytes(24 << 20, '\0');
    // The pattern repeats every 251 bytes, out of step with buffers sized in powers of two. Byte 1
    // is 131 and the last, at index 25165823, is 210; the cast to unsigned char further down is
    // needed where char is signed, since it would print as -46.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    writeFile(sandbox_.sandbox().temporaryDirectory() + "/big.bin", bytes);
    writeFile(bundle_.path() + "/www/index.html", "<p>bundle</p>");
    load("file://" + bundle_.path() + "/www/index.html");
    EXPECT_EQ(
        await(
            "fetch('qrlfile://localhost/temporary/big.bin').then(r => r.arrayBuffer()).then(b => {"
            " const v = new Uint8Array(b); return b.byteLength + ':' + v[1] + ':' + v[b.byteLength "
            "- 1]; })"),
        std::to_string(bytes.size()) +
            ":131:" + std::to_string(static_cast<unsigned char>(bytes.back())));
}

TEST_F(QRLFileEngineTest, PagesOfOtherOriginsShowImagesButCannotReadFiles) {
    writeFile(docs() + "/pics/dot.png", kPng);
    writeFile(docs() + "/notes.txt", "private notes");
    webView_->loadHTMLString("<p>remote</p>", std::string("http://example.com/"));
    ASSERT_TRUE(queue_->runUntil([&] { return viewDelegate_->finished() > 0; }, 15));
    EXPECT_EQ(await(kImageSize), "2x1");
    // rfind at position 0 tests for a prefix. A file that was merely not found would give
    // "404|..." instead, so this tells a refused read from a missing entry.
    EXPECT_EQ(await(fetchSummary("qrlfile://localhost/persistent/notes.txt")).rfind("rejected", 0),
              0u);
}

}  // namespace
