/*
 * Narrows a local file system to a short list of visible folders, gathered once in the
 * constructor. isVisible does the comparison by text, and filesystemPathForURL turns its refusal
 * into an absent path. The three actions overridden here make that check before handing on to
 * QRLLocalFilesystem, so a refused path gets the not-found answer and the base action never runs
 * for it.
 */
#include "Plugins/quorvel-plugin-file/QRLRootFilesystem.h"

#include <algorithm>
#include <filesystem>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Sandbox.h"

namespace {

QRLPluginResult::Ptr notFound() {
    return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::IO_ERROR, NOT_FOUND_ERR);
}

}  // namespace

QRLRootFilesystem::QRLRootFilesystem(std::string name, std::string root)
    : QRLLocalFilesystem(std::move(name), std::move(root)) {
    // Folders are stored without a trailing "/", because isVisible looks at the character just
    // past the folder's length: "/a/b/../c/" becomes "/a/c". "/" itself is kept, and an empty or
    // repeated path is dropped.
    auto add = [&](const std::filesystem::path& path) {
        std::string text = path.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        if (!text.empty() && std::find(visibleFolders_.begin(), visibleFolders_.end(), text) ==
                                 visibleFolders_.end())
            visibleFolders_.push_back(std::move(text));
    };
    const std::string& bundle = Platform::Bundle::mainBundle().bundlePath();
    if (!bundle.empty()) {
        std::error_code error;
        add(std::filesystem::absolute(bundle, error));
        // This fails when the bundle folder does not exist; then only the absolute form is kept.
        const auto resolved = std::filesystem::canonical(bundle, error);
        if (!error) add(resolved);
    }
    if (Platform::Sandbox::isInstalled()) add(Platform::Sandbox::current().root());
}

bool QRLRootFilesystem::isVisible(const std::string& localPath) const {
    std::string path = normalizePath(localPath);
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return std::any_of(visibleFolders_.begin(), visibleFolders_.end(), [&](const std::string& f) {
        // Needs its own case: for "/etc" the boundary test below would look at 'e', find no "/"
        // and refuse it.
        if (f == "/") return true;
        // With "/app/My.app" visible, "/app/My.app/x" passes, but "/app/My.app2" has '2' at index
        // 11 and fails.
        return path.compare(0, f.size(), f) == 0 &&
               (path.size() == f.size() || path[f.size()] == '/');
    });
}

std::optional<std::string> QRLRootFilesystem::filesystemPathForURL(const QRLFilesystemURL& url) {
    auto path = QRLLocalFilesystem::filesystemPathForURL(url);
    if (!path || !isVisible(*path)) return std::nullopt;
    return path;
}

QRLPluginResult::Ptr QRLRootFilesystem::getFileForURL(const QRLFilesystemURL& baseURI,
                                                      const std::string& requestedPath,
                                                      const QRLValue& options) {
    // The path asked for, as the local file system joins it: inside the directory even with a
    // leading "/". Only a visible one is looked up (or made).
    std::string base = stripQueryParametersFromPath(baseURI.fullPath().value_or(""));
    std::string_view requested(requestedPath);
    while (!requested.empty() && requested.front() == '/') requested.remove_prefix(1);
    // Base "/docs" and request "//a.txt" give "/docs/a.txt"; with an empty base the request is
    // used as it stands.
    const std::string joined = base.empty() ? requestedPath : base + "/" + std::string(requested);
    if (requestedPath.find(':') == std::string::npos &&
        requestedPath.find('\0') == std::string::npos &&
        !isVisible(filesystemPathForFullPath(joined)))
        return notFound();
    return QRLLocalFilesystem::getFileForURL(baseURI, requestedPath, options);
}

QRLPluginResult::Ptr QRLRootFilesystem::setMetadataForURL(const QRLFilesystemURL& localURI,
                                                          const QRLValue& options) {
    // Only the presence of a path matters here; its text is not used.
    if (!filesystemPathForURL(localURI)) return notFound();
    return QRLLocalFilesystem::setMetadataForURL(localURI, options);
}

QRLPluginResult::Ptr QRLRootFilesystem::truncateFileAtURL(const QRLFilesystemURL& localURI,
                                                          std::uint64_t atPosition) {
    if (!filesystemPathForURL(localURI)) return notFound();
    return QRLLocalFilesystem::truncateFileAtURL(localURI, atPosition);
}
