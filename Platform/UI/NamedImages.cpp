/*
 * Turns a picture name into a decoded image in three steps: resolve the name to a file under the
 * bundle, read that file whole, then decode the bytes. Each step answers absent on failure and
 * ends the chain. No state is kept, so every call goes back to the disk.
 */
#include "Platform/UI/NamedImages.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "Platform/Foundation/Bundle.h"

namespace Platform {
namespace {

// Bigger than any picture a screen shows; a name must not make us read a huge file.
constexpr std::uintmax_t kMaxImageBytes = 64 * 1024 * 1024;

// The error-code overload makes a missing or unreachable path answer false instead of throwing.
bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::optional<QRLData> readImageFile(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Checked before allocating: exactly 64 MiB still passes, one byte more is refused.
    if (error || size > kMaxImageBytes) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    QRLData bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> NamedImages::pathForImageNamed(const std::string& name,
                                                          const Bundle& bundle) {
    if (name.empty() || bundle.bundlePath().empty()) return std::nullopt;
    // Names stay inside the bundle.
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return std::nullopt;
    // Joined as strings because the path operator would drop the bundle path for a name starting
    // with "/".
    const std::string base = bundle.bundlePath() + "/" + name;
    const auto extension = std::filesystem::path(name).extension();
    std::vector<std::string> candidates{base};
    // "Overlay" tries the three suffixed names and lastly "Overlay" itself. The match is
    // case-sensitive, so "A.PNG" tries "A.PNG.png" first and is found as the last candidate.
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
        candidates = {base + ".png", base + "@2x.png", base + ".jpg", base};
    for (const auto& candidate : candidates)
        if (isRegularFile(candidate)) return candidate;
    return std::nullopt;
}

std::optional<Image> NamedImages::imageNamed(const std::string& name) {
    return imageNamed(name, Bundle::mainBundle());
}

std::optional<Image> NamedImages::imageNamed(const std::string& name, const Bundle& bundle) {
    const auto path = pathForImageNamed(name, bundle);
    if (!path) return std::nullopt;
    const auto bytes = readImageFile(*path);
    if (!bytes) return std::nullopt;
    return Image::imageWithData(*bytes);
}

}  // namespace Platform
