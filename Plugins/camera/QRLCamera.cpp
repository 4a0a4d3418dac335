/*
 * Carries one picture request at a time from the page's command to its answer. takePicture reads
 * the options in the background and shows a picker on the main thread; the picker's delegate calls
 * dismiss it, turn the picked media into a result and send that to the callback id kept with the
 * picker. When a JPEG is to carry a position, its bytes wait in data_ until a position, an error
 * or a timeout sends them on. endCall clears the shared state last, which lets the next request
 * in. cleanup works apart from this, deleting photos left in the temporary folder.
 */
#include "Plugins/camera/QRLCamera.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/LocalizedStrings.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Device.h"
#include "Plugins/camera/QRLImageCropScaleOrientation.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLCollectionOperations.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"

namespace {

// tempFilePath names new photos with this prefix and cleanup deletes by it, so both must keep
// using the same text.
constexpr const char* kPhotoPrefix = "qrl_photo_";
constexpr const char* kNoImageSelected = "no image selected";
constexpr const char* kNoCameraAccess = "has no access to camera";
constexpr const char* kCallInProgress =
    "A picture is already being taken; wait for its answer before asking for another.";

/// The arrow directions a page may ask for; anything else means "any".
bool isPermittedArrowDirection(std::int64_t direction) {
    switch (direction) {
        case Platform::UIPopoverArrowDirectionUp:
        case Platform::UIPopoverArrowDirectionDown:
        case Platform::UIPopoverArrowDirectionLeft:
        case Platform::UIPopoverArrowDirectionRight:
        case Platform::UIPopoverArrowDirectionAny:
            return true;
        default:
            return false;
    }
}

std::string localized(const std::string& key) {
    return Platform::LocalizedStrings::localizedStringForKey(Platform::Bundle::mainBundle(), key);
}

std::string displayName() {
    // A missing entry, or one that is not a string, gives the empty text, and the permission alert
    // then gets an empty title.
    const auto name =
        Platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
    return name && name->is_string() ? name->get<std::string>() : std::string();
}

/// Album saves are not waited for: the answer has gone out already.
void ignoreSave(std::optional<std::string>, std::optional<Platform::PlatformError>) {}

QRLPluginResult::Ptr errorResult(const std::string& message) {
    return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::ERROR, message);
}

/// The UTC time of day and date of a position's timestamp, as the GPS entries spell them.
std::pair<std::string, std::string> utcStamps(double timestamp) {
    // Rounding down instead of towards zero keeps the fraction positive for times before 1970:
    // -0.25 becomes second -1 with 750000 microseconds.
    const double whole = std::floor(timestamp);
    auto micros = static_cast<long>(std::llround((timestamp - whole) * 1e6));
    auto seconds = static_cast<std::time_t>(whole);
    // Rounding can fill up a whole second, which would print as seven digits. For 59.9999997 the
    // micros come to 1000000, so they drop to 0 and the second becomes 60, giving
    // "00:01:00.000000".
    if (micros >= 1000000) {
        micros -= 1000000;
        ++seconds;
    }
    std::tm parts{};
    // The reentrant form fills a struct of our own, so calls on other threads cannot overwrite it.
    // Its years count from 1900 and its months from 0, hence the additions below.
    gmtime_r(&seconds, &parts);
    const std::string time =
        QRLFormat("%02d:%02d:%02d.%06ld", parts.tm_hour, parts.tm_min, parts.tm_sec, micros);
    const std::string date =
        QRLFormat("%04d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return {time, date};
}

}  // namespace

const QRLPlugin::ActionTable& QRLCamera::actionTable() const {
    // Built on the first call and shared by all instances, so an entry must not depend on the
    // state of one object.
    static const ActionTable kActions = {
        {"takePicture", action(&QRLCamera::takePicture)},
        {"cleanup", action(&QRLCamera::cleanup)},
        {"repositionPopover", action(&QRLCamera::repositionPopover)},
    };
    return kActions;
}

// Gives a weak pointer to this object seen as one of its delegate interfaces. The shared pointer
// made here shares ownership with the plugin but points at the Delegate base, so the result
// expires together with the plugin. It is empty while no shared pointer owns the plugin.
template <class Delegate>
std::weak_ptr<Delegate> QRLCamera::selfAs() {
    const auto self = weak_from_this().lock();
    if (!self) return {};
    return std::shared_ptr<Delegate>(self, static_cast<Delegate*>(this));
}

