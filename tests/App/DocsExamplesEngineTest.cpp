// Every example in docs/ runs as written: each becomes the script of a bundle that maps every
// service, the quorvel program runs it headless, and the lines the page printed are checked.
// Each service page must have an example, and an example without a case here fails, so none goes
// unrun.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Net/LocalHttpServer.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// The code blocks of a Markdown page fenced as "```js example".
std::string exampleOf(const std::string& markdown) {
    // Blocks are joined in page order into one script, so a later block can use what an earlier
    // one declared. A block left unclosed runs to the end of the page.
    std::istringstream lines(markdown);
    std::string line, code;
    bool inside = false;
    while (std::getline(lines, line)) {
        // The whole line must match: a plain "```js" fence, or one with trailing spaces, is not
        // taken as an example. Once inside a block, the same text would count as code.
        if (!inside && line == "```js example") {
            inside = true;
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            code += line + "\n";
        }
    }
    // An empty result means the page has no example; the test below relies on that to skip the
    // page or to fail it.
    return code;
}

// The search resumes behind the inserted text, so a replacement that contains `from` itself is not
// replaced again and the loop ends. `from` must not be empty, as an empty text is found at every
// position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A bundle whose page mirrors its console into the log and runs `script`.
void writeExampleBundle(const fs::path& bundle, const std::string& script) {
    const fs::path sources = fs::path(QRL_SOURCE_DIR) / "BridgeScript";
    // Creates the bundle folder and www in one go, and has to come first because the copies and
    // writes below do not create missing parent folders.
    fs::create_directories(bundle / "www");
    fs::copy_file(sources / "quorvel.js", bundle / "www" / "quorvel.js");
    // Without the recursive option, fs::copy takes the files directly in this folder but not those
    // in its subfolders.
    fs::copy(sources / "quorvel", bundle / "www" / "quorvel");
    writeFile((bundle / "config.xml").string(), R"(<?xml version="1.0" encoding="utf-8"?>
<widget id="org.quorvel.docsexample" version="1.0.0">
    <content src="index.html" />
    <feature name="Device"><param name="ios-package" value="QRLDevice" /></feature>
    <feature name="Console"><param name="ios-package" value="QRLLogger" /></feature>
    <feature name="File"><param name="ios-package" value="QRLFile" /></feature>
    <feature name="FileTransfer"><param name="ios-package" value="QRLFileTransfer" /></feature>
    <feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin" /></feature>
    <feature name="Geolocation"><param name="ios-package" value="QRLLocation" /></feature>
    <feature name="InAppBrowser"><param name="ios-package" value="QRLInAppBrowser" /></feature>
    <feature name="Keyboard"><param name="ios-package" value="PellarKeyboard" /></feature>
    <feature name="ScreenOrientation">
        <param name="ios-package" value="VarnScreenOrientation" />
    </feature>
    <feature name="Camera"><param name="ios-package" value="QRLCamera" /></feature>
    <feature name="ImagePicker"><param name="ios-package" value="VIRPicker" /></feature>
    <feature name="Capture"><param name="ios-package" value="QRLCapture" /></feature>
    <access origin="http://127.0.0.1/*" />
</widget>)");
    writeFile((bundle / "Info.plist").string(), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.quorvel.docsexample</string>
<key>NSLocationWhenInUseUsageDescription</key><string>For the example.</string>
</dict></plist>)");
    // The order of the scripts matters: quorvel.js defines the object, mirror() has to be called
    // before the example prints its first line, and example.js comes last. They run from the head,
    // so document.body does not exist yet when the example starts.
    writeFile((bundle / "www" / "index.html").string(),
              "<!DOCTYPE html><html><head><script src=\"quorvel.js\"></script>"
              "<script>quorvel.console.mirror();</script>"
              "<script src=\"example.js\"></script></head><body></body></html>");
    writeFile((bundle / "www" / "example.js").string(), script);
}

