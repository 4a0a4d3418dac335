#pragma once
// What every file system the file plugin registers offers: entries, creation, listing, removal,
// reading, writing, truncation, copy and move, metadata, and the mapping between its URLs and
// local paths. Answers are plugin results whose error messages are file error codes; the three
// operations with completions call them exactly once.
//
// Any thread: the file actions call the operations on the main thread, reads run on the global
// queue (the background runner, the qrlfile URL protocol) and a transfer asks for paths and
// entries on its connection's queue, so calls may overlap. A file system therefore keeps no
// state that changes once it is registered: the name and the URL transformer are set on the
// main thread before registration makes it reachable, and only read afterwards. A completion
// runs on whichever thread the operation finishes on (the calling thread for a local file
// system); a caller that needs another thread moves there itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLFilesystemURL.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

/// File error codes carried by the error results of the file actions.
enum QRLFileError : std::int32_t {
    NOT_FOUND_ERR = 1,
    SECURITY_ERR = 2,
    ABORT_ERR = 3,
    NOT_READABLE_ERR = 4,
    ENCODING_ERR = 5,
    NO_MODIFICATION_ALLOWED_ERR = 6,
    INVALID_STATE_ERR = 7,
    SYNTAX_ERR = 8,
    INVALID_MODIFICATION_ERR = 9,
    QUOTA_EXCEEDED_ERR = 10,
    TYPE_MISMATCH_ERR = 11,
    PATH_EXISTS_ERR = 12,
};

class QRLFileSystem {
  public:
    using ResultCallback = std::function<void(QRLPluginResult::Ptr)>;
    /// The data read (absent on failure), its MIME type (or absent) and a file error code (0:
    /// success).
    using ReadCallback =
        std::function<void(std::optional<QRLData>, std::optional<std::string>, int)>;
    using URLTransformer = std::function<Platform::URL(const Platform::URL&)>;

    virtual ~QRLFileSystem() = default;

    virtual QRLPluginResult::Ptr entryForLocalURI(const QRLFilesystemURL& url) = 0;
    /// `options` is a dictionary with "create", "exclusive" and "getDir", or anything else for
    /// none.
    virtual QRLPluginResult::Ptr getFileForURL(const QRLFilesystemURL& baseURI,
                                               const std::string& requestedPath,
                                               const QRLValue& options) = 0;
    virtual QRLPluginResult::Ptr getParentForURL(const QRLFilesystemURL& localURI) = 0;
    virtual QRLPluginResult::Ptr setMetadataForURL(const QRLFilesystemURL& localURI,
                                                   const QRLValue& options) = 0;
    virtual QRLPluginResult::Ptr removeFileAtURL(const QRLFilesystemURL& localURI) = 0;
    virtual QRLPluginResult::Ptr recursiveRemoveFileAtURL(const QRLFilesystemURL& localURI) = 0;
    virtual QRLPluginResult::Ptr readEntriesAtURL(const QRLFilesystemURL& localURI) = 0;
    virtual QRLPluginResult::Ptr truncateFileAtURL(const QRLFilesystemURL& localURI,
                                                   std::uint64_t atPosition) = 0;
    /// Writes the bytes (the caller keeps them), appending or replacing the contents.
    virtual QRLPluginResult::Ptr writeToFileAtURL(const QRLFilesystemURL& localURL,
                                                  std::span<const std::uint8_t> encData,
                                                  bool append) = 0;
    /// Copies (`copy` true) or moves the source into the destination directory under `newName`.
    virtual void copyFileToURL(const QRLFilesystemURL& destURL, const std::string& newName,
                               const std::shared_ptr<QRLFileSystem>& srcFs,
                               const QRLFilesystemURL& srcURL, bool copy,
                               ResultCallback callback) = 0;
    /// Reads from `start` to `end` (a negative end reads to the end of the entry).
    virtual void readFileAtURL(const QRLFilesystemURL& localURL, std::int64_t start,
                               std::int64_t end, ReadCallback callback) = 0;
    virtual void getFileMetadataForURL(const QRLFilesystemURL& localURL,
                                       ResultCallback callback) = 0;

    virtual std::optional<QRLValue> makeEntryForLocalURL(const QRLFilesystemURL& url) = 0;
    virtual QRLValue makeEntryForPath(const std::string& fullPath, bool isDir) = 0;

    const std::string& name() const { return name_; }
    /// Main thread, before registration.
    void setName(std::string name) { name_ = std::move(name); }
    const URLTransformer& urlTransformer() const { return urlTransformer_; }
    /// Main thread, before registration.
    void setUrlTransformer(URLTransformer transformer) { urlTransformer_ = std::move(transformer); }

    // The two optional operations; the registry asks only file systems that offer them.
    virtual bool offersFilesystemPathForURL() const { return false; }
    virtual std::optional<std::string> filesystemPathForURL(const QRLFilesystemURL& url) {
        (void)url;
        return std::nullopt;
    }
    virtual bool offersURLforFilesystemPath() const { return false; }
    virtual std::optional<QRLFilesystemURL> URLforFilesystemPath(const std::string& path) {
        (void)path;
        return std::nullopt;
    }

  protected:
    /// The native URL after the transformer, when one is set.
    Platform::URL transformed(const Platform::URL& url) const {
        return urlTransformer_ ? urlTransformer_(url) : url;
    }

  private:
    std::string name_;
    URLTransformer urlTransformer_;  // set once, at registration
};