bool QRLCamera::popoverSupported() const {
    return Platform::PopoverController::isAvailable() &&
           Platform::Device::userInterfaceIdiom() == Platform::Device::Pad;
}

// Reads the setting that asks for a position in the photo. Without a command delegate, a settings
// object or the key, the answer is false. A string value is lower-cased before it is read as a
// boolean; other kinds of value go through objectBoolValue.
bool QRLCamera::usesGeolocation() const {
    const auto delegate = commandDelegate();
    if (!delegate) return false;
    const QRLValue settings = delegate->settings();
    if (!settings.is_object()) return false;
    const auto found = settings.find("camerausesgeolocation");
    if (found == settings.end()) return false;
    if (found->is_string())
        return Platform::textBoolValue(Platform::lowercaseString(found->get<std::string>()));
    return Platform::objectBoolValue(*found);
}

// MARK: takePicture

void QRLCamera::takePicture(const QRLInvokedUrlCommand& command) {
    // The picker, the waiting bytes and the metadata are single members, so a second request would
    // overwrite those of the first. The refusal must not call endCall, which would tear down the
    // request still running.
    if (callInFlight_) {
        answer(command, errorResult(kCallInProgress));
        return;
    }
    // Set before the background work starts, so that a request arriving before the picker exists
    // is refused too. From here on, a path that finishes the request has to reach endCall, or
    // later requests stay refused.
    callInFlight_ = true;
    setHasPendingOperation(true);
    // What the device offers is read here: the settings belong to the main thread.
    const bool popovers = popoverSupported();
    const bool geolocation = usesGeolocation();
    // A strong reference, because the background work and the main-thread blocks it posts use
    // `this` and must find the plugin alive.
    auto self = std::static_pointer_cast<QRLCamera>(weak_from_this().lock());
    const auto work = [self, command, popovers, geolocation, this](QRLCommandDelegate&) {
        auto options = QRLPictureOptions::createFromTakePictureArguments(command);
        options->popoverSupported = popovers;
        options->usesGeolocation = geolocation;
        // With this off, retrieveImage scales a picture to the target size without cropping it.
        options->cropToSize = false;
        const auto source = options->sourceType;
        if (!Platform::ImagePickerController::isSourceTypeAvailable(static_cast<long>(source))) {
            QRLLog("Camera.getPicture: source type %lu not available.",
                   static_cast<unsigned long>(source));
            // The answer and endCall go back to the main thread, where the members that describe
            // the current call are used.
            Platform::dispatchMain([self, command, this] {
                answer(command, errorResult("No camera available"));
                endCall();
            });
            return;
        }
        // Only a restricted or denied camera raises the alert. An absent status or any other one
        // does not, and a picker for another source does not ask for camera access at all.
        bool showAlert = false;
        if (source == Platform::UIImagePickerControllerSourceTypeCamera) {
            const auto status = Platform::ImagePickerController::cameraAuthorizationStatus();
            showAlert = status && (*status == Platform::AVAuthorizationStatusRestricted ||
                                   *status == Platform::AVAuthorizationStatusDenied);
        }
        Platform::dispatchMain([self, command, options, showAlert, this] {
            presentPicker(command, options, showAlert);
        });
    };
    runInBackground(work);
}

