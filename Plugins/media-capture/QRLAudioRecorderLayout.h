#pragma once
// Where the recorder screen's parts go, from the main window's width and the sizes of its
// pictures: the microphone picture on top, the controls strip beneath it with the record button
// centred in it, and the recording indicator with the time label over the top of the screen.
// Plain arithmetic, so it is tested without a display.
#include <string>

#include "Platform/Foundation/Geometry.h"

struct QRLAudioRecorderLayout {
    Platform::Rect microphone;
    Platform::Rect controls;
    Platform::Rect recording;  // the indicator; the time label covers the same rectangle
    Platform::Rect recordButton;

    static QRLAudioRecorderLayout layout(double width, Platform::Size microphoneImage,
                                         Platform::Size controlsImage,
                                         Platform::Size recordingImage, Platform::Size buttonImage);
    /// The microphone picture for a screen of these bounds: the tall one on a 568-point screen
    /// in either orientation.
    static std::string microphoneImageName(Platform::Rect screenBounds);
};
