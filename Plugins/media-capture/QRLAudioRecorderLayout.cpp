/*
 * Computes the recorder screen's frames from its width and the image sizes, and picks the
 * microphone image by screen size. Both functions depend only on their arguments.
 */
#include "Plugins/media-capture/QRLAudioRecorderLayout.h"

QRLAudioRecorderLayout QRLAudioRecorderLayout::layout(double width, Platform::Size microphoneImage,
                                                      Platform::Size controlsImage,
                                                      Platform::Size recordingImage,
                                                      Platform::Size buttonImage) {
    QRLAudioRecorderLayout result;
    result.microphone = {0, 0, width, microphoneImage.height};
    result.controls = {0, microphoneImage.height, width, controlsImage.height};
    result.recording = {0, 0, width, recordingImage.height};
    // Centred in the controls strip: with width 320, microphone height 300, controls height 100
    // and a 60 by 60 button, x is 130 and y is 300 + 20 = 320.
    result.recordButton = {
        (width - buttonImage.width) * 0.5,
        microphoneImage.height + (controlsImage.height - buttonImage.height) * 0.5,
        buttonImage.width, buttonImage.height};
    return result;
}

std::string QRLAudioRecorderLayout::microphoneImageName(Platform::Rect screenBounds) {
    // Exact match in either orientation; 375 by 667, for example, gets the plain image.
    const bool tall = (screenBounds.width == 568 && screenBounds.height == 320) ||
                      (screenBounds.width == 320 && screenBounds.height == 568);
    return tall ? "QRLCapture.bundle/microphone-568h" : "QRLCapture.bundle/microphone";
}