// Main-thread half of takePicture: makes the picker, records it as the current one and shows it as
// a popover or full screen. On success it returns with the call still open, and the picker's
// delegate calls finish it.
void QRLCamera::presentPicker(const QRLInvokedUrlCommand& command,
                              const std::shared_ptr<QRLPictureOptions>& options, bool showAlert) {
    auto cameraPicker = QRLCameraPicker::createFromPictureOptions(options);
    if (!cameraPicker) {
        // The service went away between the check and now.
        answer(command, errorResult("No camera available"));
        endCall();
        return;
    }
    // Recorded before the picker is shown, because the delegate calls ignore a picker that is not
    // the current one, and sendToPicker takes the callback id from here.
    pickerController_ = cameraPicker;
    cameraPicker->picker()->setDelegate(selfAs<Platform::ImagePickerControllerDelegate>());
    cameraPicker->callbackId = command.callbackId();
    cameraPicker->webView = webView();
    // The picker is still presented after this. Pressing a button of the alert later dismisses the
    // picker and ends the call.
    if (showAlert) showPermissionAlert();

    // A popover is used for sources other than the camera; the camera goes through the full-screen
    // presentation below.
    if (options->popoverSupported &&
        options->sourceType != Platform::UIImagePickerControllerSourceTypeCamera) {
        if (!cameraPicker->pickerPopoverController)
            cameraPicker->pickerPopoverController =
                std::make_shared<Platform::PopoverController>(cameraPicker->picker());
        displayPopover(options->popoverOptions);
        // Only the pending mark is lifted once the popover is up. callInFlight_ stays set until
        // the answer, so a further takePicture is still refused.
        setHasPendingOperation(false);
        return;
    }
    const auto host = viewController();
    const auto presenting = host ? host->viewController() : nullptr;
    // Without a host or its view controller the outcome counts as notOnScreen and takes the same
    // error path as a refused presentation. The completion block holds the plugin weakly, since it
    // may run after the plugin is gone.
    const auto refused =
        presenting ? presenting->presentViewController(cameraPicker->picker(), true,
                                                       [weak = weak_from_this(), this] {
                                                           if (weak.lock())
                                                               setHasPendingOperation(false);
                                                       })
                   : Platform::PresentationError::notOnScreen;
    if (refused != Platform::PresentationError::none) {
        // Nothing is on screen to answer for the call, so it ends here.
        sendToPicker(errorResult(QRLFormat("The picker could not be shown: %@",
                                           Platform::presentationErrorText(refused))));
        endCall();
    }
}

void QRLCamera::showPermissionAlert() {
    const auto application = Platform::Application::shared();
    // The "Settings" button is offered only where the application can open its settings; otherwise
    // the alert has "OK" alone.
    std::vector<std::string> others;
    if (application && application->canOpenApplicationSettings())
        others.push_back(localized("Settings"));
    auto alert = std::make_shared<Platform::AlertView>(
        displayName(),
        localized("Access to the camera has been prohibited; please enable it in the Settings "
                  "app to continue."),
        localized("OK"), std::move(others));
    alert->setCallback([weak = weak_from_this(), this](long index) {
        if (weak.lock()) alertViewClickedButtonAtIndex(index);
    });
    alert->show();
}

void QRLCamera::alertViewClickedButtonAtIndex(long buttonIndex) {
    // Index 0 is "OK" and index 1 is "Settings", the first of the other titles. Both go on to
    // dismiss the picker and end the call with the no-access error.
    if (buttonIndex == 1) {
        if (const auto application = Platform::Application::shared())
            application->openApplicationSettings();
    }
    const auto picker = pickerController_;
    if (!picker) return;
    dismissPicker([weak = weak_from_this(), picker, this] {
        // Dismissal may finish later, when the call has already ended or another has begun, so the
        // block acts only if its picker is still the current one. Holding the picker in the
        // capture also keeps its address from being reused, which makes the comparison reliable.
        if (!weak.lock() || pickerController_ != picker) return;
        sendToPicker(errorResult(kNoCameraAccess));
        endCall();
    });
}

// Shows the popover of the current picker, or shows it again at another place. It does nothing
// without a picker that has a popover, so repositionPopover has no effect on a full-screen picker
// or when no request is open.
void QRLCamera::displayPopover(const std::optional<QRLValue>& popoverOptions) {
    const auto picker = pickerController_;
    if (!picker || !picker->pickerPopoverController) return;
    // Each value falls back on its own: options of {"x": 10} give the rectangle 10, 32, 320, 480.
    Platform::Rect rect{0, 32, 320, 480};
    std::int64_t arrowDirection = Platform::UIPopoverArrowDirectionAny;
    if (popoverOptions && popoverOptions->is_object()) {
        using QRLCollectionOperations::integerValueForKey;
        rect.x = static_cast<double>(integerValueForKey(*popoverOptions, "x", 0));
        rect.y = static_cast<double>(integerValueForKey(*popoverOptions, "y", 32));
        rect.width = static_cast<double>(integerValueForKey(*popoverOptions, "width", 320));
        rect.height = static_cast<double>(integerValueForKey(*popoverOptions, "height", 480));
        arrowDirection =
            integerValueForKey(*popoverOptions, "arrowDir", Platform::UIPopoverArrowDirectionAny);
    }
    // The number comes from the page, so it is checked before the cast to unsigned long below.
    if (!isPermittedArrowDirection(arrowDirection))
        arrowDirection = Platform::UIPopoverArrowDirectionAny;
    auto& popover = *picker->pickerPopoverController;
    popover.setDelegate(selfAs<Platform::PopoverControllerDelegate>());
    popover.presentPopoverFromRect(rect, picker->webView,
                                   static_cast<unsigned long>(arrowDirection), true);
}

