#pragma once
// The transfer plugin: uploads a file to a web server as a multipart form post (or as a raw
// body), downloads a URL into a file, reports progress and aborts either.
//
// Threads: actions, pluginInitialize and onReset run on the main thread; so do the request
// builders, which an upload from a file system may also call from the thread that file system
// finishes its read on. Every transfer's connection delivers its events on the plugin's
// operation queue (QRLFileTransferDelegate), which calls removeActiveTransfer and
// createFileTransferError from there; a streamed upload's body is written on the background
// runner. The table of running transfers and the queue are guarded by one re-entrant lock,
// which "abort" and onReset hold while they cancel; activeTransfers, queue and
// removeActiveTransfer may be called from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Net/MutableURLRequest.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace Platform {
class FileReader;
class OperationQueue;
}  // namespace Platform
class QRLFileTransferDelegate;

/// The codes of the transfer error record.
enum QRLFileTransferError : std::int32_t {
    TransferFileError = 1,
    TransferUrlError = 2,
    TransferConnectionError = 3,
    TransferAbortError = 4,
    TransferNotModifiedError = 5,
};

enum QRLFileTransferDirection : std::int32_t {
    TRANSFER_UPLOAD = 1,
    TRANSFER_DOWNLOAD = 2,
};

class QRLFileTransfer : public QRLPlugin {
  public:
    static constexpr const char* kFormBoundary = "+++++org.ostrand.quorvel.formBoundary";
    /// The buffer between the body writer and the connection of a streamed upload.
    static constexpr std::size_t kStreamBufferSize = 32768;
    /// The platform's invalid background task. This platform gives applications no background
    /// execution time, so no task is ever begun and every transfer holds this value.
    static constexpr std::uint64_t kBackgroundTaskInvalid = 0;

    /// The file bytes of an upload: in memory, or — a local file sent as a streamed body — an open
    /// file that the body writer reads piece by piece while the connection sends it, so a large
    /// file is never held whole. Absent bytes (neither) mean the source gave no bytes.
    struct FileData {
        std::shared_ptr<const QRLData> bytes;
        std::shared_ptr<const Platform::FileReader> file;  // closed when the last holder lets go
        bool present() const { return bytes || file; }
        std::uint64_t size() const;
    };

    std::string className() const override { return "QRLFileTransfer"; }
    const ActionTable& actionTable() const override;
    void pluginInitialize() override;
    /// Cancels every running transfer; their callbacks receive nothing.
    void onReset() override;

    // Actions.
    void upload(const QRLInvokedUrlCommand& command);
    void download(const QRLInvokedUrlCommand& command);
    void abort(const QRLInvokedUrlCommand& command);

    /// "X-Requested-With", the user agent, then the fields of `headers` (a dictionary, or
    /// anything else for none), each replacing what was set under its name.
    void applyRequestHeaders(const std::optional<QRLValue>& headers,
                             Platform::MutableURLRequest& req);
    /// The upload request for the file bytes (null: none), or absent after an error was sent.
    /// In streamed mode the body writer is already running on the background runner.
    std::optional<Platform::MutableURLRequest> requestForUploadCommand(
        const QRLInvokedUrlCommand& command, FileData fileData);
    std::shared_ptr<QRLFileTransferDelegate> delegateForUploadCommand(
        const QRLInvokedUrlCommand& command);
    /// Reads the upload source and goes on with uploadData, or sends the error.
    void fileDataForUploadCommand(const QRLInvokedUrlCommand& command);
    /// Builds the request and starts the upload's connection on the calling thread.
    void uploadData(FileData fileData, const QRLInvokedUrlCommand& command);

    /// The short error record: "code", and "source" and "target" when known. Logged.
    QRLValue createFileTransferError(std::int32_t code, const std::optional<std::string>& source,
                                     const std::optional<std::string>& target);
    /// The long record: the short one with "http_status" and, when there is one, "body". Logged.
    QRLValue createFileTransferError(std::int32_t code, const std::optional<std::string>& source,
                                     const std::optional<std::string>& target,
                                     std::int32_t httpStatus,
                                     const std::optional<std::string>& body);

    /// A copy of the table of running transfers, by transfer id.
    std::map<std::string, std::shared_ptr<QRLFileTransferDelegate>> activeTransfers() const;
    /// The queue all connections of the plugin deliver their events on; made on first use.
    std::shared_ptr<Platform::OperationQueue> queue();

    /// Under the table lock: takes `record` out of the table (only that record: a later transfer
    /// with the same id stays) and ends its background task.
    void removeActiveTransfer(QRLFileTransferDelegate& record);

    std::uint64_t beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(std::uint64_t identifier);

  private:
    void sendError(const QRLInvokedUrlCommand& command, QRLValue record);
    std::shared_ptr<QRLFileTransfer> self();

    mutable std::recursive_mutex activeTransfersLock_;
    std::map<std::string, std::shared_ptr<QRLFileTransferDelegate>> activeTransfers_;  // owned
    std::shared_ptr<Platform::OperationQueue> queue_;  // owned; guarded by the lock
};
