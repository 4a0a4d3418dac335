// Parses arbitrary text as a file-system URL. A record never carries a full path without the URL
// it came from; a qrlfile full path is empty or begins with "/"; and the local path a file
// system makes of any full path lies below its root.
#include <cstdint>
#include <string>

#include "FuzzFileRoots.h"
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"
#include "QuorvelLib/Classes/QRLFilesystemURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz_file::check;
    static const char* const kTarget = "FuzzFilesystemURL";
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QRLFilesystemURL record(text);
    (void)record.absoluteURL();
    if (!record.url()) {
        check(!record.fileSystemName() && !record.fullPath(), kTarget,
              "a record without URL names something", text);
        return 0;
    }
    const auto& fullPath = record.fullPath();
    if (!fullPath) return 0;
    if (record.url()->scheme() == QRLFilesystemURL::kScheme)
        check(fullPath->empty() || (*fullPath)[0] == '/', kTarget,
              "a full path not beginning with /", *fullPath);

    static QRLLocalFilesystem documents("persistent", "/box/Documents");
    static QRLLocalFilesystem root("root", "/");
    for (QRLLocalFilesystem* fs : {&documents, &root}) {
        const auto local = fs->filesystemPathForURL(record);
        check(local.has_value(), kTarget, "a full path without a local path", *fullPath);
        check(fuzz_file::staysBelow(*local, fs->fsRoot()), kTarget, "a local path outside its root",
              *local);
        // The record a file system makes of a local path below its root names the same place.
        const auto again = fs->URLforFilesystemPath(*local);
        check(again.has_value(), kTarget, "a local path below the root has no record", *local);
        check(fs->filesystemPathForURL(*again) == local, kTarget,
              "a record does not lead back to its path", *local);
    }
    return 0;
}