void QRLCamera::repositionPopover(const QRLInvokedUrlCommand& command) {
    std::optional<QRLValue> options;
    // Without a dictionary as first argument the options stay absent, and the popover goes to the
    // default rectangle with any arrow direction.
    if (const auto* given = command.dictionaryArgument(0)) options = *given;
    displayPopover(options);
}

// MARK: the picker's answers

void QRLCamera::navigationControllerWillShowViewController(Platform::ImagePickerController& picker,
                                                           Platform::ViewController& screen,
                                                           bool /*animated*/) {
    // A picker whose media types do not include images offers no photos, so its screen is titled
    // for videos.
    const auto& types = picker.mediaTypes();
    if (std::find(types.begin(), types.end(), Platform::kUTTypeImage) == types.end())
        screen.setTitle(localized("Videos"));
}

void QRLCamera::imagePickerControllerDidFinishPickingMediaWithInfo(
    Platform::ImagePickerController& picker, const Platform::ImagePickerInfo& info) {
    const auto cameraPicker = pickerController_;
    // An answer from a picker that is not the current one is dropped; it would otherwise be sent
    // to the callback of a different request.
    if (!cameraPicker || cameraPicker->picker().get() != &picker) return;
    // The info is copied into the block because the reference need not outlive this delegate call,
    // while the block may run after the dismissal.
    dismissPicker([weak = weak_from_this(), cameraPicker, info, this] {
        if (!weak.lock() || pickerController_ != cameraPicker) return;
        const auto result = info.mediaType == Platform::kUTTypeImage
                                ? resultForImage(*cameraPicker->pictureOptions, info)
                                : resultForVideo(info);
        if (!result) return;  // the location path answers once it has a position
        sendToPicker(result);
        endCall();
    });
}

void QRLCamera::imagePickerControllerDidCancel(Platform::ImagePickerController& picker) {
    const auto cameraPicker = pickerController_;
    if (!cameraPicker || cameraPicker->picker().get() != &picker) return;
    dismissPicker([weak = weak_from_this(), cameraPicker, this] {
        if (!weak.lock() || pickerController_ != cameraPicker) return;
        // The library's authorization picks the text: an authorized library means the user chose
        // nothing, any other status is reported as missing access.
        const bool authorized = Platform::PhotoLibrary::authorizationStatusOfShared() ==
                                Platform::PhotoLibrary::Authorized;
        sendToPicker(errorResult(authorized ? kNoImageSelected : "has no access to assets"));
        endCall();
    });
}

// Handles a popover that closed without a choice, and reports that no image was selected. The
// popover is not used after the reset below, which may release it.
void QRLCamera::popoverControllerDidDismissPopover(Platform::PopoverController& popover) {
    popover.dismissPopoverAnimated(true);
    popover.setDelegate({});
    const auto picker = pickerController_;
    // dismissPicker resets pickerPopoverController, so finding it still set means that neither a
    // pick nor a cancel has taken this call yet.
    if (picker && picker->callbackId && picker->pickerPopoverController) {
        picker->pickerPopoverController.reset();
        sendToPicker(errorResult(kNoImageSelected));
        endCall();
    }
    setHasPendingOperation(false);
}

