/*
 * Runs the page's uploads and downloads over URL connections, each tracked by a delegate record
 * kept in a table under the page's object id. An upload first obtains its content from a data URL,
 * a registered file system or a local path, then builds the request, registers the record and
 * starts the connection. A download resolves its target, builds a plain request and follows the
 * same register-then-start order. One lock guards the table and the lazily made queue. Failures
 * found before a record exists are answered through the command; an abort answers through the
 * record's stored callback id.
 */
#include "Plugins/file-transfer/QRLFileTransfer.h"

#include <algorithm>
#include <span>
#include <vector>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Foundation/FileReader.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/BoundStreamPair.h"
#include "Platform/Net/ReadStream.h"
#include "Platform/Net/URLConnection.h"
#include "Platform/Net/WriteStream.h"
#include "Plugins/file-transfer/QRLFileTransferDelegate.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLFileSystem.h"
#include "QuorvelLib/Classes/QRLFileSystemRegistry.h"
#include "QuorvelLib/Classes/QRLFilesystemURL.h"

namespace {

// Every text argument of a transfer is read the way "%@" writes it (a number sent as a file key
// or an id still names it), with the action's default only when the argument is missing.
std::string textOrDefault(const QRLInvokedUrlCommand& command, std::size_t index,
                          const char* fallback) {
    return command.descriptionArgument(index).value_or(fallback);
}

/// A flag: a number or boolean by its value, any other value given as false; `fallback` only
/// when the argument is missing or null.
bool flagArgument(const QRLInvokedUrlCommand& command, std::size_t index, bool fallback) {
    // Presence is tested first because an empty boolArgument cannot tell a missing argument from
    // one of another kind. With a fallback of true, an absent flag gives true, while a given value
    // that cannot be read as a flag gives false.
    if (!command.argumentAtIndex(index)) return fallback;
    return command.boolArgument(index).value_or(false);
}

/// Opens a local file for an upload; absent with the platform's error when it cannot be read.
std::optional<QRLFileTransfer::FileData> openFile(const std::string& path,
                                                  std::optional<Platform::PlatformError>& error) {
    auto reader = Platform::FileReader::open(path, &error);
    if (!reader) return std::nullopt;
    // Only the open reader is set here, so the content is not in memory yet and size() comes from
    // the reader.
    QRLFileTransfer::FileData file;
    file.file = std::make_shared<const Platform::FileReader>(std::move(*reader));
    return file;
}

/// Writes one piece of a streamed body whole: false after a failed write.
bool writePiece(Platform::WriteStream& stream, const std::uint8_t* bytes, std::size_t length) {
    std::size_t written = 0;
    while (written < length) {
        // A write may take fewer bytes than offered, so each round resumes where the last one
        // stopped: if 60 of 100 bytes are taken, the next call offers the remaining 40.
        const long result = stream.write(bytes + written, length - written);
        if (result < 0) {
            const auto error = stream.streamError();
            QRLLog("WriteStreamError domain: %ld error: %ld", error.domain, error.error);
            return false;
        }
        // A write that takes nothing also ends the piece, since repeating it could loop without
        // progress.
        if (result == 0) return false;
        written += static_cast<std::size_t>(result);
    }
    return true;
}

/// Writes the open file's bytes (as many as it had when opened), read piece by piece: false
/// when a read or a write fails (a file that shrank ends the body short of its length).
bool writeFile(Platform::WriteStream& stream, const Platform::FileReader& file) {
    // One buffer is reused for the whole file, so memory use does not grow with the file's size.
    std::vector<std::uint8_t> buffer(256 * 1024);
    const std::uint64_t length = file.size();
    std::uint64_t done = 0;
    while (done < length) {
        // The last round asks only for what is left: a 600 KiB file is requested as 256, 256 and
        // 88 KiB when every read is full.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        const std::size_t got = file.readAt(done, std::span(buffer.data(), want));
        if (got == 0) return false;
        if (!writePiece(stream, buffer.data(), got)) return false;
        done += got;
    }
    return true;
}

void append(QRLData& data, const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
}

}  // namespace

const QRLPlugin::ActionTable& QRLFileTransfer::actionTable() const {
    static const ActionTable table{
        {"upload", action(&QRLFileTransfer::upload)},
        {"download", action(&QRLFileTransfer::download)},
        {"abort", action(&QRLFileTransfer::abort)},
    };
    return table;
}

