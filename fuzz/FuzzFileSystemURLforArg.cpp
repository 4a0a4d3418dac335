// Resolves arbitrary URL arguments the way every file action does, against the registry of a file
// plugin in a temporary sandbox. Whatever the text, the local path of the record's file system
// lies below that file system's root, and local paths outside the sandbox are only ever reached
// through the file systems whose roots are outside it ("bundle", "root").
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzFileRoots.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"
#include "support/RecordingCommandDelegate.h"

namespace {

struct Plugin {
    Plugin() {
        std::filesystem::create_directories(bundle.path() + "/www");
        std::filesystem::create_directories(sandbox.sandbox().documentsDirectory() + "/dir/sub");
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
        plugin = std::make_shared<QRLFile>();
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }
    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLFile> plugin;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz_file::check;
    static const char* const kTarget = "FuzzFileSystemURLforArg";
    static Plugin setup;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& arg :
         {text, "qrlfile://localhost/persistent/" + text, "file://" + text}) {
        const auto record = setup.plugin->fileSystemURLforArg(arg);
        const auto fs =
            std::dynamic_pointer_cast<QRLLocalFilesystem>(setup.plugin->filesystemForURL(record));
        if (!fs) continue;
        const auto local = fs->filesystemPathForURL(*record);
        check(local.has_value(), kTarget, "a record of a local file system has no local path", arg);
        check(fuzz_file::staysBelow(*local, fs->fsRoot()), kTarget, "a local path outside its root",
              *local);
        if (fs->name() != "bundle" && fs->name() != "root")
            check(setup.sandbox.sandbox().contains(fs->fsRoot()), kTarget,
                  "a sandbox root outside the sandbox", fs->fsRoot());
    }
    return 0;
}
