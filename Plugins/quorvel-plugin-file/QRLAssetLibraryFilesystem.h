#pragma once
// The photo-library file system, registered as "assets-library". It names photos by their
// photo-library URLs (assets-library://asset/…?id=…&ext=…, or the qrlfile form made from them),
// makes entries of them and refuses every operation that would change the library.
//
// This build has no photo library behind it yet: every lookup of an asset finds none, so reading
// an asset or asking its metadata answers "not found" (code 1), and copying one out fails the
// same way. Entries are still made, since making them asks the library nothing.
//
// Threads: any (see QRLFileSystem); it keeps nothing but its name, and completions run on the
// calling thread.
#include <optional>
#include <string>

#include "QuorvelLib/Classes/QRLFileSystem.h"

class QRLAssetLibraryFilesystem : public QRLFileSystem {
  public:
    explicit QRLAssetLibraryFilesystem(std::string name);

    QRLPluginResult::Ptr entryForLocalURI(const QRLFilesystemURL& url) override;
    QRLPluginResult::Ptr getFileForURL(const QRLFilesystemURL& baseURI,
                                       const std::string& requestedPath,
                                       const QRLValue& options) override;
    QRLPluginResult::Ptr getParentForURL(const QRLFilesystemURL& localURI) override;
    QRLPluginResult::Ptr setMetadataForURL(const QRLFilesystemURL& localURI,
                                           const QRLValue& options) override;
    QRLPluginResult::Ptr removeFileAtURL(const QRLFilesystemURL& localURI) override;
    QRLPluginResult::Ptr recursiveRemoveFileAtURL(const QRLFilesystemURL& localURI) override;
    QRLPluginResult::Ptr readEntriesAtURL(const QRLFilesystemURL& localURI) override;
    QRLPluginResult::Ptr truncateFileAtURL(const QRLFilesystemURL& localURI,
                                           std::uint64_t atPosition) override;
    QRLPluginResult::Ptr writeToFileAtURL(const QRLFilesystemURL& localURL,
                                          std::span<const std::uint8_t> encData,
                                          bool append) override;
    void copyFileToURL(const QRLFilesystemURL& destURL, const std::string& newName,
                       const std::shared_ptr<QRLFileSystem>& srcFs, const QRLFilesystemURL& srcURL,
                       bool copy, ResultCallback callback) override;
    void readFileAtURL(const QRLFilesystemURL& localURL, std::int64_t start, std::int64_t end,
                       ReadCallback callback) override;
    void getFileMetadataForURL(const QRLFilesystemURL& localURL, ResultCallback callback) override;
    std::optional<QRLValue> makeEntryForLocalURL(const QRLFilesystemURL& url) override;
    QRLValue makeEntryForPath(const std::string& fullPath, bool isDir) override;
    bool offersFilesystemPathForURL() const override { return true; }
    std::optional<std::string> filesystemPathForURL(const QRLFilesystemURL& url) override;

    /// The platform form (assets-library:…) of a record's URL.
    static std::optional<Platform::URL> assetLibraryURLForLocalURL(const QRLFilesystemURL& url);
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
};