// Bytes in memory win over an open file. With neither, the size is 0, the same as for an empty
// file, so the request builder asks present() rather than testing the size.
std::uint64_t QRLFileTransfer::FileData::size() const {
    if (bytes) return bytes->size();
    return file ? file->size() : 0;
}

// Empties the table without cancelling anything; cancelling is onReset's work.
void QRLFileTransfer::pluginInitialize() {
    std::lock_guard lock(activeTransfersLock_);
    activeTransfers_.clear();
}

// Gives delegates and callbacks a share in the plugin, so it outlives the call that created them.
// The plugin must already be owned by a shared_ptr, or shared_from_this throws.
std::shared_ptr<QRLFileTransfer> QRLFileTransfer::self() {
    return std::static_pointer_cast<QRLFileTransfer>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Requests.

void QRLFileTransfer::applyRequestHeaders(const std::optional<QRLValue>& headers,
                                          Platform::MutableURLRequest& req) {
    // The defaults go in first so that a page header of the same name replaces them in the loop
    // below.
    req.setValue("XMLHttpRequest", "X-Requested-With");
    const auto delegate = commandDelegate();
    const std::string userAgent = delegate ? delegate->userAgent() : std::string();
    if (!userAgent.empty()) req.setValue(userAgent, "User-Agent");
    if (!headers || !headers->is_object()) return;
    for (const auto& [name, entry] : headers->items()) {
        const QRLValue value = entry.is_null() ? QRLValue("null") : entry;
        // Earlier values under this name are cleared before the page's own are added one by one.
        // For {"X": ["a", 2]} both "a" and "2" are added, a null entry is sent as the text "null",
        // and a name whose value is an object ends up with no value.
        req.setValue(std::nullopt, name);
        // A single value is wrapped in an array so that one loop serves both forms.
        const QRLValue items = value.is_array() ? value : QRLValue::array({value});
        for (const auto& item : items) {
            if (Platform::isNumber(item)) {
                req.addValue(QRLFormat("%@", item), name);
            } else if (item.is_string()) {
                req.addValue(item.get<std::string>(), name);
            }
        }
    }
}

// Builds the whole upload request: arguments, then the checks on server and content, then headers,
// then the form text around the file, then the body. When it returns none it has already answered
// the page with an error, so the caller must simply stop and not answer again.
std::optional<Platform::MutableURLRequest> QRLFileTransfer::requestForUploadCommand(
    const QRLInvokedUrlCommand& command, FileData fileData) {
    const auto source = command.descriptionArgument(0);
    const auto server = command.descriptionArgument(1);
    const std::string fileKey = textOrDefault(command, 2, "file");
    const std::string fileName = textOrDefault(command, 3, "image.jpg");
    const std::optional<std::string> mimeType =
        command.descriptionArgument(4).value_or("image/jpeg");
    const auto params = command.argumentAtIndex(5);
    const bool chunkedMode = flagArgument(command, 7, true);
    const auto headers = command.argumentAtIndex(8);
    const std::string httpMethod = textOrDefault(command, 10, "POST");

    if (!server || !Platform::URL::URLWithString(*server)) {
        QRLLog("File Transfer Error: Invalid server URL %@", server);
        sendError(command, createFileTransferError(TransferUrlError, source, server));
        return std::nullopt;
    }
    if (fileData.present() && !chunkedMode && !fileData.bytes) {
        // One piece: the open file is read whole now.
        if (auto whole = fileData.file->readAll()) {
            fileData.bytes = std::make_shared<const QRLData>(std::move(*whole));
        }
        // The reader is dropped whether or not the read worked. After a failed read nothing is
        // left, so the check below reports TransferFileError, and the one-piece branches further
        // down can rely on the bytes being set.
        fileData.file.reset();
    }
    if (!fileData.present()) {
        sendError(command, createFileTransferError(TransferFileError, source, server));
        return std::nullopt;
    }

    Platform::MutableURLRequest req(*server);
    req.setHTTPMethod(httpMethod);
    const bool hasParams = params && params->is_object();
    if (hasParams) {
        // The "__cookie" parameter is not form data: it becomes the Cookie header here, and the
        // loop over the parameters skips it.
        if (const auto cookie = params->find("__cookie"); cookie != params->end()) {
            req.setValue(
                cookie->is_string() ? cookie->get<std::string>() : QRLFormat("%@", *cookie),
                "Cookie");
            // With automatic handling left on, stored cookies could take the place of the one the
            // page chose.
            req.setHTTPShouldHandleCookies(false);
        }
    }
    // A Content-Type among the page's headers, whatever its value, means that the file is sent
    // bare as the body, without form parts.
    const bool multipart = !(headers && headers->is_object() && headers->contains("Content-Type"));
    if (multipart)
        req.setValue(QRLFormat("multipart/form-data; boundary=%@", kFormBoundary), "Content-Type");
    // Applied after the cookie and the form's content type, so the page's headers have the last
    // word on both.
    applyRequestHeaders(headers, req);

    std::string before;
    if (hasParams) {
        // Each parameter becomes one part ahead of the file: {"a": 1} gives the boundary line, a
        // disposition line naming "a", an empty line, then "1" and a line end. Null values, arrays
        // and objects add no part.
        for (const auto& [key, value] : params->items()) {
            if (value.is_null() || key == "__cookie") continue;
            std::string text;
            if (Platform::isNumber(value)) {
                text = QRLFormat("%@", value);
            } else if (value.is_string()) {
                text = value.get<std::string>();
            } else {
                continue;
            }
            before += QRLFormat("--%@\r\n", kFormBoundary);
            before += QRLFormat("Content-Disposition: form-data; name=\"%@\"\r\n\r\n", key);
            before += text;
            before += "\r\n";
        }
    }
    // The file's own part comes last. Its header lines end with an empty line, after which the raw
    // bytes must follow directly.
    before += QRLFormat("--%@\r\n", kFormBoundary);
    before += QRLFormat("Content-Disposition: form-data; name=\"%@\"; filename=\"%@\"\r\n", fileKey,
                        fileName);
    if (mimeType) before += QRLFormat("Content-Type: %@\r\n", *mimeType);
    before += QRLFormat("Content-Length: %ld\r\n\r\n", static_cast<long>(fileData.size()));
    // Starts with a line end because the file's bytes bring none of their own, and the closing
    // boundary must stand on a new line.
    const std::string after = QRLFormat("\r\n--%@--\r\n", kFormBoundary);

    // The length must equal what the body branches below send. With 300 bytes before, 1000 in the
    // file and 20 after, it is 1320 for a form and 1000 for a bare file.
    const std::uint64_t totalLength =
        fileData.size() + (multipart ? before.size() + after.size() : 0);
    // Set after the page's headers, so the computed length replaces one given by the page.
    req.setValue(QRLFormat("%ld", static_cast<long>(totalLength)), "Content-Length");

    if (chunkedMode) {
        // The request reads one end of the pair while the writer fills the other. The connection
        // starts only after this method returns, so the writer is handed off instead of being run
        // here, where a full buffer could leave it waiting for a reader.
        auto [readStream, writeStream] = Platform::BoundStreamPair::create(kStreamBufferSize);
        req.setHTTPBodyStream(readStream);
        // The writer owns all it needs, as it can run after this method has returned. Copying
        // fileData copies only shared pointers, not the content. The text before the file is moved
        // away here, so its size has to be taken earlier, for the total length.
        auto writer = [writeStream = writeStream, fileData, before = std::move(before), after,
                       multipart] {
            auto writeText = [&](const std::string& text) {
                return text.empty() ||
                       writePiece(*writeStream, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  text.size());
            };
            auto writeFileBytes = [&] {
                // An empty file counts as written, so the closing boundary still goes out.
                if (fileData.size() == 0) return true;
                return fileData.bytes ? writePiece(*writeStream, fileData.bytes->data(),
                                                   fileData.bytes->size())
                                      : writeFile(*writeStream, *fileData.file);
            };
            if (!writeStream->open()) {
                QRLLog("FileTransfer: Failed to open writeStream");
            } else if (multipart) {
                // Stops after the first piece not written whole.
                (void)(writeText(before) && writeFileBytes() && writeText(after));
            } else {
                writeFileBytes();
            }
            // Reached on every path, also after a failed open or write, so that the reading end is
            // not left waiting for more bytes.
            writeStream->close();
        };
        if (const auto delegate = commandDelegate()) {
            delegate->runInBackground(std::move(writer));
        } else {
            Platform::GlobalQueue::shared().async(std::move(writer));
        }
    } else if (multipart) {
        QRLData body;
        // In this branch the total is exactly the size of the three pieces, so the body is
        // allocated once.
        body.reserve(totalLength);
        append(body, before);
        body.insert(body.end(), fileData.bytes->begin(), fileData.bytes->end());
        append(body, after);
        req.setHTTPBody(std::move(body));
    } else {
        // The bytes are shared and const, so the request gets its own copy.
        req.setHTTPBody(QRLData(*fileData.bytes));
    }
    return req;
}

// Fills a record from the command's arguments. The connection and the background task id are still
// unset on return; uploadData adds them before the transfer starts.
std::shared_ptr<QRLFileTransferDelegate> QRLFileTransfer::delegateForUploadCommand(
    const QRLInvokedUrlCommand& command) {
    auto delegate = std::make_shared<QRLFileTransferDelegate>();
    delegate->command = self();
    delegate->callbackId = command.callbackId().value_or("");
    delegate->direction = TRANSFER_UPLOAD;
    delegate->objectId = textOrDefault(command, 9, "");
    delegate->source = command.descriptionArgument(0);
    delegate->target = command.descriptionArgument(1);
    delegate->trustAllHosts = flagArgument(command, 6, false);
    delegate->filePlugin = QRLFileSystemRegistry::fromCommandDelegate(commandDelegate());
    return delegate;
}

// Tries the kinds of source in order: a base64 data URL, a URL claimed by a registered file
// system, then a local path. Each route ends either in uploadData or in one error answer.
void QRLFileTransfer::fileDataForUploadCommand(const QRLInvokedUrlCommand& command) {
    const std::string source = textOrDefault(command, 0, "");
    const auto server = command.descriptionArgument(1);

    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
        const auto comma = source.find(',');
        if (comma == std::string::npos) {
            sendError(command, createFileTransferError(TransferUrlError, source, server));
            return;
        }
        FileData file;
        // Decoding starts just past the comma: in "data:image/png;base64,AAAA" the comma is at
        // index 21, so the text from index 22, "AAAA", is decoded into three bytes.
        file.bytes = std::make_shared<const QRLData>(
            qrl_dataFromBase64String(std::string_view(source).substr(comma + 1)));
        uploadData(std::move(file), command);
        return;
    }

    const auto filePlugin = QRLFileSystemRegistry::fromCommandDelegate(commandDelegate());
    const QRLFilesystemURL sourceURL(source);
    if (const auto fileSystem = filePlugin ? filePlugin->filesystemForURL(sourceURL) : nullptr) {
        // The callback holds the plugin and copies of the command and texts, never references,
        // because it may run after this method has returned.
        auto plugin = self();
        fileSystem->readFileAtURL(
            sourceURL, 0, -1,
            [plugin, command, source, server](std::optional<QRLData> data,
                                              std::optional<std::string>, int) {
                if (!data) {
                    plugin->sendError(command, plugin->createFileTransferError(TransferFileError,
                                                                               source, server));
                    return;
                }
                FileData file;
                file.bytes = std::make_shared<const QRLData>(std::move(*data));
                plugin->uploadData(std::move(file), command);
            });
        return;
    }

    std::optional<std::string> path;
    if (source.starts_with("/")) {
        path = source;
    } else if (const auto url = Platform::URL::URLWithString(source)) {
        path = url->decodedPath();
    }
    if (!path || path->empty()) {
        sendError(command, createFileTransferError(TransferFileError, source, server));
        return;
    }
    std::optional<Platform::PlatformError> error;
    auto opened = openFile(*path, error);
    if (!opened) {
        // The platform's reason goes only to the log; the page is told no more than
        // TransferFileError.
        QRLLog("Error opening file %@: %@", source, error ? error->description() : std::string());
        sendError(command, createFileTransferError(TransferFileError, source, server));
        return;
    }
    uploadData(std::move(*opened), command);
}

