#pragma once
// The "root" file system: the machine's whole tree by full path ("/" is its root, full paths are
// local paths), as the application sees it. An application sees only its own bundle and its
// sandbox (photos come through the photo-library file system); every other path answers, for
// every action, exactly as a file that does not exist (a folder outside cannot be listed).
//
// The visible folders are taken when the file system is made: the main bundle's folder (as
// written and with its links resolved) and the sandbox root. Paths are compared by text after
// "." and ".." are resolved, at a "/" boundary; links below a visible folder are not followed.
//
// Threads: any, as every local file system (the visible folders are fixed at construction).
#include <string>
#include <vector>

#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"

class QRLRootFilesystem : public QRLLocalFilesystem {
  public:
    /// `root` is the machine's root, "/" (a root file system over another folder sees below it
    /// only what lies in the visible folders too).
    QRLRootFilesystem(std::string name, std::string root);

    const std::vector<std::string>& visibleFolders() const { return visibleFolders_; }
    /// Whether the local path lies inside a visible folder.
    bool isVisible(const std::string& localPath) const;

    QRLPluginResult::Ptr getFileForURL(const QRLFilesystemURL& baseURI,
                                       const std::string& requestedPath,
                                       const QRLValue& options) override;
    QRLPluginResult::Ptr setMetadataForURL(const QRLFilesystemURL& localURI,
                                           const QRLValue& options) override;
    QRLPluginResult::Ptr truncateFileAtURL(const QRLFilesystemURL& localURI,
                                           std::uint64_t atPosition) override;
    /// Absent for a path outside the visible folders: every operation then finds nothing there.
    std::optional<std::string> filesystemPathForURL(const QRLFilesystemURL& url) override;

  private:
    std::vector<std::string> visibleFolders_;
};
