#pragma once
// The parsed form of a file-system URL: qrlfile://localhost/<file system>/<full path>, or a
// photo-library URL (assets-library:…). Every file-system operation takes one.
//
// A record is a value: each holder has its own copy, so no two threads ever share one.
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"

class QRLFilesystemURL {
  public:
    static constexpr const char* kScheme = "qrlfile";
    static constexpr const char* kHost = "localhost";
    static constexpr const char* kAssetsLibraryScheme = "assets-library";

    /// The record of a URL text; a text that does not parse gives a record without `url`.
    static QRLFilesystemURL fileSystemURLWithString(std::string_view text);
    static QRLFilesystemURL fileSystemURLWithURL(const Platform::URL& url);
    explicit QRLFilesystemURL(std::string_view text);
    explicit QRLFilesystemURL(const Platform::URL& url);
    /// A record with nothing set.
    QRLFilesystemURL() = default;

    /// The file-system name a URL carries: the first path component of a qrlfile URL,
    /// "assets-library" for a photo-library URL, absent otherwise.
    static std::optional<std::string> filesystemNameForLocalURI(const Platform::URL& url);
    /// The full path a URL carries (Data model of the record), absent when it carries none.
    static std::optional<std::string> fullPathForLocalURI(const Platform::URL& url);

    /// The canonical text "qrlfile://localhost/<name><full path>".
    std::string absoluteURL() const;

    const std::optional<Platform::URL>& url() const { return url_; }
    const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
    const std::optional<std::string>& fullPath() const { return fullPath_; }
    void setUrl(std::optional<Platform::URL> url) { url_ = std::move(url); }
    void setFileSystemName(std::optional<std::string> name) { fileSystemName_ = std::move(name); }
    void setFullPath(std::optional<std::string> fullPath) { fullPath_ = std::move(fullPath); }

  private:
    std::optional<Platform::URL> url_;
    std::optional<std::string> fileSystemName_;
    std::optional<std::string> fullPath_;
};