// Takes the picker off the screen and then runs `then`. For a popover, or when the dismissal
// reports false, that happens before this returns; otherwise it is the completion of the
// dismissal. Callers must therefore expect the call to be over already when this comes back. The
// local copy keeps the picker alive meanwhile, as `then` may reach endCall and release the member.
void QRLCamera::dismissPicker(std::function<void()> then) {
    const auto picker = pickerController_;
    if (picker && picker->pickerPopoverController) {
        picker->pickerPopoverController->dismissPopoverAnimated(true);
        picker->pickerPopoverController->setDelegate({});
        picker->pickerPopoverController.reset();
        then();
        return;
    }
    // A picker that is not (or no longer) presented has nothing to wait for.
    if (!picker || !picker->picker()->dismissViewControllerAnimated(true, then)) then();
}

// MARK: results

QRLPluginResult::Ptr QRLCamera::resultForVideo(const Platform::ImagePickerInfo& info) const {
    // A video is passed on by its URL without being copied or converted; when the picker gave no
    // URL, the message is the empty text.
    return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK,
                                                            info.mediaURL.value_or(""));
}

// Picks the image and applies the requested changes. A correction or scaling that gives nothing
// leaves the image from the step before, so only a pick without any image gives absent.
std::optional<Platform::Image> QRLCamera::retrieveImage(const Platform::ImagePickerInfo& info,
                                                        const QRLPictureOptions& options) const {
    // The edited image counts only when editing was allowed and the picker delivered one;
    // otherwise the original is used.
    std::optional<Platform::Image> image =
        options.allowsEditing && info.editedImage ? info.editedImage : info.originalImage;
    if (!image) return std::nullopt;
    // Turning comes before scaling, so that the target width and height apply to the upright
    // picture.
    if (options.correctOrientation) {
        if (auto upright =
                QRLImageCropScaleOrientation::imageCorrectedForCaptureOrientation(*image))
            image = std::move(upright);
    }
    // Both sides must be positive: a target of 800 by 0 leaves the size as it is.
    if (options.targetSize.width > 0 && options.targetSize.height > 0) {
        auto scaled = options.cropToSize
                          ? QRLImageCropScaleOrientation::imageByScalingAndCroppingForSize(
                                *image, options.targetSize)
                          : QRLImageCropScaleOrientation::imageByScalingNotCroppingForSize(
                                *image, options.targetSize);
        if (scaled) image = std::move(scaled);
    }
    return image;
}

// Encodes the image. An absent result has three meanings: an unknown encoding, a failed encoding,
// or a JPEG that now waits in data_ for a position. The caller tells the last one apart by looking
// at data_.
std::optional<QRLData> QRLCamera::processImage(const Platform::Image& image,
                                               const Platform::ImagePickerInfo& info,
                                               const QRLPictureOptions& options) {
    if (options.encodingType == EncodingTypePNG) return image.pngRepresentation();
    if (options.encodingType != EncodingTypeJPEG) return std::nullopt;
    // A JPEG with no change requested is encoded at full quality, whatever quality the options
    // hold, and returns before the location branch. A target of 800 by 0 does not count as
    // unchanged, so it gets the requested quality although it is not scaled.
    if (!options.allowsEditing && options.targetSize.width <= 0 && options.targetSize.height <= 0 &&
        !options.correctOrientation)
        return image.jpegRepresentation(1.0);
    // The conversion to float avoids integer division: 75 gives 0.75, not 0.
    const double quality = static_cast<float>(options.quality) / 100;
    if (options.usesGeolocation && info.mediaMetadata) {
        auto jpeg = image.jpegRepresentation(quality);
        if (!jpeg) return std::nullopt;
        // Stored before the location path starts, because the steps that answer later do nothing
        // without data_.
        data_ = std::move(jpeg);
        metadata_ = QRLValue::object();
        // Of the picker's metadata only the "{Exif}" part is kept; the position is added beside it
        // once it is known.
        if (info.mediaMetadata->is_object() && info.mediaMetadata->contains("{Exif}"))
            (*metadata_)["{Exif}"] = (*info.mediaMetadata)["{Exif}"];
        startLocationPath();
        return std::nullopt;
    }
    return image.jpegRepresentation(quality);
}

