#pragma once
// The photo-library file system, registered as "assets-library". It names photos by their
// photo-library URLs (assets-library://asset/…?id=…&ext=…, or the qrlfile form made from them),
// makes entries of them and refuses every operation that would change the library.
//
// Reading an asset and asking its metadata look the asset up in the installed photo library
// (Platform::PhotoLibrary) anew each time; with no library installed every asset is missing
// (code 1). Entries are made without asking the library, whether or not the asset exists.
//
// Threads: any (see QRLFileSystem); it keeps nothing but its name. Completions of reads and
// metadata run where the library answers (the global queue), or at once without a library.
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
