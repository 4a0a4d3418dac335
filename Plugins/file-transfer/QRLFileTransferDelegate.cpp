/*
 * Carries one upload or download from its response to its final answer. The response event fixes
 * the status and expected length and, for a 2xx download, opens the target file; each data event
 * then goes into that file or, without one, into memory as text for the answer. Finishing,
 * failing, file trouble and outside cancellation all compete in claimEnd, and whoever loses it
 * sends nothing. Calls into the plugin that touch its transfer table are made without the record's
 * own lock, which is not re-entrant.
 */
#include "Plugins/file-transfer/QRLFileTransferDelegate.h"

#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Net/URLConnection.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/file-transfer/QRLFileTransferEntityLengthRequest.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLFileSystemRegistry.h"
#include "QuorvelLib/Classes/QRLFilesystemURL.h"

namespace {

/// `path` with its last component removed: "" for a bare name, "/" for a name at the root.
std::string parentDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // For "/data/a.txt" the slash is at 5, giving "/data". For "/a.txt" it is at 0, where substr
    // would give an empty string, which openTargetFile takes to mean that there is no directory to
    // create.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

QRLValue headerDictionary(const Platform::URLResponse& response) {
    QRLValue headers = QRLValue::object();
    for (const auto& [name, value] : response.allHeaderFields()) headers[name] = value;
    return headers;
}

}  // namespace

QRLFileTransferDelegate::QRLFileTransferDelegate() = default;

QRLFileTransferDelegate::~QRLFileTransferDelegate() = default;

// Hands out a shared copy, so the caller can go on using the probe after the lock is released.
// Must not be called with the record's lock held, since that mutex cannot be taken twice by one
// thread.
std::shared_ptr<QRLFileTransferEntityLengthRequest> QRLFileTransferDelegate::entityLengthRequest()
    const {
    std::lock_guard lock(mutex_);
    return entityLengthRequest_;
}

// ---------------------------------------------------------------------------------------------
// Events.

void QRLFileTransferDelegate::connectionWillSendRequestForAuthenticationChallenge(
    Platform::URLConnection&,
    const std::shared_ptr<Platform::URLAuthenticationChallenge>& challenge) {
    if (challenge->protectionSpace().authenticationMethod !=
        Platform::kURLAuthenticationMethodServerTrust) {
        challenge->performDefaultHandling();
    } else if (trustAllHosts && challenge->serverTrust()) {
        // Accept the server's certificate chain without validating it.
        challenge->useCredential(
            Platform::URLAuthenticationChallenge::credentialForTrust(*challenge->serverTrust()));
    } else {
        challenge->continueWithoutCredential();
    }
}

void QRLFileTransferDelegate::connectionDidSendBodyData(Platform::URLConnection&, std::int64_t,
                                                        std::int64_t totalBytesWritten,
                                                        std::int64_t totalBytesExpectedToWrite) {
    if (direction == TRANSFER_UPLOAD) {
        QRLValue progress = QRLValue::object();
        progress["lengthComputable"] = true;
        progress["loaded"] = totalBytesWritten;
        progress["total"] = totalBytesExpectedToWrite;
        sendProgress(std::move(progress));
    }
    // The connection reports a running total here, so it is assigned; connectionDidReceiveData
    // gets single pieces and has to add them up. For an upload the last total becomes "bytesSent".
    bytesTransfered = totalBytesWritten;
}

void QRLFileTransferDelegate::connectionDidReceiveResponse(Platform::URLConnection& connection,
                                                           const Platform::URLResponse& response) {
    mimeType = response.MIMEType().value_or("");
    const auto url = Platform::URL::URLWithString(response.URL());
    if (response.isHTTP()) {
        responseCode = response.statusCode();
        bytesExpected = response.expectedContentLength();
        responseHeaders = headerDictionary(response);
        // A 200 download whose length the server did not state gets a separate length probe. While
        // it exists and the length is still -1, updateProgress stays silent; the probe's answer
        // comes in through updateBytesExpected.
        if (direction == TRANSFER_DOWNLOAD && responseCode == 200 && bytesExpected == -1) {
            auto probe = QRLFileTransferEntityLengthRequest::initWithOriginalRequest(
                connection.currentRequest(), shared_from_this());
            // The event thread stores the probe while cancelTransfer may be reading it on the main
            // thread.
            std::lock_guard lock(mutex_);
            entityLengthRequest_ = std::move(probe);
        }
    } else if (url && url->isFileURL()) {
        // A file URL has no HTTP status, so 200 stands in for it and the range check below and the
        // final result treat it as a success. A file whose attributes cannot be read leaves the
        // length at -1, meaning unknown.
        responseCode = 200;
        const auto path = url->decodedPath();
        const auto attributes =
            path ? Platform::FileManager::attributesOfItemAtPath(*path) : std::nullopt;
        bytesExpected = attributes ? static_cast<std::int64_t>(attributes->size) : -1;
    } else {
        responseCode = 200;
        bytesExpected = -1;
    }
    // Only a 2xx answer touches the target. The body of a 404, for example, leaves an existing
    // file as it was, collects in responseData and ends up in the error record.
    if (direction == TRANSFER_DOWNLOAD && responseCode >= 200 && responseCode < 300)
        openTargetFile(connection);
}

