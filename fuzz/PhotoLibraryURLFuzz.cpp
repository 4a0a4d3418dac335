// Fuzzes asset-URL parsing and the lookup behind it: any text a page hands over as an asset URL
// (in either form) must find an asset or none, never crash, and never find one it does not name.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

using Platform::FolderPhotoLibrary;
constexpr FolderPhotoLibrary::Key kKey = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};

struct Library {
    Library() {
        Platform::Testing::PhotoLibraryFixtures::writeFile(folder.path() + "/a.jpg", {0xFF, 0xD8});
        Platform::Testing::PhotoLibraryFixtures::writeFile(folder.path() + "/Album/b.png", {0x89});
        library = std::make_shared<FolderPhotoLibrary>(folder.path(), kKey);
        known = {FolderPhotoLibrary::assetURL(kKey, "a.jpg"),
                 FolderPhotoLibrary::assetURL(kKey, "Album/b.png")};
    }
    Platform::Testing::TemporaryDirectory folder;
    std::shared_ptr<FolderPhotoLibrary> library;
    std::vector<std::string> known;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Library fixture;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = FolderPhotoLibrary::parseAssetURL(text);
    if (parsed) {
        // What parses is exactly the shape asset URLs are written in.
        const std::string rebuilt = "assets-library://asset/asset." + parsed->extension +
                                    "?id=" + parsed->identifier + "&ext=" + parsed->extension;
        if (rebuilt != text) std::abort();
    }
    const auto result = fixture.library->lookUp(text);
    if (result.error) std::abort();  // nothing here is refused
    if (result.asset) {
        bool isKnown = false;
        for (const auto& url : fixture.known) isKnown |= url == text;
        if (!isKnown) std::abort();
    }
    // A few known URLs, mutated at one place, must stay found only when unchanged.
    if (size >= 2) {
        std::string mutated = fixture.known[data[0] % 2];
        mutated[data[1] % mutated.size()] = static_cast<char>(data[size - 1]);
        const auto found = fixture.library->lookUp(mutated).asset;
        if (found && mutated != fixture.known[data[0] % 2]) std::abort();
    }
    return 0;
}