// Turns a picked image into the answer, or gives null when the location path will answer later.
// Destination and encoding are checked before the image is touched, so a request with unsupported
// values saves nothing to the album.
QRLPluginResult::Ptr QRLCamera::resultForImage(const QRLPictureOptions& options,
                                               const Platform::ImagePickerInfo& info) {
    // A library URL needs no image data, so this case returns before the encoding check, the
    // processing and the album save.
    if (options.destinationType == DestinationTypeNativeUri) {
        // A photo just taken has no place in the library yet: OK without a message.
        if (!info.referenceURL) return QRLPluginResult::resultWithStatus(QRLResultStatus::OK);
        return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK,
                                                                *info.referenceURL);
    }
    if (options.destinationType != DestinationTypeDataUrl &&
        options.destinationType != DestinationTypeFileUri)
        return errorResult(QRLFormat(
            "Unsupported destination type %llu: use 0 (data), 1 (file URL) or 2 (library URL).",
            static_cast<unsigned long long>(options.destinationType)));
    if (options.encodingType != EncodingTypeJPEG && options.encodingType != EncodingTypePNG)
        return errorResult(QRLFormat("Unsupported encoding type %llu: use 0 (JPEG) or 1 (PNG).",
                                     static_cast<unsigned long long>(options.encodingType)));
    const auto image = retrieveImage(info, options);
    if (!image) return errorResult("The picked media holds no image.");
    const auto bytes = processImage(*image, info, options);
    // Has to come before the check of `bytes`, which are absent in this case too and would be
    // reported as a failed encoding.
    if (data_) return nullptr;  // the location path answers and saves, once, with the position
    // The album receives the turned and scaled image, not the encoded bytes, so the save does not
    // depend on whether the encoding succeeded.
    if (options.saveToPhotoAlbum) {
        if (const auto library = Platform::PhotoLibrary::shared())
            library->writeImageToSavedPhotosAlbum(*image, image->imageOrientation(), ignoreSave);
    }
    if (!bytes) return errorResult("The image could not be encoded.");
    return writeResult(*bytes, options);
}

// Delivers encoded bytes as base64 text or as the URL of a new temporary file. Both the direct
// path and the location path end here, so the page gets the same form of answer from either.
QRLPluginResult::Ptr QRLCamera::writeResult(const QRLData& bytes,
                                            const QRLPictureOptions& options) const {
    if (options.destinationType == DestinationTypeDataUrl)
        return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK,
                                                                qrl_base64EncodedString(bytes));
    // Stays absent when no sandbox is installed, since tempFilePath then gives no path and sets no
    // error; the fixed text below covers that case.
    std::optional<Platform::PlatformError> error;
    const auto path = tempFilePath(options.encodingType == EncodingTypePNG ? "png" : "jpg", &error);
    if (path && Platform::CheckedFileManager().writeDataAtomically(*path, bytes, &error))
        return QRLPluginResult::resultWithStatusMessageAsString(
            QRLResultStatus::OK, Platform::URL::fileURLWithPath(*path).absoluteString());
    // The name was claimed by creating the file, so a failed write must remove it or an unusable
    // file would stay behind.
    if (path) Platform::CheckedFileManager().removeItem(*path);
    return QRLPluginResult::resultWithStatusMessageAsString(
        QRLResultStatus::IO_ERROR,
        error ? error->localizedDescription() : std::string("The file could not be written."));
}

std::optional<std::string> QRLCamera::tempFilePath(
    const std::string& extension, std::optional<Platform::PlatformError>* error) const {
    // Number 7 with extension "jpg" gives "qrl_photo_007.jpg". The extension becomes part of the
    // format text, so it must not contain a percent sign.
    if (!Platform::Sandbox::isInstalled()) return std::nullopt;
    const std::string base =
        Platform::FileManager::standardizingPath(Platform::Sandbox::current().temporaryDirectory());
    // The name is claimed by creating the file, so two writers never share one.
    return Platform::CheckedFileManager().claimNumberedFile(
        base, std::string(kPhotoPrefix) + "%03d." + extension, error);
}

// Answers the request the current picker belongs to. It must run before endCall, which drops the
// picker and the callback id with it; without a picker nothing is sent.
void QRLCamera::sendToPicker(QRLPluginResult::Ptr result) {
    if (!pickerController_) return;
    answer(pickerController_->callbackId, std::move(result));
}

