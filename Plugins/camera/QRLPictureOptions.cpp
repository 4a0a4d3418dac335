/*
 * Turns the positional arguments of one takePicture call into a shared options object. Each
 * argument is read on its own with its own fallback, so parsing cannot fail as a whole and one odd
 * value leaves the others intact.
 */
#include "Plugins/camera/QRLPictureOptions.h"

#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"

std::shared_ptr<QRLPictureOptions> QRLPictureOptions::createFromTakePictureArguments(
    const QRLInvokedUrlCommand& command) {
    auto options = std::make_shared<QRLPictureOptions>();
    options->quality = command.numberArgument(0).value_or(50);
    options->destinationType = command.unsignedArgument(1).value_or(DestinationTypeFileUri);
    options->sourceType = static_cast<std::int64_t>(command.unsignedArgument(2).value_or(1));
    const auto width = command.numberArgument(3);
    const auto height = command.numberArgument(4);
    // The size counts only as a pair: a width of 640 without a height leaves targetSize at (0, 0)
    // instead of making it (640, 0).
    if (width && height)
        options->targetSize = {static_cast<float>(*width), static_cast<float>(*height)};
    options->encodingType = command.unsignedArgument(5).value_or(EncodingTypeJPEG);
    options->mediaType = command.unsignedArgument(6).value_or(MediaTypePicture);
    options->allowsEditing = command.boolArgument(7).value_or(false);
    options->correctOrientation = command.boolArgument(8).value_or(false);
    options->saveToPhotoAlbum = command.boolArgument(9).value_or(false);
    if (const auto* popover = command.dictionaryArgument(10)) options->popoverOptions = *popover;
    options->cameraDirection = command.integerArgument(11).value_or(0);
    options->popoverSupported = false;
    options->usesGeolocation = false;
    return options;
}