void QRLFileTransfer::uploadData(FileData fileData, const QRLInvokedUrlCommand& command) {
    auto req = requestForUploadCommand(command, std::move(fileData));
    if (!req) return;
    auto delegate = delegateForUploadCommand(command);
    auto connection = Platform::URLConnection::initWithRequest(std::move(*req), delegate, false);
    // Must be set before the record enters the table, since abort, onReset and the expiration
    // handler all dereference record->connection.
    delegate->connection = connection;
    connection->setDelegateQueue(queue());
    // The handler holds the record weakly, so that it does not keep a finished transfer alive;
    // once the record is gone it does nothing.
    std::weak_ptr<QRLFileTransferDelegate> weak = delegate;
    const std::uint64_t task = beginBackgroundTaskWithExpirationHandler([weak] {
        if (auto record = weak.lock()) record->cancelTransfer(*record->connection);
    });
    {
        std::lock_guard lock(activeTransfersLock_);
        delegate->backgroundTaskID = task;
        activeTransfers_[delegate->objectId] = delegate;
    }
    // Started last: a transfer that ended before its record was in the table would find nothing to
    // remove, and the record added afterwards would stay.
    connection->start();
}

// ---------------------------------------------------------------------------------------------
// Actions.

void QRLFileTransfer::upload(const QRLInvokedUrlCommand& command) {
    fileDataForUploadCommand(command);
}

