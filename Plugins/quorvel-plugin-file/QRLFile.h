#pragma once
// The file plugin, service "File": the registry of file systems (each a named root the web
// content browses through qrlfile URLs), the file actions of the web content's file API, and the
// lookups other plugins use (transfers, media capture) through QRLFileSystemRegistry.
//
// Threads: actions, pluginInitialize and registerFilesystem run on the main thread. The
// registry's lookups may run on any thread (a transfer's queue, the qrlfile URL protocol on the
// global queue), also while another plugin registers a file system, so the list is guarded by
// its own lock; file systems are called outside it. Reads and writes of file contents run on the
// command delegate's background runner and answer from there; such work, and a file system's
// completion that may come later, keeps the plugin and its delegate until it has answered. The
// path fields are set in pluginInitialize and only read afterwards.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLFileSystem.h"
#include "QuorvelLib/Classes/QRLFileSystemRegistry.h"
#include "QuorvelLib/Classes/QRLFilesystemURL.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

class QRLFile : public QRLPlugin, public QRLFileSystemRegistry {
  public:
    /// The source a configuration error is reported against.
    static constexpr const char* kSourceName = "Plugins/quorvel-plugin-file/QRLFile";

    /// The most recently initialised file plugin (held weakly), or null.
    static std::shared_ptr<QRLFile> filePlugin();

    std::string className() const override { return "QRLFile"; }
    const ActionTable& actionTable() const override;
    /// Builds the registry: "temporary", "persistent", "assets-library", then the extra file
    /// systems the settings name. A persistent location other than "library" or "compatibility"
    /// is a configuration error that stops the program.
    void pluginInitialize() override;

    // Actions.
    void requestFileSystem(const QRLInvokedUrlCommand& command);
    void requestAllFileSystems(const QRLInvokedUrlCommand& command);
    void requestAllPaths(const QRLInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const QRLInvokedUrlCommand& command);
    void getFile(const QRLInvokedUrlCommand& command);
    void getDirectory(const QRLInvokedUrlCommand& command);
    void getParent(const QRLInvokedUrlCommand& command);
    void setMetadata(const QRLInvokedUrlCommand& command);
    void remove(const QRLInvokedUrlCommand& command);
    void removeRecursively(const QRLInvokedUrlCommand& command);
    void copyTo(const QRLInvokedUrlCommand& command);
    void moveTo(const QRLInvokedUrlCommand& command);
    void getFileMetadata(const QRLInvokedUrlCommand& command);
    void readEntries(const QRLInvokedUrlCommand& command);
    void readAsText(const QRLInvokedUrlCommand& command);
    void readAsDataURL(const QRLInvokedUrlCommand& command);
    void readAsArrayBuffer(const QRLInvokedUrlCommand& command);
    void readAsBinaryString(const QRLInvokedUrlCommand& command);
    void truncate(const QRLInvokedUrlCommand& command);
    void write(const QRLInvokedUrlCommand& command);
    void testFileExists(const QRLInvokedUrlCommand& command);
    void testDirectoryExists(const QRLInvokedUrlCommand& command);
    void getFreeDiskSpace(const QRLInvokedUrlCommand& command);
    void _getLocalFilesystemPath(const QRLInvokedUrlCommand& command);

    // Services for other plugins.
    /// The record of a URL argument: a "file://" URL through the file system containing its
    /// path (symbolic links resolved), any other text parsed as a file-system URL.
    std::optional<QRLFilesystemURL> fileSystemURLforArg(const std::string& urlArg);
    /// The record of the deepest registered root containing a local path, or absent.
    std::optional<QRLFilesystemURL> fileSystemURLforLocalPath(
        const std::string& localPath) override;
    std::shared_ptr<QRLFileSystem> filesystemForURL(
        const std::optional<QRLFilesystemURL>& localURL) const override;
    std::shared_ptr<QRLFileSystem> fileSystemByName(const std::string& fsName) const;
    std::optional<std::string> filesystemPathForURL(const QRLFilesystemURL& localURL) override;
    std::optional<QRLValue> makeEntryForPath(const std::string& fullPath, const std::string& fsName,
                                             bool isDir);
    std::optional<QRLValue> makeEntryForLocalURL(const QRLFilesystemURL& localURL);
    std::optional<QRLValue> makeEntryForURL(const Platform::URL& URL) override;
    std::optional<QRLValue> getDirectoryEntry(const std::string& localPath, bool bDirRequest);
    static std::optional<std::string> getMimeTypeFromPath(const std::string& fullPath);
    /// getMimeTypeFromPath, for plugins that reach this one through the registry.
    std::optional<std::string> mimeTypeForPath(const std::string& path) const override {
        return getMimeTypeFromPath(path);
    }
    static std::optional<std::uint64_t> checkFreeDiskSpace(const std::string& appPath);
    /// Adds a file system at the end of the registry.
    void registerFilesystem(std::shared_ptr<QRLFileSystem> fileSystem) override;

    /// The registry as it is now, in registration order (a copy: it may grow meanwhile).
    std::vector<std::shared_ptr<QRLFileSystem>> fileSystems() const;
    const std::string& rootDocsPath() const { return rootDocsPath_; }
    const std::string& appDocsPath() const { return appDocsPath_; }
    const std::string& appLibraryPath() const { return appLibraryPath_; }
    const std::string& appTempPath() const { return appTempPath_; }

  private:
    /// The argument at `index` as a file-system URL: absent when it is no text or names none.
    std::optional<QRLFilesystemURL> urlArgument(const QRLInvokedUrlCommand& command,
                                                std::size_t index);
    /// A completion that answers `command` whenever the file system calls it.
    QRLFileSystem::ResultCallback answering(const QRLInvokedUrlCommand& command);
    /// An answer for a URL that names no registered file system.
    void sendUnresolvable(const QRLInvokedUrlCommand& command);
    void registerLocalFilesystem(const std::string& name, const std::string& root);
    void registerExtraFileSystems(const std::string& setting);
    void doCopyMove(const QRLInvokedUrlCommand& command, bool isCopy);
    /// Whether removing what `localURL` names would remove the root directory of a registered
    /// file system (any of them, not only its own): it names a root, by its own full path or by
    /// its place on disk, or a folder that holds one.
    bool removalTakesAFileSystemRoot(const std::optional<QRLFilesystemURL>& localURL) const;
    enum class ReadKind { Text, DataURL, ArrayBuffer, BinaryString };
    void readAs(const QRLInvokedUrlCommand& command, ReadKind kind);

    mutable std::mutex fileSystemsLock_;                       // guards fileSystems_
    std::vector<std::shared_ptr<QRLFileSystem>> fileSystems_;  // owned; the registry
    std::string rootDocsPath_;
    std::string appDocsPath_;
    std::string appLibraryPath_;
    std::string appTempPath_;
};