// Pages come in whatever order the directory walk gives, so no example may count on another having
// run. A page passes when the program exits with 0, its error output holds the expected lines and
// no plugin error was logged.
TEST(DocsExamplesEngineTest, EveryServicePageExampleRunsAndPrintsWhatItShows) {
    net_testing::LocalHttpServer server;
    server.server().Get("/hello.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello from the server", "text/plain");
    });
    server.server().Post(
        "/upload", [](const httplib::Request& request, httplib::Response& response) {
            // The answer repeats the name and size of the form field "file", which shows that the
            // upload arrived whole: the 21 bytes expected below are the length of "hello from the
            // server".
            const auto file = request.get_file_value("file");
            response.set_content(
                "stored " + file.filename + " (" + std::to_string(file.content.size()) + " bytes)",
                "text/plain");
        });
    server.start();
    const std::string serverRoot = server.url("");

    // What each page's example prints: a few lines that only a working call can produce.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"headless.md", {"all tests passed"}},
        {"device.md", {"device: Apple iOS 3.8.0", "same uuid: true"}},
        {"console.md", {"plain line", R"(WARN: {"disk":"low"})", "ERROR: mirrored 42"}},
        {"file.md",
         {"wrote 11 bytes to qrlfile://localhost/persistent/notes/first.txt", "read: Hello, file",
          "first bytes: 72,101,108,108,111", "entries: first.txt second.txt",
          "refused: PATH_EXISTS_ERR (12)",
          "photo entry: true "
          "qrlfile://localhost/assets-library/asset/asset.JPG?id=no-such-photo&ext=JPG",
          "photo: NOT_FOUND_ERR"}},
        {"file-transfer.md",
         {"downloaded hello.txt: hello from the server (progress seen: true)",
          "uploaded: HTTP 200, stored hello.txt (21 bytes)",
          "failed: TransferFileError, HTTP 404"}},
        {"sqlite.md",
         {"inserted row 1, rows affected 1",
          R"(duplicate: CONSTRAINT_ERR; rows: [{"name":"tea","price":2.5}])", "syntax: true 5",
          "deleted"}},
        {"geolocation.md", {"position: 52.52, 13.405", "watched: 52.52"}},
        {"in-app-browser.md", {"browser shows: hello from the server", "browser closed"}},
        {"keyboard.md", {"frozen at 0, keyboard visible: false"}},
        {"screen-orientation.md",
         {"locked landscape; upright allowed: false", "device answered: true",
          "unlocked: true, the hook answers undefined"}},
        // This machine has no camera; the picker waits for a user who never comes.
        {"camera.md", {"no camera here: NO_CAMERA", "photo file still there: false"}},
        {"image-picker.md", {"second picker refused: true, IN_PROGRESS"}},
        {"capture.md",
         {"silence.wav lasts 1.5 s", R"(modes: {"image":null,"video":null,"audio":null})",
          "photo: CAPTURE_NOT_SUPPORTED (20)"}},
    };

    const fs::path docs = fs::path(QRL_SOURCE_DIR) / "docs";
    std::size_t run = 0;
    for (const auto& page : fs::recursive_directory_iterator(docs)) {
        if (page.path().extension() != ".md") continue;
        // Cases are looked up by file name alone, so two pages of the same name in different
        // folders would share a case and both add to `run`, failing the count at the end.
        const std::string name = page.path().filename().string();
        SCOPED_TRACE(page.path().string());
        std::string script = exampleOf(readFile(page.path().string()));
        // Only pages directly inside a folder named "services" must have an example; others
        // without one are passed over.
        const bool servicePage = page.path().parent_path().filename() == "services";
        if (script.empty()) {
            EXPECT_FALSE(servicePage) << "a service page without an example";
            continue;
        }
        const auto lines = expected.find(name);
        // This has to be an ASSERT, since `lines` is dereferenced below. It ends the test at once,
        // so the remaining pages are not run.
        ASSERT_NE(lines, expected.end()) << "an example no case here checks";
        // The transfer example names a server of its own; here it is the test's.
        replaceAll(script, "http://127.0.0.1:8080", serverRoot);

        // A new folder for each page keeps files and databases apart; "inserted row 1", for
        // instance, would not hold if a database from an earlier run were still there.
        Platform::Testing::TemporaryDirectory folder;
        const fs::path bundle = fs::path(folder.path()) / "Example";
        writeExampleBundle(bundle, script);
        // The coordinates given here are the ones the geolocation case expects to be printed, so
        // the two must change together.
        const auto result = testing_support::runQuorvel(
            {"run", "--headless", "--timeout", "8", "--sandbox", folder.path() + "/sandbox",
             "--location", "52.52,13.405", bundle.string()},
            60, /*withoutDisplay=*/true);
        EXPECT_EQ(result.status, 0) << result.err;
        // The "] " before and the line break after tie the match to the end of a log line:
        // "watched: 52.52" is not satisfied by "watched: 52.521". Neither the order of the lines
        // nor how often they occur is checked.
        for (const auto& line : lines->second)
            EXPECT_NE(result.err.find("] " + line + "\n"), std::string::npos) << line << "\n"
                                                                              << result.err;
        // Catches a plugin error even when all expected lines were printed. The console example's
        // own "ERROR: mirrored 42" does not trip it, because the text after "ERROR: " differs.
        EXPECT_EQ(result.err.find("ERROR: Plugin"), std::string::npos) << result.err;
        ++run;
    }
    // Catches the opposite gap to the lookup above: if a page is deleted or loses its example,
    // `run` stays one below the number of cases.
    EXPECT_EQ(run, expected.size()) << "a case names a page or example that is gone";
}

}  // namespace