// Works out the target first, as a URL for the record and as a text for the error answer, and only
// then checks the source. Nothing is registered until the source has proved to be a valid URL.
void QRLFileTransfer::download(const QRLInvokedUrlCommand& command) {
    const auto source = command.descriptionArgument(0);
    const std::string targetArgument = textOrDefault(command, 1, "");
    const bool trustAllHosts = flagArgument(command, 2, false);
    const std::string objectId = textOrDefault(command, 3, "");
    const auto headers = command.argumentAtIndex(4);

    const auto filePlugin = QRLFileSystemRegistry::fromCommandDelegate(commandDelegate());

    std::optional<Platform::URL> targetURL;
    std::string filePath;
    if (targetArgument.starts_with("/")) {
        // Every "//" once, left to right, as the platform's replacement does.
        for (std::size_t i = 0; i < targetArgument.size(); ++i) {
            // The result is not scanned again: "/a//b" becomes "/a/b", but "/a///b" becomes
            // "/a//b", because the third slash starts afresh.
            filePath += targetArgument[i];
            if (targetArgument[i] == '/' && i + 1 < targetArgument.size() &&
                targetArgument[i + 1] == '/')
                ++i;
        }
        const auto localURL =
            filePlugin ? filePlugin->fileSystemURLforLocalPath(filePath) : std::nullopt;
        // Without a file plugin or a matching file system targetURL stays empty, and the record
        // then carries no target text either.
        if (localURL) targetURL = localURL->url();
    } else {
        targetURL = Platform::URL::URLWithString(targetArgument);
        filePath = targetArgument;
    }

    if (!source || !Platform::URL::URLWithString(*source)) {
        QRLLog("File Transfer Error: Invalid server URL %@", source);
        sendError(command, createFileTransferError(TransferUrlError, source, filePath));
        return;
    }

    Platform::MutableURLRequest req(*source);
    req.setHTTPMethod("GET");
    applyRequestHeaders(headers, req);

    auto delegate = std::make_shared<QRLFileTransferDelegate>();
    delegate->command = self();
    delegate->direction = TRANSFER_DOWNLOAD;
    delegate->callbackId = command.callbackId().value_or("");
    delegate->objectId = objectId;
    delegate->source = source;
    if (targetURL) delegate->target = targetURL->absoluteString();
    delegate->targetURL = targetURL;
    delegate->trustAllHosts = trustAllHosts;
    delegate->filePlugin = filePlugin;

    std::weak_ptr<QRLFileTransferDelegate> weak = delegate;
    const std::uint64_t task = beginBackgroundTaskWithExpirationHandler([weak] {
        if (auto record = weak.lock()) record->cancelTransfer(*record->connection);
    });
    auto connection = Platform::URLConnection::initWithRequest(std::move(req), delegate, false);
    delegate->connection = connection;
    connection->setDelegateQueue(queue());
    {
        // The record is entered before the start is queued, so an abort that arrives at once can
        // already find it.
        std::lock_guard lock(activeTransfersLock_);
        delegate->backgroundTaskID = task;
        activeTransfers_[objectId] = delegate;
    }
    // The task holds the connection itself, which keeps it alive until it starts even if the
    // record has left the table by then.
    Platform::GlobalQueue::shared().async([connection] { connection->start(); });
}

