#pragma once
// The media capture service ("Capture"): an audio clip from the recorder screen, the formats the
// device can capture (handed to the page's navigator.device.capture.setSupportedModes), the
// format data of a media file, and media-file records for captured files (name, path, qrlfile
// URL, type, size, modification time). Photos and movies come from the platform camera screen
// of the installed image-picker service; without a camera those calls are answered "not
// supported".
//
// One camera screen at a time: a photo or movie capture while the screen is up is answered
// "busy" at once, and the first capture keeps its answer.
//
// Threads: main thread (actions, the camera screen's and the recorder screen's callbacks).
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Image.h"
#include "Platform/UI/ImagePickerController.h"
#include "Plugins/media-capture/QRLImagePicker.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

class QRLCapture : public QRLPlugin, public Platform::ImagePickerControllerDelegate {
  public:
    static constexpr const char* kClassName = "QRLCapture";
    std::string className() const override { return kClassName; }
    const ActionTable& actionTable() const override;
    void pluginInitialize() override { inUse_ = false; }

    void captureImage(const QRLInvokedUrlCommand& command);
    void captureVideo(const QRLInvokedUrlCommand& command);
    void captureAudio(const QRLInvokedUrlCommand& command);
    void getMediaModes(const QRLInvokedUrlCommand& command);
    void getFormatData(const QRLInvokedUrlCommand& command);

    /// The media-file record of `path`; `type` absent: the file plugin's type for the path.
    QRLValue getMediaDictionaryFromPath(const std::string& path,
                                        const std::optional<std::string>& type);
    /// Saves `image` to the photo album, writes it to the next free "photo_NNN.jpg" of the
    /// temporary folder (PNG bytes for "image/png", JPEG at quality 0.5 otherwise) and gives the
    /// answer for it.
    QRLPluginResult::Ptr processImage(const Platform::Image& image,
                                      const std::optional<std::string>& mimeType,
                                      const std::string& callbackId);
    /// The answer for a movie the camera wrote at `path`.
    QRLPluginResult::Ptr processVideo(const std::string& path, const std::string& callbackId);

    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

    /// Whether a camera screen is available on this device.
    static bool isCameraAvailable();

    /// The camera screen of the capture in progress, or null.
    const std::shared_ptr<QRLImagePicker>& pickerController() const { return pickerController_; }

    // The camera screen's calls.
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        Platform::ImagePickerController& picker, const Platform::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(Platform::ImagePickerController& picker) override;
    void navigationControllerWillShowViewController(Platform::ImagePickerController&,
                                                    Platform::ViewController&, bool) override {}

  private:
    /// Shows `picker` for the capture `command`; answers the command itself when it cannot.
    void presentPicker(const QRLInvokedUrlCommand& command,
                       const std::shared_ptr<QRLImagePicker>& picker);
    /// Whether `picker` is the screen of the capture in progress.
    bool isCurrent(const Platform::ImagePickerController& picker) const;
    /// Answers the capture in progress and forgets its screen.
    void finishCapture(QRLPluginResult::Ptr result);

    std::shared_ptr<QRLImagePicker> pickerController_;
    bool inUse_ = false;  // a recorder screen is open
};
