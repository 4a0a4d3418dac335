// Asks the URL protocol's rules about arbitrary requests. The input is lines: the first is the
// URL text, each further line "name: value" a header field (so "vc", "User-Agent", "rc" and
// "cmds" are reached). Nothing may crash; a controller is found only when it is registered; a
// local file URL the rules admit names, decoded and normalised, a path inside a readable root;
// rules rebuilt from their published state decide alike; and the state reader takes any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "FuzzURLProtocolRules: %s\n", what);
    std::abort();
}

const std::vector<std::string> kRoots = {"/apps/Demo.bundle", "/home/u/.local/share/quorvel/x"};

struct Rules {
    QRLURLProtocolRules original;
    std::unique_ptr<QRLURLProtocolRules> rebuilt;
    Rules() {
        original.setWhitelist(std::make_shared<QRLWhitelist>(std::vector<std::string>{
            "file:///*", "content:///*", "data:///*", "http://allowed.example/*", "*.wild.test",
            "https://h.example:8443/p/*"}));
        original.addIdentity(77);
        original.addIdentity(140234567890);
        original.setReadableRoots(kRoots);
        rebuilt = std::make_unique<QRLURLProtocolRules>(original.state());
    }
};

bool insideARoot(const std::string& path) {
    for (const auto& root : kRoots) {
        if (path.compare(0, root.size(), root) == 0 &&
            (path.size() == root.size() || path[root.size()] == '/'))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Platform::Log::setSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    static Rules rules;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)Platform::RequestFilterState::fromSerialized(input);

    const std::size_t firstEnd = std::min(input.find('\n'), input.size());
    Platform::URLRequest request{std::string(input.substr(0, firstEnd))};
    for (std::size_t start = firstEnd + 1; start < input.size();) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view line = input.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            request.addValue(std::string(value), std::string(line.substr(0, colon)));
        }
        start = end + 1;
    }

    const auto decision = rules.original.decide(request);
    if (decision.controller)
        check(rules.original.isRegistered(*decision.controller),
              "a controller that is not registered");
    const auto again = rules.rebuilt->decide(request);
    check(again.verdict == decision.verdict && again.controller == decision.controller &&
              again.commands == decision.commands && again.requestNumber == decision.requestNumber,
          "rebuilt rules decide otherwise");

    const std::string& url = request.URL();
    const bool readable = rules.original.fileURLIsReadable(url);
    check(readable == rules.rebuilt->fileURLIsReadable(url), "rebuilt file rule differs");
    const auto colon = url.find(':');
    const bool isFile =
        colon != std::string::npos && Platform::lowercaseString(url.substr(0, colon)) == "file";
    if (readable && isFile) {
        const auto path = QRLURLProtocolRules::normalizedFilePath(url);
        check(path.has_value(), "an admitted file URL without a path");
        check(insideARoot(*path), "an admitted file lies outside every root");
        // Normalised by text: what the file system would resolve "." and ".." to, by itself.
        std::string normal = std::filesystem::path(*path).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        check(normal == *path, "an admitted path is not normalised");
    }
    return 0;
}
