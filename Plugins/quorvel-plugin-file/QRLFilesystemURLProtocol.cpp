/*
 * Answers the web engine's requests for qrlfile URLs from the file systems registered with the
 * file plugin. One shared handler serves the scheme: it parses a task's URL, looks up the file
 * system, then reads on the global queue, and the read's completion finishes the task with 200 or
 * 404.
 */
#include "Plugins/quorvel-plugin-file/QRLFilesystemURLProtocol.h"

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/UI/WebEngine.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"

using Platform::URLSchemeResponse;

namespace {

std::string resourceSpecifier(const std::string& url) {
    const auto colon = url.find(':');
    return colon == std::string::npos ? url : url.substr(colon + 1);
}

URLSchemeResponse::HeaderFields noCacheHeaders() {
    return {{"Cache-Control", "no-cache"}};
}

}  // namespace

void QRLFilesystemURLProtocol::registerClass() {
    // Built on the first call and reused by later ones; with no engine nothing is registered, and
    // a later call tries again.
    static const auto handler = std::make_shared<QRLFilesystemURLProtocol>();
    if (auto* engine = Platform::WebEngine::shared())
        engine->registerURLSchemeHandler(QRLFilesystemURL::kScheme, handler);
}

bool QRLFilesystemURLProtocol::canInitWithRequest(const Platform::URLRequest& request) {
    return request.scheme() == QRLFilesystemURL::kScheme;
}

bool QRLFilesystemURLProtocol::requestIsCacheEquivalent(const Platform::URLRequest& a,
                                                        const Platform::URLRequest& b) {
    return resourceSpecifier(a.URL()) == resourceSpecifier(b.URL());
}

void QRLFilesystemURLProtocol::startURLSchemeTask(
    const std::shared_ptr<Platform::URLSchemeTask>& task) {
    const QRLFilesystemURL url(task->request().URL());
    // The plugin is held weakly elsewhere, so it may be null here.
    const auto plugin = QRLFile::filePlugin();
    const auto fileSystem = plugin ? plugin->filesystemForURL(url) : nullptr;
    if (!fileSystem) {
        // A URL that names no file system is answered like a failed read.
        task->didFinishWithResponse(URLSchemeResponse(404, noCacheHeaders(), {}));
        return;
    }
    // Captured by value, so the task and file system outlive this method's return.
    Platform::GlobalQueue::shared().async([task, fileSystem, url] {
        fileSystem->readFileAtURL(
            url, 0, -1,
            [task](std::optional<QRLData> data, std::optional<std::string> mimeType, int error) {
                URLSchemeResponse::HeaderFields headers = noCacheHeaders();
                // Present but empty data still answers 200.
                if (error != 0 || !data) {
                    task->didFinishWithResponse(URLSchemeResponse(404, std::move(headers), {}));
                    return;
                }
                if (mimeType) headers.emplace_back("Content-Type", *mimeType);
                task->didFinishWithResponse(
                    URLSchemeResponse(200, std::move(headers), std::move(*data)));
            });
    });
}
