#pragma once
// The camera source of the image picker: a live preview of a camera session, a shutter that
// takes the newest frame as the still, then Retake or Use Photo; Cancel at any time. A session
// error shows its reason. The session runs while the screen is up and stops when the user
// decides or the screen goes. The screen is a view tree the presenter draws; views are named
// "preview", "shutter", "retake", "use", "cancel" and "error".
//
// A picker that captures movies (see ImagePickerController::capturesMovies) has "record" in
// place of the shutter and "stop" while it records; the movie goes to a free "movie_NNN.mov" of
// the temporary folder and stops by itself at the maximum duration. Once it is written, Retake
// (which removes it) or Use Video answers it as a movie with its file URL as the media URL. A
// movie nobody used (cancelled, retaken, cut off) is removed.
//
// With editing allowed, Use Photo first crops the still (the crop is the edited image).
// A used photo is answered with the still (upright) and the capture's metadata: "Orientation"
// 1, "{Exif}" DateTimeOriginal, DateTimeDigitized, PixelXDimension, PixelYDimension and "{TIFF}"
// Model (the camera's name).
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/CameraSession.h"
#include "Platform/UI/CropEditor.h"
#include "Platform/UI/ImagePickerController.h"

namespace Platform {

class CameraPickerController : public ImagePickerController {
  public:
    /// Makes the session for a camera device (0 rear, 1 front); null when there is none.
    using SessionMaker = std::function<std::unique_ptr<CameraSession>(long cameraDevice)>;

    explicit CameraPickerController(SessionMaker makeSession);
    ~CameraPickerController() override;

    bool isRunning() const { return session_ != nullptr; }
    const std::optional<Image>& still() const { return still_; }
    bool isRecordingMovie() const { return recordingPath_.has_value(); }
    /// The movie written and not yet used or retaken.
    const std::optional<std::string>& movie() const { return movie_; }

    /// The metadata of a still taken now by `model`.
    static QRLValue captureMetadata(const Image& still, const std::string& model, double now);

    void viewDidDisappear(bool animated) override;

  protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override { rebuild(); }

  private:
    void startSession();
    void stopSession();
    void shutter();
    void retake();
    void use();
    void cancelTapped();
    void rebuild();
    void startMovie();
    void stopMovie();
    void movieFinished(bool complete, const std::string& reason);
    /// Removes the movie in progress or written, if any.
    void discardMovie();

    SessionMaker makeSession_;
    std::unique_ptr<CameraSession> session_;
    std::string model_;
    std::optional<Image> preview_;
    std::optional<Image> still_;
    std::string error_;
    std::optional<CropEditor> editor_;          // the still being cropped, when editing is allowed
    std::optional<std::string> recordingPath_;  // the movie being written
    std::optional<std::string> movie_;          // the movie written
    std::uint64_t movieNumber_ = 0;             // tells a stale duration limit from this movie
};

}  // namespace Platform
