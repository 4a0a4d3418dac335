/*
 * Writes Info.plist files into a temporary directory and reads them back through a Bundle. The
 * first test covers strings, booleans, arrays and nested dictionaries. The second checks that a
 * missing or malformed file gives empty results instead of a failure.
 */
#include "Platform/Foundation/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Testing/TemporarySandbox.h"

namespace {

TEST(Bundle, ReadsInfoPlistKeys) {
    Platform::Testing::TemporaryDirectory dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the bundle reads the file.
    std::ofstream(dir.path() + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.demo</string>
  <key>CFBundleDisplayName</key><string>Demo</string>
  <key>UIApplicationExitsOnSuspend</key><true/>
  <key>UISupportedInterfaceOrientations</key>
  <array><string>UIInterfaceOrientationPortrait</string><string>UIInterfaceOrientationLandscapeLeft</string></array>
  <key>CFBundleURLTypes</key>
  <array><dict><key>CFBundleURLSchemes</key><array><string>demo</string></array></dict></array>
</dict>
</plist>)";
    // The trailing slash is there to be dropped: bundlePath must give the directory without it.
    Platform::Bundle bundle(dir.path() + "/");
    EXPECT_EQ(bundle.bundlePath(), dir.path());
    EXPECT_EQ(bundle.bundleIdentifier(), "org.example.demo");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"), QRLValue("Demo"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend"), QRLValue(true));
    EXPECT_EQ(
        bundle.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"),
        QRLValue::array({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"}));
    // The lookup result is dereferenced first, then indexed by position and key: first URL type,
    // its schemes, first scheme.
    EXPECT_EQ((*bundle.objectForInfoDictionaryKey("CFBundleURLTypes"))[0]["CFBundleURLSchemes"][0],
              "demo");
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("NSLocationAlwaysUsageDescription"));
}

TEST(Bundle, MissingOrBrokenInfoPlistReadsAsEmpty) {
    Platform::Testing::TemporaryDirectory dir;
    EXPECT_TRUE(Platform::Bundle(dir.path()).infoDictionary().empty());
    std::ofstream(dir.path() + "/Info.plist") << "<plist><array><string>x</string></array></plist>";
    // This file is well formed but its root is an array, so there are no keys to serve.
    Platform::Bundle notADictionary(dir.path());
    EXPECT_TRUE(notADictionary.infoDictionary().empty());
    EXPECT_FALSE(notADictionary.bundleIdentifier());
    // Opening the file again truncates it. The new text lacks its closing dict and plist tags, and
    // its identifier is an integer, so no identifier string may come back.
    std::ofstream(dir.path() + "/Info.plist")
        << "<plist><dict><key>CFBundleIdentifier</key><integer>3</integer>";
    EXPECT_FALSE(Platform::Bundle(dir.path()).bundleIdentifier());
    // An empty path must also give an empty dictionary.
    EXPECT_TRUE(Platform::Bundle("").infoDictionary().empty());
}

}  // namespace