// Leaves either an open writer_ or an ended transfer. Every failure goes through
// cancelTransferWithError, which takes the record's lock itself, so the lock is acquired only
// after the last of those calls.
void QRLFileTransferDelegate::openTargetFile(Platform::URLConnection& connection) {
    const auto path = targetFilePath();
    // The system writes only inside the application's sandbox.
    const Platform::CheckedFileManager files;
    if (!path || !files.mayWriteAtPath(*path))
        return cancelTransferWithError(connection, "Could not create target file");
    const std::string parent = parentDirectory(*path);
    std::optional<Platform::PlatformError> error;
    if (!parent.empty() && !files.createDirectory(parent, true, &error)) {
        return cancelTransferWithError(
            connection, error ? QRLFormat("Could not create path to save downloaded file: %@",
                                          error->localizedDescription())
                              : std::string("Could not create path to save downloaded file"));
    }
    // An empty file, replacing whatever file was there. The writer holds the file that was
    // checked: a link swapped in at the path afterwards cannot redirect the body.
    auto writer =
        files.openForWriting(*path, Platform::CheckedFileManager::OpenMode::CreateOrTruncate);
    if (!writer) return cancelTransferWithError(connection, "Could not create target file");
    // Marking the file as created, testing ended_ and storing the writer form one step under the
    // lock. A cancel that comes later finds the mark and deletes the file; one that cleaned up
    // earlier found no mark, so the deletion falls to this method.
    std::lock_guard lock(mutex_);
    createdTargetFile_ = true;
    if (ended_) {
        // An "abort" ended the transfer meanwhile and cleaned up before the file was ours.
        writer.reset();
        removeTargetFile();
        return;
    }
    writer_ = std::move(writer);
}

void QRLFileTransferDelegate::connectionDidReceiveData(Platform::URLConnection& connection,
                                                       std::span<const std::uint8_t> data) {
    bytesTransfered += static_cast<std::int64_t>(data.size());
    // Carries the write result out of the locked block, because cancelTransferWithError locks the
    // same mutex and would deadlock if called inside it.
    bool writeFailed = false;
    {
        std::lock_guard lock(mutex_);
        // After a cancel writer_ is empty, so without this test late pieces of the body would pile
        // up in responseData.
        if (ended_) return;
        if (writer_) {
            writeFailed = !writer_->write(data);
        } else {
            responseData.insert(responseData.end(), data.begin(), data.end());
        }
    }
    // A file that cannot take the body (a full disk) must not end as a finished download.
    if (writeFailed) return cancelTransferWithError(connection, "Could not write to target file");
    updateProgress();
}

void QRLFileTransferDelegate::connectionDidFinishLoading(Platform::URLConnection&) {
    QRLLog("File Transfer Finished with response code %d", responseCode);
    // Claimed before anything else, so that a cancel arriving from now on gets false and neither
    // deletes the finished file nor answers.
    if (!claimEnd()) return;
    QRLPluginResult::Ptr result;
    if (direction == TRANSFER_UPLOAD) {
        const auto text = responseText(true);
        if (responseCode < 200 || responseCode >= 300) {
            result = QRLPluginResult::resultWithStatusMessageAsDictionary(
                QRLResultStatus::ERROR,
                command->createFileTransferError(TransferConnectionError, source, target,
                                                 responseCode, text));
        } else {
            QRLValue uploadResult = QRLValue::object();
            if (text) {
                uploadResult["response"] = *text;
                uploadResult["headers"] = responseHeaders;
            }
            // Taken from the last connectionDidSendBodyData event; stays 0 if none came.
            uploadResult["bytesSent"] = bytesTransfered;
            uploadResult["responseCode"] = responseCode;
            result = QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                          std::move(uploadResult));
        }
    } else {
        bool hadFile = false;
        {
            std::lock_guard lock(mutex_);
            if (writer_) {
                // Closes the file before its entry is made and the success is sent, so the
                // receiver does not meet a file still open for writing. That a writer existed at
                // all is what marks the download as successful.
                writer_.reset();
                hadFile = true;
            }
        }
        if (hadFile) {
            std::optional<QRLValue> entry;
            if (filePlugin && targetURL) entry = filePlugin->makeEntryForURL(*targetURL);
            // Without a file plugin, a target URL or an entry, the download still succeeds, but
            // its result carries no entry.
            result = entry ? QRLPluginResult::resultWithStatusMessageAsDictionary(
                                 QRLResultStatus::OK, std::move(*entry))
                           : QRLPluginResult::resultWithStatus(QRLResultStatus::OK);
        } else {
            // No file was opened, so the status was outside 2xx: 404 gives code 1, 304 gives code
            // 5, and anything else, such as 500, gives code 3.
            const std::int32_t code = responseCode == 404   ? TransferFileError
                                      : responseCode == 304 ? TransferNotModifiedError
                                                            : TransferConnectionError;
            result = QRLPluginResult::resultWithStatusMessageAsDictionary(
                QRLResultStatus::ERROR,
                command->createFileTransferError(code, source, target, responseCode,
                                                 responseText(true)));
        }
    }
    send(std::move(result));
    command->removeActiveTransfer(*this);
    if (const auto probe = entityLengthRequest()) probe->cancel();
}

