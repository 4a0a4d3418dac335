#pragma once
// The file plugin's registry of file systems, as other plugins use it: the file system a URL
// names, the file-system URL of a local path, the local path of a URL, the entry of a URL, the
// MIME type of a path, and registering one more file system. A plugin finds the registry through
// its command delegate (fromCommandDelegate, the service "File") and never names the class that
// implements it, so plugins stay independent of each other.
//
// Threads: registerFilesystem runs on the main thread (a plugin's initialisation). Every lookup
// may run on any thread — a transfer asks on its connection's queue, the qrlfile URL protocol on
// the global queue — including while a registration is under way: the implementation guards its
// list. File systems handed out are shared and follow QRLFileSystem's own thread rules.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"
#include "QuorvelLib/Classes/QRLFilesystemURL.h"

namespace Platform {
class URL;
}
class QRLCommandDelegate;
class QRLFileSystem;

class QRLFileSystemRegistry {
  public:
    /// The service name the file plugin answers to.
    static constexpr const char* kServiceName = "File";

    /// The registry behind `delegate`'s "File" service, or null when there is no delegate, no
    /// such plugin, or the plugin offers no registry. Main thread (it may create the plugin).
    static std::shared_ptr<QRLFileSystemRegistry> fromCommandDelegate(
        const std::shared_ptr<QRLCommandDelegate>& delegate);

    virtual ~QRLFileSystemRegistry() = default;

    /// The registered file system whose name the record carries, or null.
    virtual std::shared_ptr<QRLFileSystem> filesystemForURL(
        const std::optional<QRLFilesystemURL>& localURL) const = 0;
    /// The record of the deepest registered root containing a local path, or absent.
    virtual std::optional<QRLFilesystemURL> fileSystemURLforLocalPath(
        const std::string& localPath) = 0;
    /// The local path the record's file system gives for it, or absent.
    virtual std::optional<std::string> filesystemPathForURL(const QRLFilesystemURL& localURL) = 0;
    /// The entry dictionary of a URL ("file://" or file-system form), or absent.
    virtual std::optional<QRLValue> makeEntryForURL(const Platform::URL& URL) = 0;
    /// The MIME type the file name of a path gives, or absent. (The file plugin's own, class-level
    /// form is getMimeTypeFromPath; a virtual member cannot share that name.)
    virtual std::optional<std::string> mimeTypeForPath(const std::string& path) const = 0;
    /// Adds a file system at the end of the registry. Main thread.
    virtual void registerFilesystem(std::shared_ptr<QRLFileSystem> fileSystem) = 0;
};
