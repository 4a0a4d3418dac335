#pragma once
// The pictures of a photo library's thumbnails: a square of kPhotoLibraryThumbnailSide pixels,
// upright, cut from the centre of a photo or of a video's first frame, or a drawn placeholder.
// Every library (the folder, the scripted double) makes its thumbnails here, so the grids see
// one kind of picture.
//
// Threads: any; each call works on its own data.
#include <optional>
#include <string>

#include "Platform/Foundation/Image.h"

namespace Platform {

class PhotoLibraryThumbnails {
  public:
    /// The centre square of JPEG or PNG bytes, decoded at reduced size; none for other bytes.
    static std::optional<Image> ofImageData(const QRLData& data);
    /// The centre square of the first frame of the video file at `path`; none when it has no
    /// video frame that can be decoded.
    static std::optional<Image> ofVideoFile(const std::string& path);
    /// The centre square of `image`, drawn the way it is meant to be seen.
    static std::optional<Image> centreSquare(const Image& image);
    /// A plain square standing for a picture that cannot be shown (a play mark for a video).
    static Image placeholder(bool video);
};

}  // namespace Platform