// Releases what the call held and admits the next takePicture. It sends no answer and does not
// stop the location manager, so the location callbacks call endLocationWait first.
void QRLCamera::endCall() {
    setHasPendingOperation(false);
    pickerController_.reset();
    data_.reset();
    metadata_.reset();
    callInFlight_ = false;
}

void QRLCamera::onReset() {
    // A new page has no use for a position it did not ask for, nor for the photo that waited
    // for it: the page that would have heard the answer is gone.
    endLocationWait();
    // Bytes are held only while a position is awaited. A picker still on screen has none, so its
    // call stays open and ends through the picker's own delegate calls.
    if (data_) endCall();
}

// MARK: the location path

void QRLCamera::startLocationPath() {
    // Numbers each wait so that blocks left over from an earlier one do nothing. If wait 1 got its
    // position early and a second photo started wait 2, the timer of wait 1 finds 1 against 2 and
    // returns.
    const std::uint64_t attempt = ++locationAttempt_;
    if (!locationManager_) {
        locationManager_ = Platform::LocationManager::make();
        if (locationManager_) {
            locationManager_->setDesiredAccuracy(Platform::kCLLocationAccuracyNearestTenMeters);
            locationManager_->setDelegate(selfAs<Platform::LocationManagerDelegate>());
        }
    }
    auto weak = weak_from_this();
    // The delay to the next turn matters: answering right here would run endCall and clear data_
    // before resultForImage looks at it, which would then go on as if no location path had started
    // and save to the album a second time.
    if (!locationManager_) {
        // No location service: the photo goes out without a position, on the next turn.
        Platform::dispatchMain([weak, attempt, this] {
            if (weak.lock() && attempt == locationAttempt_ && data_)
                imagePickerControllerReturnImageResult();
        });
        return;
    }
    Platform::dispatchMain([weak, attempt, this] {
        if (weak.lock() && attempt == locationAttempt_ && locationManager_)
            locationManager_->requestWhenInUseAuthorization();
    });
    locationManager_->startUpdatingLocation();
    // A provider that never reports must not keep the call open for ever.
    Platform::MainQueue::shared().after(kLocationTimeoutSeconds, [weak, attempt, this] {
        if (!weak.lock() || attempt != locationAttempt_ || !locationManager_) return;
        QRLLog("Camera: no position within %d seconds; the photo goes without one.",
               static_cast<int>(kLocationTimeoutSeconds));
        endLocationWait();
        imagePickerControllerReturnImageResult();
    });
}

// Stops the updates and drops the manager, which marks the wait as over for the timer and the
// manager callbacks. Calling it with no wait running is harmless, and onReset relies on that.
void QRLCamera::endLocationWait() {
    if (!locationManager_) return;
    locationManager_->stopUpdatingLocation();
    locationManager_->setDelegate({});
    locationManager_.reset();
}

// Builds the GPS entries, with each signed number split into a magnitude and a reference. A
// latitude of -33.9 becomes "S" and 33.9; zero counts as "N" or "E".
QRLValue QRLCamera::gpsDictionary(const Platform::Location& location) {
    QRLValue gps = QRLValue::object();
    const double latitude = location.coordinate.latitude;
    const double longitude = location.coordinate.longitude;
    gps["LatitudeRef"] = latitude < 0 ? "S" : "N";
    gps["Latitude"] = static_cast<float>(std::fabs(latitude));
    gps["LongitudeRef"] = longitude < 0 ? "W" : "E";
    gps["Longitude"] = static_cast<float>(std::fabs(longitude));
    // An altitude that is not a number means it is unknown, and both entries are left out.
    // Otherwise -12 metres gives reference "1" and the value 12.
    if (!std::isnan(location.altitude)) {
        gps["AltitudeRef"] = location.altitude < 0 ? "1" : "0";
        gps["Altitude"] = static_cast<float>(std::fabs(location.altitude));
    }
    const auto [time, date] = utcStamps(location.timestamp);
    gps["TimeStamp"] = time;
    gps["DateStamp"] = date;
    return gps;
}

