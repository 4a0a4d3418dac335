#pragma once
// An application bundle in a fresh temporary folder: config.xml, an optional Info.plist and the
// www folder with the real bridge script. Installed as the main bundle while it lives.
#include <string>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace testing_support {

/// The text of a config.xml whose <widget> holds `body`.
std::string configXml(const std::string& body);

class TestBundle {
  public:
    /// An empty bundle (no config.xml yet), installed as the main bundle.
    TestBundle();
    ~TestBundle();
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    const std::string& path() const { return directory_.path(); }
    std::string wwwPath() const { return path() + "/www"; }

    /// Writes `text` to the file at `relativePath` (folders made as needed).
    void writeFile(const std::string& relativePath, const std::string& text) const;
    void writeConfig(const std::string& body) const { writeFile("config.xml", configXml(body)); }
    /// A page of the web folder.
    void writePage(const std::string& name, const std::string& html) const {
        writeFile("www/" + name, html);
    }
    /// Info.plist from a dictionary; the bundle is installed again so that it is read.
    void writeInfoPlist(const QRLValue& dictionary) const;
    /// Copies the bridge script of the source tree to www/quorvel.js.
    void addBridgeScript() const;
    /// (Re)installs this bundle as the main bundle.
    void install() const;

  private:
    Platform::Testing::TemporaryDirectory directory_;
};

/// A page that loads the bridge script, with `script` run after it and `body` as its body.
std::string bridgePage(const std::string& script, const std::string& body = "");

}  // namespace testing_support