// Cancels the transfer with the given id and reports TransferAbortError to that transfer's
// callback, not to the callback of the abort call. An unknown id is ignored without an answer.
void QRLFileTransfer::abort(const QRLInvokedUrlCommand& command) {
    const std::string objectId = textOrDefault(command, 0, "");
    std::lock_guard lock(activeTransfersLock_);
    const auto it = activeTransfers_.find(objectId);
    if (it == activeTransfers_.end()) return;
    // A copy of the pointer, not a reference into the table: cancelling may erase the entry, yet
    // the record is still read below for the answer.
    const auto record = it->second;
    if (!record->cancelTransfer(*record->connection)) return;  // it is ending by itself
    auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(
        QRLResultStatus::ERROR,
        createFileTransferError(TransferAbortError, record->source, record->target));
    answer(record->callbackId, std::move(result));
}

// Cancels every transfer without answering the page.
void QRLFileTransfer::onReset() {
    std::lock_guard lock(activeTransfersLock_);
    while (!activeTransfers_.empty()) {
        // The key and the record are copied, and each round starts again from the first entry,
        // because cancelling may erase the entry and make a kept iterator invalid.
        const std::string objectId = activeTransfers_.begin()->first;
        const auto record = activeTransfers_.begin()->second;
        record->cancelTransfer(*record->connection);
        // cancelTransfer took it out; make sure of it, so the loop always ends.
        const auto again = activeTransfers_.find(objectId);
        // Only the record just cancelled is erased; another one found under the same id is left
        // for the next round to cancel.
        if (again != activeTransfers_.end() && again->second == record)
            activeTransfers_.erase(again);
    }
}