void QRLCamera::locationManagerDidUpdateToLocation(Platform::LocationManager& manager,
                                                   const Platform::Location& newLocation,
                                                   const std::optional<Platform::Location>&) {
    // Reports from a manager that has been replaced or dropped are ignored, so one wait cannot
    // answer twice.
    if (!locationManager_ || locationManager_.get() != &manager) return;
    // The first position is taken as it comes, without waiting for a more accurate one.
    endLocationWait();
    if (!metadata_) metadata_ = QRLValue::object();
    (*metadata_)["{GPS}"] = gpsDictionary(newLocation);
    imagePickerControllerReturnImageResult();
}

void QRLCamera::locationManagerDidFailWithError(Platform::LocationManager& manager,
                                                const Platform::PlatformError&) {
    if (!locationManager_ || locationManager_.get() != &manager) return;
    // A failed search does not fail the request: the photo goes out with the metadata kept so far
    // and no position.
    endLocationWait();
    imagePickerControllerReturnImageResult();
}

// Finishes a photo that waited for its position. The caller has already ended the wait; without a
// picker or bytes there is nothing left to answer, and it returns.
void QRLCamera::imagePickerControllerReturnImageResult() {
    // The local copy keeps the picker alive, and with it the options that the reference below
    // points into.
    const auto picker = pickerController_;
    if (!picker || !data_) return;
    const auto& options = *picker->pictureOptions;
    if (metadata_) {
        // When tagging fails, data_ keeps the untagged JPEG, and the page still gets its photo.
        if (auto tagged = Platform::ImageProperties::jpegDataByAddingProperties(*data_, *metadata_))
            data_ = std::move(tagged);
        else
            QRLLog("Camera: the photo's metadata could not be written; it goes without it.");
    }
    // The answer goes out before the album save, and endCall comes last because both steps still
    // read data_ and the save reads metadata_ as well.
    sendToPicker(writeResult(*data_, options));
    if (options.saveToPhotoAlbum) {
        if (const auto library = Platform::PhotoLibrary::shared())
            library->writeImageDataToSavedPhotosAlbum(
                *data_, metadata_.value_or(QRLValue::object()), ignoreSave);
    }
    endCall();
}

// MARK: cleanup

void QRLCamera::cleanup(const QRLInvokedUrlCommand& command) {
    // The block captures nothing of the plugin, so it can run in the background without touching
    // the state of an open request. Without a sandbox there is nothing to delete and the answer is
    // OK.
    answerInBackground(command, [] {
        bool failed = false;
        if (Platform::Sandbox::isInstalled()) {
            namespace fs = std::filesystem;
            const std::string base = Platform::FileManager::standardizingPath(
                Platform::Sandbox::current().temporaryDirectory());
            const Platform::CheckedFileManager files;
            // Errors of the directory walk land here instead of being thrown. They end the loop
            // without counting as a failed deletion, so a missing folder still gives OK.
            std::error_code code;
            // Links are removed as links, never followed into.
            fs::recursive_directory_iterator entries(
                base, fs::directory_options::skip_permission_denied, code);
            for (; !code && entries != fs::recursive_directory_iterator();
                 entries.increment(code)) {
                const std::string path = entries->path().string();
                // Cuts off the folder and the separator after it: with base "/tmp/app",
                // "/tmp/app/qrl_photo_001.jpg" leaves "qrl_photo_001.jpg". This counts on base
                // having no slash at its end.
                const std::string relative = path.substr(base.size() + 1);
                // Matches at position 0 only. The path is relative to the base, so
                // "sub/qrl_photo_001.jpg" is kept: an entry goes only if its name directly under
                // the temporary folder has the prefix.
                if (relative.rfind(kPhotoPrefix, 0) != 0) continue;
                std::optional<Platform::PlatformError> error;
                // One failure does not stop the walk; the remaining photos are still tried, and
                // the page gets a single error at the end.
                if (!files.removeItem(path, &error)) {
                    QRLLog("Failed to delete: %@ (error: %@)", path,
                           error ? error->description() : std::string("(null)"));
                    failed = true;
                }
                // What lay inside a removed folder is gone with it.
                entries.disable_recursion_pending();
            }
        }
        if (failed)
            return QRLPluginResult::resultWithStatusMessageAsString(
                QRLResultStatus::IO_ERROR, "One or more files failed to be deleted.");
        return QRLPluginResult::resultWithStatus(QRLResultStatus::OK);
    });
}
