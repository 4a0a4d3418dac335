// Other plugins see the file plugin only as a QRLFileSystemRegistry found through their command
// delegate: these tests go that way and never call QRLFile's own members for the lookups.
#include "QuorvelLib/Classes/QRLFileSystemRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"
#include "support/BridgeTestHost.h"

namespace {

using file_test::FilePluginFixture;

class FileSystemRegistryTest : public FilePluginFixture {
  protected:
    /// The registry as a plugin finds it: the "File" service of its command delegate.
    std::shared_ptr<QRLFileSystemRegistry> registry() {
        file();
        delegate->registerPlugin("File", plugin);
        return QRLFileSystemRegistry::fromCommandDelegate(delegate);
    }
};

TEST_F(FileSystemRegistryTest, FoundOnlyWhenTheFileServiceIsARegistry) {
    EXPECT_EQ(QRLFileSystemRegistry::fromCommandDelegate(nullptr), nullptr);
    EXPECT_EQ(QRLFileSystemRegistry::fromCommandDelegate(delegate), nullptr) << "no File service";

    delegate->registerPlugin("File", std::make_shared<testing_support::EchoPlugin>());
    EXPECT_EQ(QRLFileSystemRegistry::fromCommandDelegate(delegate), nullptr)
        << "a plugin that is no registry";

    const auto found = registry();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(dynamic_cast<QRLFile*>(found.get()), plugin.get()) << "the same file plugin";
}

TEST_F(FileSystemRegistryTest, LookupsThroughTheInterface) {
    startPlugin(QRLValue{{"iosextrafilesystems", ""}});  // no "root" file system
    const auto files = registry();
    ASSERT_NE(files, nullptr);
    const std::string persistentPath = docs() + "/notes.txt";
    file_test::writeFile(persistentPath, "hello");

    const auto record = files->fileSystemURLforLocalPath(persistentPath);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->absoluteURL(), file_test::url("persistent", "/notes.txt"));
    EXPECT_EQ(files->fileSystemURLforLocalPath("/nowhere/at/all.txt"), std::nullopt)
        << "a path outside every registered root";

    const auto fileSystem = files->filesystemForURL(record);
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(fileSystem->name(), "persistent");
    EXPECT_EQ(files->filesystemForURL(std::nullopt), nullptr);
    EXPECT_EQ(files->filesystemForURL(QRLFilesystemURL("qrlfile://localhost/unknown/a")), nullptr);
    EXPECT_EQ(files->filesystemPathForURL(*record), persistentPath);

    const auto entry = files->makeEntryForURL(*Platform::URL::URLWithString(record->absoluteURL()));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)["fullPath"], "/notes.txt");
    EXPECT_EQ((*entry)["filesystemName"], "persistent");
    EXPECT_EQ((*entry)["isFile"], true);

    EXPECT_EQ(files->mimeTypeForPath("/a/photo.JPG"), "image/jpeg");
    EXPECT_EQ(files->mimeTypeForPath("/a/noextension"), std::nullopt);
}

TEST_F(FileSystemRegistryTest, AFileSystemRegisteredByAnotherPluginIsServed) {
    startPlugin(QRLValue{{"iosextrafilesystems", ""}});
    const auto files = registry();
    ASSERT_NE(files, nullptr);
    const std::string root = docs() + "/Pictures";
    file_test::writeFile(root + "/cat.png", "png");

    files->registerFilesystem(nullptr);  // ignored, and no later lookup trips over it
    files->registerFilesystem(std::make_shared<QRLLocalFilesystem>("pictures", root));

    // The deeper root wins over "persistent", which holds the same file one level up.
    const auto record = files->fileSystemURLforLocalPath(root + "/cat.png");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->absoluteURL(), file_test::url("pictures", "/cat.png"));
    EXPECT_EQ(files->filesystemPathForURL(*record), root + "/cat.png");

    // The page reaches it too, at the next type number.
    const auto all = call("requestAllFileSystems");
    ASSERT_EQ(all.status, file_test::kOK);
    ASSERT_TRUE(all.message && all.message->is_array());
    EXPECT_EQ(all.message->back()["filesystemName"], "pictures");
    const auto read = call("readAsText", {file_test::url("pictures", "/cat.png"), "UTF-8", 0, -1});
    EXPECT_EQ(file_test::FilePluginFixture::text(read), "\"png\"");
}

// A transfer looks up paths on its own queue while another plugin may register a file system on
// the main thread; the lookups must see either the old or the new registry, never a torn one.
// An unguarded registry shows here in the sanitizer builds, as a race or a read of freed memory.
TEST_F(FileSystemRegistryTest, LookupsOnOtherThreadsWhileRegistering) {
    const auto files = registry();
    ASSERT_NE(files, nullptr);
    const std::string path = docs() + "/shared.txt";
    file_test::writeFile(path, "x");

    constexpr int kRegistrations = 200;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const auto record = files->fileSystemURLforLocalPath(path);
                if (!record || record->fileSystemName() != "persistent") ++wrong;
                if (!files->filesystemForURL(record)) ++wrong;
            }
        });
    }
    for (int i = 0; i < kRegistrations; ++i) {
        files->registerFilesystem(
            std::make_shared<QRLLocalFilesystem>("extra" + std::to_string(i), tmp()));
    }
    done = true;
    for (auto& reader : readers) reader.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(files->filesystemForURL(QRLFilesystemURL(
                  file_test::url("extra" + std::to_string(kRegistrations - 1), "/"))),
              nullptr);
}

}  // namespace
