/*
 * Builds an application folder on disk and makes it the main bundle. The constructor creates www
 * and installs the bundle, later writes go straight into the folder, and the destructor leaves no
 * main bundle set.
 */
#include "support/TestBundle.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/PropertyListSerialization.h"

namespace fs = std::filesystem;

namespace testing_support {

std::string configXml(const std::string& body) {
    return "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.quorvel.test\" "
           "version=\"1.0.0\">\n" +
           body + "\n</widget>\n";
}

// Both strings go in unescaped, so a closing script tag inside `script` would end it early.
std::string bridgePage(const std::string& script, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><script "
           "src='quorvel.js'></script><script>" +
           script + "</script></head><body>" + body + "</body></html>";
}

TestBundle::TestBundle() {
    fs::create_directories(wwwPath());
    install();
}

TestBundle::~TestBundle() {
    // Two of these must not overlap in time: this clears the main bundle whichever one was
    // installed last.
    Platform::Bundle::setMainBundle(nullptr);
}

void TestBundle::writeFile(const std::string& relativePath, const std::string& text) const {
    // For "www/js/app.js" this makes www/js first, since ofstream creates the file but not its
    // folders.
    const fs::path file = fs::path(path()) / relativePath;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open also ends here, since it leaves the stream in its failed state.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void TestBundle::writeInfoPlist(const QRLValue& dictionary) const {
    // The bundle is the test's own folder, outside any sandbox.
    const auto files = Platform::CheckedFileManager::withRootsOnly({path()});
    if (!Platform::PropertyListSerialization::writePropertyListToFile(
            dictionary, path() + "/Info.plist", files))
        throw std::runtime_error("cannot write Info.plist");
    install();
}

void TestBundle::addBridgeScript() const {
    // An earlier copy is replaced, so a second call does not throw because the file exists.
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  fs::path(wwwPath()) / "quorvel.js", fs::copy_options::overwrite_existing);
}

void TestBundle::install() const {
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(path()));
}

}  // namespace testing_support
