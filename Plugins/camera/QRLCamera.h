#pragma once
// The camera plugin: takes a photo with the camera or lets the user pick a photo or video from
// the photo library, and answers with the picture as Base64 text, as the URL of a file in the
// temporary folder, or as the library's own reference URL. It can turn the photo upright, scale
// it, save it to the saved photos album and tag a camera photo with the device's position. On
// large screens the library picker sits in a popover the page places and can move. "cleanup"
// removes the photo files the plugin wrote.
//
// One call at a time: a "takePicture" while another is unanswered is refused at once, so the
// first still gets its answer.
//
// Threads: actions, the picker's, popover's, alert's and location manager's callbacks all run
// on the main thread; "takePicture" parses its arguments and checks the source on the global
// queue, and "cleanup" removes files there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/LocationManager.h"
#include "Platform/Foundation/PlatformError.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/PopoverController.h"
#include "Plugins/camera/QRLCameraPicker.h"
#include "Plugins/camera/QRLPictureOptions.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

class QRLCamera : public QRLPlugin,
                  public Platform::ImagePickerControllerDelegate,
                  public Platform::PopoverControllerDelegate,
                  public Platform::LocationManagerDelegate {
  public:
    /// How long the location path waits for a position before it goes on without one.
    static constexpr double kLocationTimeoutSeconds = 30;

    std::string className() const override { return "QRLCamera"; }
    const ActionTable& actionTable() const override;

    /// 0 quality, 1 destination, 2 source, 3/4 target width and height, 5 encoding, 6 media
    /// type, 7 editing, 8 orientation correction, 9 album save, 10 popover options, 11 camera.
    void takePicture(const QRLInvokedUrlCommand& command);
    /// Removes every "qrl_photo_" file of the temporary folder.
    void cleanup(const QRLInvokedUrlCommand& command);
    /// 0: popover options. Moves the picker's popover; no answer.
    void repositionPopover(const QRLInvokedUrlCommand& command);

    void onReset() override;

    /// True when the platform has popovers and the device takes the large-screen form.
    bool popoverSupported() const;
    /// The "CameraUsesGeolocation" preference.
    bool usesGeolocation() const;

    /// Claims the first free "qrl_photo_NNN.<extension>" of the temporary folder by creating it;
    /// absent (and `error` set) when no file can be made there.
    std::optional<std::string> tempFilePath(const std::string& extension,
                                            std::optional<Platform::PlatformError>* error) const;
    std::optional<Platform::Image> retrieveImage(const Platform::ImagePickerInfo& info,
                                                 const QRLPictureOptions& options) const;
    /// The encoded picture; absent when the location path took it over, or when it could not
    /// be encoded.
    std::optional<QRLData> processImage(const Platform::Image& image,
                                        const Platform::ImagePickerInfo& info,
                                        const QRLPictureOptions& options);
    /// The answer for a photo; null when the location path will answer later.
    QRLPluginResult::Ptr resultForImage(const QRLPictureOptions& options,
                                        const Platform::ImagePickerInfo& info);
    QRLPluginResult::Ptr resultForVideo(const Platform::ImagePickerInfo& info) const;
    void displayPopover(const std::optional<QRLValue>& popoverOptions);
    /// Finishes the location path: the photo with whatever metadata was gathered.
    void imagePickerControllerReturnImageResult();

    // Delegate calls.
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        Platform::ImagePickerController& picker, const Platform::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(Platform::ImagePickerController& picker) override;
    void navigationControllerWillShowViewController(Platform::ImagePickerController& picker,
                                                    Platform::ViewController& screen,
                                                    bool animated) override;
    void popoverControllerDidDismissPopover(Platform::PopoverController& popover) override;
    void alertViewClickedButtonAtIndex(long buttonIndex);
    void locationManagerDidUpdateToLocation(
        Platform::LocationManager& manager, const Platform::Location& newLocation,
        const std::optional<Platform::Location>& oldLocation) override;
    void locationManagerDidFailWithError(Platform::LocationManager& manager,
                                         const Platform::PlatformError& error) override;
    void locationManagerDidChangeAuthorizationStatus(Platform::LocationManager&,
                                                     Platform::AuthorizationStatus) override {}

    const std::shared_ptr<QRLCameraPicker>& pickerController() const { return pickerController_; }
    const std::shared_ptr<Platform::LocationManager>& locationManager() const {
        return locationManager_;
    }

    /// The GPS dictionary of a position: references and absolute values, the altitude only
    /// when known, the time and date of the fix in UTC.
    static QRLValue gpsDictionary(const Platform::Location& location);

  private:
    template <class Delegate>
    std::weak_ptr<Delegate> selfAs();

    void presentPicker(const QRLInvokedUrlCommand& command,
                       const std::shared_ptr<QRLPictureOptions>& options, bool showAlert);
    void showPermissionAlert();
    /// Takes the picker off the screen (its popover, or its modal presentation), then runs
    /// `then` once it is gone.
    void dismissPicker(std::function<void()> then);
    void startLocationPath();
    void endLocationWait();
    QRLPluginResult::Ptr writeResult(const QRLData& bytes, const QRLPictureOptions& options) const;
    void sendToPicker(QRLPluginResult::Ptr result);
    /// The call is over: nothing pending, no picker, no photo waiting.
    void endCall();

    std::shared_ptr<QRLCameraPicker> pickerController_;
    std::shared_ptr<Platform::LocationManager> locationManager_;
    std::optional<QRLValue> metadata_;
    std::optional<QRLData> data_;
    bool callInFlight_ = false;
    std::uint64_t locationAttempt_ = 0;  // tells a stale timeout from the current wait
};