// ---------------------------------------------------------------------------------------------
// Table, queue, background tasks, answers.

std::map<std::string, std::shared_ptr<QRLFileTransferDelegate>> QRLFileTransfer::activeTransfers()
    const {
    // Returns a copy of the table, so a caller can walk it without the lock; the records in it are
    // still the shared ones.
    std::lock_guard lock(activeTransfersLock_);
    return activeTransfers_;
}

std::shared_ptr<Platform::OperationQueue> QRLFileTransfer::queue() {
    // Uploads and downloads share one queue, made on first use. The lock keeps two simultaneous
    // first calls from making one each.
    std::lock_guard lock(activeTransfersLock_);
    if (!queue_) queue_ = std::make_shared<Platform::OperationQueue>();
    return queue_;
}

void QRLFileTransfer::removeActiveTransfer(QRLFileTransferDelegate& record) {
    std::lock_guard lock(activeTransfersLock_);
    const auto it = activeTransfers_.find(record.objectId);
    // A later transfer with the same id replaces the earlier one in the table. Comparing addresses
    // keeps the end of the earlier one from removing the later one's entry.
    if (it != activeTransfers_.end() && it->second.get() == &record) activeTransfers_.erase(it);
    endBackgroundTask(record.backgroundTaskID);
    // Marks the task as ended, so a second call for this record does not pass the old identifier
    // again.
    record.backgroundTaskID = kBackgroundTaskInvalid;
}

std::uint64_t QRLFileTransfer::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
    // No background execution time on this platform: nothing to begin, the handler never runs.
    (void)handler;
    return kBackgroundTaskInvalid;
}

void QRLFileTransfer::endBackgroundTask(std::uint64_t identifier) {
    (void)identifier;
}

// Builds and logs the error record for failures without an HTTP response. An absent text leaves
// its key out instead of writing null, so a call without a server yields only "code" and "source".
QRLValue QRLFileTransfer::createFileTransferError(std::int32_t code,
                                                  const std::optional<std::string>& source,
                                                  const std::optional<std::string>& target) {
    QRLValue record = QRLValue::object();
    record["code"] = code;
    if (source) record["source"] = *source;
    if (target) record["target"] = *target;
    QRLLog("FileTransferError %@", record);
    return record;
}

// The form for failures that come with an HTTP status: "http_status" is written in every case,
// "body" only when there is one.
QRLValue QRLFileTransfer::createFileTransferError(std::int32_t code,
                                                  const std::optional<std::string>& source,
                                                  const std::optional<std::string>& target,
                                                  std::int32_t httpStatus,
                                                  const std::optional<std::string>& body) {
    QRLValue record = QRLValue::object();
    record["code"] = code;
    if (source) record["source"] = *source;
    if (target) record["target"] = *target;
    record["http_status"] = httpStatus;
    if (body) record["body"] = *body;
    QRLLog("FileTransferError %@", record);
    return record;
}

// Answers on the command's own callback, which suits failures found before a delegate record
// exists.
void QRLFileTransfer::sendError(const QRLInvokedUrlCommand& command, QRLValue record) {
    answer(command, QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::ERROR,
                                                                         std::move(record)));
}
