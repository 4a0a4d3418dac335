// Writes the audio recorder's pictures ("QRLCapture.bundle/record_button.png", …) into a folder:
// the same pictures the recorder draws when an application ships none. Run it to refresh the
// copies in templates/QRLCapture.bundle and examples/demo/QRLCapture.bundle:
//   build/tools/capture-images/capture-images templates examples/demo
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Plugins/media-capture/QRLCaptureImages.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: capture-images BUNDLE_FOLDER...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        for (const auto& name : QRLCaptureImages::names()) {
            const auto image = QRLCaptureImages::builtinImageNamed(name);
            const auto png = image ? image->pngRepresentation() : std::nullopt;
            if (!png) {
                std::fprintf(stderr, "capture-images: cannot draw %s\n", name.c_str());
                return 1;
            }
            const std::filesystem::path path = std::filesystem::path(argv[i]) / (name + ".png");
            std::filesystem::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png->data()),
                      static_cast<std::streamsize>(png->size()));
            if (!out) {
                std::fprintf(stderr, "capture-images: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
