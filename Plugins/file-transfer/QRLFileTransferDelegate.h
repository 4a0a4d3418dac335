#pragma once
// The record of one transfer and the receiver of its connection's events (one at a time, on the
// plugin's queue). It writes a download into its target file, reports progress, sends the final
// result and cleans up: the table entry, the background task and, for a failed or cancelled
// download, the file it created.
//
// Exactly one way of ending wins — the end, a failure, a target-file problem, "abort", onReset —
// and only the winner sends a result and cleans up: an "abort" that meets an event already
// running on the queue thread never makes the transfer answer twice.
//
// Threads: the connection events run on the plugin's operation queue, one at a time; the fields
// they keep are theirs alone. cancelTransfer runs there too, or on the main thread ("abort",
// onReset) while an event may be running. The target file and the length probe are touched
// under the record's own lock, which may be taken while the table lock is held (never the other
// way round). The fields set up before the connection starts are only read afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/CheckedFileWriter.h"
#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/URLConnectionDelegate.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

class QRLFileSystemRegistry;
class QRLFileTransfer;
class QRLFileTransferEntityLengthRequest;

class QRLFileTransferDelegate : public Platform::URLConnectionDelegate,
                                public std::enable_shared_from_this<QRLFileTransferDelegate> {
  public:
    QRLFileTransferDelegate();
    /// Closes a target file still open (a record released without its events running to an end).
    ~QRLFileTransferDelegate() override;

    // Connection events.
    void connectionWillSendRequestForAuthenticationChallenge(
        Platform::URLConnection& connection,
        const std::shared_ptr<Platform::URLAuthenticationChallenge>& challenge) override;
    void connectionDidSendBodyData(Platform::URLConnection& connection, std::int64_t bytesWritten,
                                   std::int64_t totalBytesWritten,
                                   std::int64_t totalBytesExpectedToWrite) override;
    void connectionDidReceiveResponse(Platform::URLConnection& connection,
                                      const Platform::URLResponse& response) override;
    void connectionDidReceiveData(Platform::URLConnection& connection,
                                  std::span<const std::uint8_t> data) override;
    void connectionDidFinishLoading(Platform::URLConnection& connection) override;
    void connectionDidFailWithError(Platform::URLConnection& connection,
                                    const Platform::PlatformError& error) override;

    /// Stops the connection and cleans up; true when this call ended the transfer (the caller
    /// then sends its answer), false when another way of ending came first.
    bool cancelTransfer(Platform::URLConnection& connection);
    /// Reports a target-file problem (IO_ERROR, code 1, `errorMessage` as "body") and stops.
    void cancelTransferWithError(Platform::URLConnection& connection,
                                 const std::string& errorMessage);
    /// The local path of a download's target, or absent.
    std::optional<std::string> targetFilePath() const;
    /// Deletes the target file, when this transfer created it. Call with the record's lock held.
    void removeTargetFile();
    /// The length the probe learned; reports progress.
    void updateBytesExpected(std::int64_t newBytesExpected);
    /// A download progress result, when one is due.
    void updateProgress();

    // Set up before the connection starts, read-only afterwards.
    std::shared_ptr<QRLFileTransfer> command;  // the plugin, held strongly
    std::string callbackId;
    std::string objectId;
    std::int32_t direction = 0;
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::optional<Platform::URL> targetURL;  // downloads only
    bool trustAllHosts = false;
    std::shared_ptr<QRLFileSystemRegistry> filePlugin;  // the file plugin, or null
    std::shared_ptr<Platform::URLConnection> connection;

    // Guarded by the plugin's table lock.
    std::uint64_t backgroundTaskID = 0;

    // Kept by the connection's events, which run one at a time.
    QRLData responseData;
    QRLValue responseHeaders = QRLValue::object();
    std::int32_t responseCode = 0;
    std::int64_t bytesTransfered = 0;
    std::int64_t bytesExpected = -1;
    std::string mimeType;

    /// The length probe of a download, or null.
    std::shared_ptr<QRLFileTransferEntityLengthRequest> entityLengthRequest() const;

  private:
    /// True for the first way of ending only.
    bool claimEnd() { return !ended_.exchange(true); }
    void openTargetFile(Platform::URLConnection& connection);
    void sendProgress(QRLValue progress);
    void send(QRLPluginResult::Ptr result);
    std::optional<std::string> responseText(bool latin1Fallback) const;

    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;                           // guards the fields below
    std::optional<Platform::CheckedFileWriter> writer_;  // the open target file of a download
    bool createdTargetFile_ = false;
    std::shared_ptr<QRLFileTransferEntityLengthRequest> entityLengthRequest_;
};