void QRLFileTransferDelegate::connectionDidFailWithError(Platform::URLConnection& connection,
                                                         const Platform::PlatformError& error) {
    // The record is built before the end is claimed, so it is also logged when another ending has
    // won; only the sending depends on the claim. Text that is not valid UTF-8 is left out here,
    // since a failure can cut the body off in the middle of a character.
    auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(
        QRLResultStatus::ERROR,
        command->createFileTransferError(TransferConnectionError, source, target, responseCode,
                                         responseText(false)));
    QRLLog("File Transfer Error: %@", error.localizedDescription());
    if (cancelTransfer(connection)) send(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// Ending.

bool QRLFileTransferDelegate::cancelTransfer(Platform::URLConnection& connection) {
    connection.cancel();
    const bool claimed = claimEnd();
    // Done before the record's lock is taken, because the plugin locks its table here and the
    // table lock must never be requested while holding the record's. The losing side does it too,
    // which is harmless as only this very record is removed.
    command->removeActiveTransfer(*this);
    if (!claimed) return false;
    std::shared_ptr<QRLFileTransferEntityLengthRequest> probe;
    {
        std::lock_guard lock(mutex_);
        // The writer goes first, so the file is closed by the time it is deleted. An upload has no
        // local target to remove.
        writer_.reset();
        if (direction == TRANSFER_DOWNLOAD) removeTargetFile();
        // Copied out under the lock and cancelled after it, so no foreign code runs while the
        // record is locked.
        probe = entityLengthRequest_;
    }
    if (probe) probe->cancel();
    return true;
}

void QRLFileTransferDelegate::cancelTransferWithError(Platform::URLConnection& connection,
                                                      const std::string& errorMessage) {
    auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(
        QRLResultStatus::IO_ERROR,
        command->createFileTransferError(TransferFileError, source, target, responseCode,
                                         errorMessage));
    QRLLog("File Transfer Error: %@", errorMessage);
    if (cancelTransfer(connection)) send(std::move(result));
}

std::optional<std::string> QRLFileTransferDelegate::targetFilePath() const {
    if (!target) return std::nullopt;
    const QRLFilesystemURL fileSystemURL(*target);
    if (fileSystemURL.fileSystemName()) {
        return filePlugin ? filePlugin->filesystemPathForURL(fileSystemURL) : std::nullopt;
    }
    if (target->starts_with("/")) return *target;
    const auto url = Platform::URL::URLWithString(*target);
    if (!url) return std::nullopt;
    auto path = url->decodedPath();
    if (!path || path->empty()) return std::nullopt;
    return path;
}

void QRLFileTransferDelegate::removeTargetFile() {
    // Only a file this transfer made: a file the user had at that path before the response
    // arrived is left alone.
    if (!createdTargetFile_) return;
    // Cleared first, so a second call cannot delete a file that something else has since put at
    // the path.
    createdTargetFile_ = false;
    if (const auto path = targetFilePath()) Platform::CheckedFileManager{}.removeItem(*path);
}

// ---------------------------------------------------------------------------------------------
// Progress and answers.

void QRLFileTransferDelegate::updateBytesExpected(std::int64_t newBytesExpected) {
    bytesExpected = newBytesExpected;
    updateProgress();
}

void QRLFileTransferDelegate::updateProgress() {
    if (direction != TRANSFER_DOWNLOAD) return;
    // With a probe pending, progress waits for the total. Without one, an unknown length is
    // reported at once, as "lengthComputable" false and "total" -1.
    if (bytesExpected == -1 && entityLengthRequest()) return;
    QRLValue progress = QRLValue::object();
    progress["lengthComputable"] = bytesExpected != -1;
    progress["loaded"] = bytesTransfered;
    progress["total"] = bytesExpected;
    sendProgress(std::move(progress));
}

void QRLFileTransferDelegate::sendProgress(QRLValue progress) {
    auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                       std::move(progress));
    // Progress is not the final answer: the callback has to stay registered for later progress and
    // for the closing result.
    result->setKeepCallbackAsBool(true);
    // Under the record's lock, so no progress follows the answer of an "abort".
    std::lock_guard lock(mutex_);
    if (ended_) return;
    send(std::move(result));
}

void QRLFileTransferDelegate::send(QRLPluginResult::Ptr result) {
    if (command) command->answer(callbackId, std::move(result));
}

// An empty body is valid UTF-8 and gives an empty string, not an absent one. With the fallback, a
// lone byte 0xE9, invalid as UTF-8, is read as Latin-1 and becomes "é"; without it the text is
// absent.
std::optional<std::string> QRLFileTransferDelegate::responseText(bool latin1Fallback) const {
    const std::string_view bytes(reinterpret_cast<const char*>(responseData.data()),
                                 responseData.size());
    if (Platform::isValidUtf8(bytes)) return std::string(bytes);
    if (latin1Fallback) return Platform::latin1ToUtf8(responseData);
    return std::nullopt;
}
