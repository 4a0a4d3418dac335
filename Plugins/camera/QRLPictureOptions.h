#pragma once
// The parsed arguments of one "takePicture" call. Every field is set once, when the call is
// parsed; the plugin then fills in what it knows of the device (popovers, location tagging).
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Foundation/ImageGeometry.h"
#include "Platform/Foundation/QRLValue.h"

class QRLInvokedUrlCommand;

/// Where the picture goes.
enum QRLDestinationType : std::uint64_t {
    DestinationTypeDataUrl = 0,    // Base64 text of the encoded image
    DestinationTypeFileUri = 1,    // a file in the temporary folder
    DestinationTypeNativeUri = 2,  // the photo library's own reference URL
};

enum QRLEncodingType : std::uint64_t {
    EncodingTypeJPEG = 0,
    EncodingTypePNG = 1,
};

enum QRLMediaType : std::uint64_t {
    MediaTypePicture = 0,
    MediaTypeVideo = 1,
    MediaTypeAll = 2,
};

class QRLPictureOptions {
  public:
    /// Reads the twelve positional arguments of "takePicture". A missing, null or odd-kinded
    /// argument takes its default; the device fields start false.
    static std::shared_ptr<QRLPictureOptions> createFromTakePictureArguments(
        const QRLInvokedUrlCommand& command);

    double quality = 50;  // JPEG quality 0–100
    std::uint64_t destinationType = DestinationTypeFileUri;
    std::int64_t sourceType = 1;  // the picker's source values: 0 library, 1 camera, 2 album
    /// (0, 0) unless both target width and height were given.
    Platform::ImageSize targetSize{0, 0};
    std::uint64_t encodingType = EncodingTypeJPEG;
    std::uint64_t mediaType = MediaTypePicture;
    bool allowsEditing = false;
    bool correctOrientation = false;
    bool saveToPhotoAlbum = false;
    /// The popover placement ("x", "y", "width", "height", "arrowDir"), or none.
    std::optional<QRLValue> popoverOptions;
    std::int64_t cameraDirection = 0;  // 0 rear, 1 front

    bool popoverSupported = false;
    bool usesGeolocation = false;
    bool cropToSize = false;
};
