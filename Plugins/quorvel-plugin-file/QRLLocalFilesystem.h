#pragma once
// A file system over one directory of the machine, its root. Full paths (the paths inside the
// file system that qrlfile URLs carry) map to local paths below the root and back; the
// operations work directly on the machine's files and hold no state of their own.
//
// A full path never reaches above the root: "." and ".." are resolved in the text before it is
// joined to the root. Files are written, removed and moved only inside the application's
// sandbox; anywhere else such an operation gives its own refusal answer, while reading stays
// possible wherever the root reaches.
//
// Threads: any (see QRLFileSystem). The name and root are fixed at construction, so calls from
// the main thread, the global queue and a transfer's queue may overlap; overlapping changes to
// one file are ordered by the operating system alone. Completions run on the calling thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelLib/Classes/QRLFileSystem.h"

class QRLLocalFilesystem : public QRLFileSystem {
  public:
    /// `root` without trailing "/" (except the root "/" itself).
    QRLLocalFilesystem(std::string name, std::string root);

    const std::string& fsRoot() const { return fsRoot_; }

    // QRLFileSystem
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
    bool offersURLforFilesystemPath() const override { return true; }
    std::optional<QRLFilesystemURL> URLforFilesystemPath(const std::string& path) override;

    /// The text before the first "?" (all of it when there is none).
    static std::string stripQueryParametersFromPath(const std::string& fullPath);
    /// The local path of a full path: the query stripped, the path normalised, joined to the root.
    std::string filesystemPathForFullPath(const std::string& fullPath) const;
    /// The full path of a local path below the root (the root itself gives ""); absent for a
    /// path outside it. The root "/" gives the local path without its leading "/".
    std::optional<std::string> fullPathForFileSystemPath(const std::string& absolutePath) const;
    /// The record of a full path; absent when none is given.
    std::optional<QRLFilesystemURL> URLforFullPath(
        const std::optional<std::string>& fullPath) const;
    /// The path with "." and empty components dropped and each ".." removed with the component
    /// before it (a ".." at the front simply dropped), so it never climbs above its start.
    static std::string normalizePath(const std::string& rawPath);
    /// Whether `dict` is a dictionary holding a number (or boolean) under `key`.
    static bool valueForKeyIsNumber(const QRLValue& dict, const std::string& key);
    /// Sets the length of an existing file; the new length, or 0 when the file cannot be opened
    /// for writing (or lies outside the sandbox).
    static std::uint64_t truncateFile(const std::string& filePath, std::uint64_t pos);
    /// Whether a directory at `src` may be copied or moved to `dest`: never into itself or
    /// below itself, by text or by the directories' identities.
    static bool canCopyMoveSrc(const std::string& src, const std::string& dest);
    /// Removes the item at a local path with everything in it.
    QRLPluginResult::Ptr doRemove(const std::string& fullPath);
    /// The MIME type the type registry gives for the file name's extension, or absent.
    static std::optional<std::string> getMimeTypeFromPath(
        const std::optional<std::string>& fullPath);

  private:
    void copyFromForeignFileSystem(const std::shared_ptr<QRLFileSystem>& srcFs,
                                   const QRLFilesystemURL& srcURL, const std::string& newPath,
                                   const std::string& newFullPath, ResultCallback callback);

    std::string fsRoot_;
};
