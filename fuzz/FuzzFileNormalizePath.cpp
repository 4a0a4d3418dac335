// Normalises arbitrary paths. The result has no ".", ".." or empty components, keeps whether the
// path was absolute, is its own normal form, and joined to a root names a place below it.
#include <cstdint>
#include <string>

#include "FuzzFileRoots.h"
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz_file::check;
    static const char* const kTarget = "FuzzFileNormalizePath";
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string normal = QRLLocalFilesystem::normalizePath(raw);

    const bool absolute = !raw.empty() && raw[0] == '/';
    check(absolute == (!normal.empty() && normal[0] == '/'), kTarget, "absoluteness changed", raw);
    check(normal.find("//") == std::string::npos, kTarget, "an empty component is left", normal);
    check(normal.size() <= 1 || normal.back() != '/', kTarget, "a trailing / is left", normal);
    check(fuzz_file::staysBelow("/r" + std::string(absolute ? "" : "/") + normal, "/r"), kTarget,
          "a dot component is left", normal);
    check(QRLLocalFilesystem::normalizePath(normal) == normal, kTarget, "not its own normal form",
          normal);

    static QRLLocalFilesystem fs("persistent", "/box/Documents");
    const std::string local = fs.filesystemPathForFullPath(raw);
    check(fuzz_file::staysBelow(local, fs.fsRoot()), kTarget, "a local path outside the root",
          local);
    return 0;
}
