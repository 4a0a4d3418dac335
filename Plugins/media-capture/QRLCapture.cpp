/*
 * Runs the page's photo, video and audio captures and describes captured files. A camera action
 * refuses when pickerController_ is already set. Otherwise it configures a picker and hands it to
 * presentPicker, which stores it together with the callback id. The picker's delegate calls then
 * build a result, through processImage or processVideo on success, and finishCapture clears the
 * member and answers. Audio goes another way: inUse_ marks it busy, and the recorder screen gives
 * the answer itself unless it could not be presented. getFormatData answers at once, while
 * getMediaModes calls a page function instead of answering.
 */
#include "Plugins/media-capture/QRLCapture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Foundation/AudioRecorder.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FileReader.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MediaFormat.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/ViewController.h"
#include "Plugins/media-capture/QRLAudioNavigationController.h"
#include "Plugins/media-capture/QRLAudioRecorderViewController.h"
#include "Plugins/media-capture/QRLCaptureErrors.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLFileSystemRegistry.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"

namespace {

QRLPluginResult::Ptr errorResult(QRLResultStatus status, QRLCaptureError code) {
    return QRLPluginResult::resultWithStatusMessageToErrorObject(status, code);
}

/// The capture options: a dictionary argument 0, anything else counts as empty.
QRLValue optionsOf(const QRLInvokedUrlCommand& command) {
    // A missing or non-dictionary argument is no error here: the capture goes on with default
    // options.
    const QRLValue* options = command.dictionaryArgument(0);
    return options ? *options : QRLValue::object();
}

/// "duration" read as the platform reads a number (a boolean counts); a negative, non-finite or
/// zero value counts as no limit.
std::optional<double> durationOf(const QRLValue& options) {
    auto found = options.find("duration");
    if (found == options.end()) return std::nullopt;
    if (!found->is_number() && !found->is_boolean()) return std::nullopt;
    // A boolean becomes a number first, so true means a limit of one second, while false becomes 0
    // and so means no limit.
    const double seconds =
        found->is_boolean() ? (found->get<bool>() ? 1.0 : 0.0) : found->get<double>();
    // The finiteness test is needed beside the sign test: NaN compares false with everything, so
    // "seconds <= 0" alone would let it through as a limit.
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

// Trailing slashes are dropped before the last piece is cut out: "/tmp/a.mov/" gives "a.mov", and
// "a.mov" without a slash comes back whole. The loop keeps at least one character, so "/" survives
// it and then yields an empty name.
std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Gives nothing while no sandbox is installed; processImage then has nowhere to write and reports
// an I/O error.
std::optional<std::string> temporaryDirectory() {
    if (!Platform::Sandbox::isInstalled()) return std::nullopt;
    return Platform::FileManager::standardizingPath(
        Platform::Sandbox::current().temporaryDirectory());
}

// Searching backwards from position 0 can match only at the very start, so the rest of a long text
// is never scanned.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

// Maps the action names the page uses to methods. The table is built on the first call and shared
// by all instances, so it must hold nothing that belongs to one plugin object.
const QRLPlugin::ActionTable& QRLCapture::actionTable() const {
    static const ActionTable table = {
        {"captureImage", action(&QRLCapture::captureImage)},
        {"captureVideo", action(&QRLCapture::captureVideo)},
        {"captureAudio", action(&QRLCapture::captureAudio)},
        {"getMediaModes", action(&QRLCapture::getMediaModes)},
        {"getFormatData", action(&QRLCapture::getFormatData)},
    };
    return table;
}

bool QRLCapture::isCameraAvailable() {
    return Platform::ImagePickerController::isSourceTypeAvailable(
        Platform::UIImagePickerControllerSourceTypeCamera);
}

void QRLCapture::captureImage(const QRLInvokedUrlCommand& command) {
    // Availability is tested before the busy state, so a device without a camera gets "not
    // supported" whatever else is going on.
    if (!isCameraAvailable()) {
        QRLLog("Capture.imageCapture: camera not available.");
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_NOT_SUPPORTED));
        return;
    }
    if (pickerController_) {
        // Taking over the open screen would leave the first capture unanswered.
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_APPLICATION_BUSY));
        return;
    }
    auto picker = QRLImagePicker::make();
    if (!picker) {
        // The service went away after saying it had a camera.
        QRLLog("Capture.imageCapture: camera not available.");
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_NOT_SUPPORTED));
        return;
    }
    picker->picker()->setSourceType(Platform::UIImagePickerControllerSourceTypeCamera);
    picker->picker()->setAllowsEditing(false);
    picker->picker()->setMediaTypes({Platform::kUTTypeImage});
    presentPicker(command, picker);
}

void QRLCapture::captureVideo(const QRLInvokedUrlCommand& command) {
    const std::optional<double> duration = durationOf(optionsOf(command));
    if (pickerController_) {
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_APPLICATION_BUSY));
        return;
    }
    // Stays empty when there is no camera or when the camera offers neither type; either way no
    // picker is made below.
    std::optional<std::string> mediaType;
    if (isCameraAvailable()) {
        const auto offered = Platform::ImagePickerController::availableMediaTypesForSourceType(
            Platform::UIImagePickerControllerSourceTypeCamera);
        const auto offers = [&offered](const char* type) {
            return std::find(offered.begin(), offered.end(), type) != offered.end();
        };
        // The movie type is preferred when both are offered, since it is the one that can carry
        // the requested time limit.
        if (offers(Platform::kUTTypeMovie))
            mediaType = Platform::kUTTypeMovie;
        else if (offers(Platform::kUTTypeVideo))
            mediaType = Platform::kUTTypeVideo;
    }
    auto picker = mediaType ? QRLImagePicker::make() : nullptr;
    // One test covers three cases: no camera, no moving-picture type, and a picker that could not
    // be made.
    if (!picker) {
        QRLLog("Capture.captureVideo: video mode not available.");
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_NOT_SUPPORTED));
        pickerController_.reset();
        return;
    }
    auto& platformPicker = *picker->picker();
    platformPicker.setSourceType(Platform::UIImagePickerControllerSourceTypeCamera);
    platformPicker.setAllowsEditing(false);
    // A picker exists only if a media type was chosen, so the optional has a value here and in the
    // lines below.
    platformPicker.setMediaTypes({*mediaType});
    // Only movies with sound take a time limit.
    if (duration && *mediaType == Platform::kUTTypeMovie)
        platformPicker.setVideoMaximumDuration(*duration);
    platformPicker.setCameraCaptureMode(Platform::UIImagePickerControllerCameraCaptureModeVideo);
    presentPicker(command, picker);
}

void QRLCapture::presentPicker(const QRLInvokedUrlCommand& command,
                               const std::shared_ptr<QRLImagePicker>& picker) {
    // Requires the plugin to be owned by a shared_ptr already; otherwise shared_from_this throws.
    auto self = std::static_pointer_cast<QRLCapture>(shared_from_this());
    // The aliasing constructor makes a pointer to the plugin's delegate base that shares the
    // plugin's own reference count, rather than starting a second owner that would delete it
    // twice.
    picker->picker()->setDelegate(
        std::shared_ptr<Platform::ImagePickerControllerDelegate>(self, this));
    picker->callbackId = command.callbackId().value_or("");
    // Stored before presenting, so that a delegate call arriving during the presentation already
    // passes isCurrent, and so that a second camera capture is refused as busy.
    pickerController_ = picker;
    // Without a host or its screen there is nothing to present on, which is handled as the same
    // refusal as a failed presentation.
    auto host = viewController();
    auto presenting = host ? host->viewController() : nullptr;
    const auto refused = presenting
                             ? presenting->presentViewController(picker->picker(), true, nullptr)
                             : Platform::PresentationError::notOnScreen;
    if (refused == Platform::PresentationError::none) return;
    // Nothing is on screen to answer for the capture, so it ends here.
    QRLLog("Capture: the camera screen could not be shown: %@",
           Platform::presentationErrorText(refused));
    // Left set, the member would make every later camera capture answer "busy", as no delegate
    // call would come to clear it.
    pickerController_.reset();
    answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_INTERNAL_ERR));
}

// Compares object identity, so a late call from a picker whose capture has ended cannot answer for
// a newer one.
bool QRLCapture::isCurrent(const Platform::ImagePickerController& picker) const {
    return pickerController_ && pickerController_->picker().get() == &picker;
}

void QRLCapture::finishCapture(QRLPluginResult::Ptr result) {
    // The member is emptied before dismissing and answering. A nested call therefore finds nothing
    // and returns, which keeps it to one answer per picker, and the local pointer keeps the picker
    // and its callback id alive until the end.
    const auto picker = std::exchange(pickerController_, nullptr);
    if (!picker) return;
    picker->picker()->dismissViewControllerAnimated(true, nullptr);
    answer(std::optional<std::string>(picker->callbackId), std::move(result));
}

void QRLCapture::imagePickerControllerDidFinishPickingMediaWithInfo(
    Platform::ImagePickerController& picker, const Platform::ImagePickerInfo& info) {
    if (!isCurrent(picker)) return;
    // This reference is valid only until finishCapture takes the picker, so everything that needs
    // the mime type or callback id has to happen before that.
    const auto& current = *pickerController_;
    QRLPluginResult::Ptr result;
    // A picker that names no media type is taken to have delivered a photo.
    if (info.mediaType.empty() || info.mediaType == Platform::kUTTypeImage) {
        // The edited picture is used only if editing was allowed and one was delivered.
        // captureImage turns editing off, so its captures use the original.
        const auto& image =
            picker.allowsEditing() && info.editedImage ? info.editedImage : info.originalImage;
        if (image) result = processImage(*image, current.mimeType, current.callbackId);
    } else if (info.mediaType == Platform::kUTTypeMovie ||
               info.mediaType == Platform::kUTTypeVideo) {
        std::optional<std::string> path;
        if (info.mediaURL) {
            const auto url = Platform::URL::URLWithString(*info.mediaURL);
            // Only a file URL gives a path; for any other address the path stays empty and the
            // capture ends with the internal error below.
            if (url && url->isFileURL()) path = url->path();
        }
        if (path && !path->empty()) result = processVideo(*path, current.callbackId);
    }
    // Reached without a result when the image or movie path was missing, or the media type is none
    // of those handled. The page still gets an answer, and the picker is still closed.
    if (!result) result = errorResult(QRLResultStatus::ERROR, CAPTURE_INTERNAL_ERR);
    finishCapture(std::move(result));
}

void QRLCapture::imagePickerControllerDidCancel(Platform::ImagePickerController& picker) {
    if (!isCurrent(picker)) return;
    // A cancelled capture is answered as an error meaning that no media was produced, so the
    // page's call does not stay open.
    finishCapture(errorResult(QRLResultStatus::ERROR, CAPTURE_NO_MEDIA_FILES));
}

void QRLCapture::captureAudio(const QRLInvokedUrlCommand& command) {
    const std::optional<double> duration = durationOf(optionsOf(command));
    auto recording = Platform::AudioRecording::shared();
    if (!recording || !recording->isAvailable()) {
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_NOT_SUPPORTED));
        return;
    }
    // Only audio captures look at this flag; the camera actions look at pickerController_ instead.
    if (inUse_) {
        answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_APPLICATION_BUSY));
        return;
    }
    auto self = std::static_pointer_cast<QRLCapture>(shared_from_this());
    auto screen = QRLAudioRecorderViewController::initWithCommand(
        self, duration, command.callbackId().value_or(""));
    auto navigation = std::make_shared<QRLAudioNavigationController>();
    navigation->initWithRootViewController(screen);
    auto host = viewController();
    auto presenting = host ? host->viewController() : nullptr;
    // Set before presenting, because the recorder screen may load, fail and clear the flag within
    // that call. Setting it afterwards would overwrite that and leave audio capture busy for good.
    inUse_ = true;
    const auto refused = presenting ? presenting->presentViewController(navigation, true, nullptr)
                                    : Platform::PresentationError::notOnScreen;
    if (refused != Platform::PresentationError::none) {
        // The screen never showed, so it cannot answer: answer here. The screen may have
        // answered already, when it failed while loading.
        if (!screen->isClosed()) {
            QRLLog("Capture.captureAudio: %@", Platform::presentationErrorText(refused));
            // The recorder did not close itself, so nothing else would release the flag for the
            // next capture.
            inUse_ = false;
            answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_INTERNAL_ERR));
        }
    }
}

// Sends the supported modes by running a script in the page, so the command itself gets no answer.
// With a camera that records no movies, "image" lists two formats while "video" and "audio" are
// null.
void QRLCapture::getMediaModes(const QRLInvokedUrlCommand& /*command*/) {
    const bool camera = isCameraAvailable();
    bool movies = false;
    if (camera) {
        const auto offered = Platform::ImagePickerController::availableMediaTypesForSourceType(
            Platform::UIImagePickerControllerSourceTypeCamera);
        movies = std::find(offered.begin(), offered.end(), Platform::kUTTypeMovie) != offered.end();
    }
    QRLValue modes = QRLValue::object();
    if (camera) {
        modes["image"] = QRLValue::array({{{"height", 0}, {"width", 0}, {"type", "image/jpeg"}},
                                          {{"height", 0}, {"width", 0}, {"type", "image/png"}}});
    } else {
        modes["image"] = nullptr;
    }
    modes["video"] =
        movies ? QRLValue::array({{{"height", 0}, {"width", 0}, {"type", "video/quicktime"}}})
               : QRLValue(nullptr);
    modes["audio"] = nullptr;
    auto text =
        Platform::JSONSerialization::write(modes, Platform::JSONSerialization::Layout::Compact);
    auto delegate = commandDelegate();
    // If the modes cannot be written as text, or the command delegate is gone, the page is told
    // nothing.
    if (!text || !delegate) return;
    delegate->evalJs(QRLFormat("navigator.device.capture.setSupportedModes(%@);", *text));
}

void QRLCapture::getFormatData(const QRLInvokedUrlCommand& command) {
    const std::string path = command.textArgument(0).value_or("");
    std::optional<std::string> mimeType;
    if (command.arguments().size() >= 2) mimeType = command.textArgument(1);
    // The type comes from the path when the page passed no second argument or one that does not
    // read as text. A missing registry is an internal error, while a path of unknown type is
    // blamed on the argument.
    if (!mimeType) {
        auto registry = QRLFileSystemRegistry::fromCommandDelegate(commandDelegate());
        if (!registry) {
            answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_INTERNAL_ERR));
            return;
        }
        mimeType = registry->mimeTypeForPath(path);
        if (!mimeType) {
            answer(command, errorResult(QRLResultStatus::ERROR, CAPTURE_INVALID_ARGUMENT));
            return;
        }
    }
    // These defaults are also the answer for an unreadable file or a type outside the three
    // families: "text/plain" yields a successful result full of zeros.
    QRLValue record = {
        {"codecs", nullptr}, {"bitrate", 0}, {"height", 0}, {"width", 0}, {"duration", 0}};
    if (startsWith(*mimeType, "image/")) {
        // JPEG and PNG are measured; any other picture reads as 0 × 0.
        if (auto reader = Platform::FileReader::open(path)) {
            if (auto data = reader->readAll()) {
                if (auto size = Platform::Image::sizeOfData(*data)) {
                    record["height"] = static_cast<std::int64_t>(size->height);
                    record["width"] = static_cast<std::int64_t>(size->width);
                }
            }
        }
    } else if (startsWith(*mimeType, "video/")) {
        if (auto movie = Platform::MediaFormat::movieAtPath(path)) {
            // Filled before looking for a video track, so a movie with sound only still reports
            // its length, with height and width left at 0.
            record["duration"] = static_cast<float>(movie->duration);
            if (movie->hasVideoTrack) {
                record["height"] = static_cast<float>(movie->height);
                record["width"] = static_cast<float>(movie->width);
            } else {
                QRLLog("No video tracks found for %@", path);
            }
        }
    } else if (startsWith(*mimeType, "audio/")) {
        if (auto audio = Platform::MediaFormat::audioAtPath(path)) {
            record["duration"] = audio->duration;
            // An unknown bitrate leaves the default 0 in place.
            if (audio->bitrate) record["bitrate"] = *audio->bitrate;
        }
    }
    answer(command, QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                         std::move(record)));
}

QRLValue QRLCapture::getMediaDictionaryFromPath(const std::string& path,
                                                const std::optional<std::string>& type) {
    QRLValue record = QRLValue::object();
    record["name"] = lastPathComponent(path);
    record["fullPath"] = path;
    auto registry = QRLFileSystemRegistry::fromCommandDelegate(commandDelegate());
    if (registry) {
        // The path itself is resolved (a path with a space is no URL text).
        const std::string resolved = Platform::FileManager::resolvingSymlinksInPath(path);
        // A path outside the registered file systems simply gets no "localURL" entry; the rest of
        // the record is still filled.
        if (auto url = registry->fileSystemURLforLocalPath(resolved)) {
            record["localURL"] = url->absoluteURL();
        }
    }
    // A type given by the caller wins over the registry. Without one, a type the registry does not
    // know becomes null, and without a registry the key is absent.
    if (type) {
        record["type"] = *type;
    } else if (registry) {
        auto found = registry->mimeTypeForPath(path);
        record["type"] = found ? QRLValue(*found) : QRLValue(nullptr);
    }
    const auto attributes = Platform::FileManager::attributesOfItemAtPath(path);
    record["size"] = static_cast<std::uint64_t>(attributes ? attributes->size : 0);
    // Seconds are turned into the milliseconds that JavaScript dates count in: 1.5 becomes 1500. A
    // file without attributes or a date gets 0.
    record["lastModifiedDate"] =
        attributes && attributes->modificationDate ? *attributes->modificationDate * 1000 : 0.0;
    return record;
}

QRLPluginResult::Ptr QRLCapture::processImage(const Platform::Image& image,
                                              const std::optional<std::string>& mimeType,
                                              const std::string& /*callbackId*/) {
    // The copy in the photo album is an extra: its completion ignores the outcome, so a failure
    // there does not change the answer.
    if (auto library = Platform::PhotoLibrary::shared()) {
        library->writeImageToSavedPhotosAlbum(image, image.imageOrientation(), [](auto, auto) {});
    }
    // Anything but exactly "image/png", including no type at all, is encoded as JPEG at quality
    // 0.5.
    const bool png = mimeType && *mimeType == "image/png";
    auto data = png ? image.pngRepresentation() : image.jpegRepresentation(0.5);
    const auto directory = temporaryDirectory();
    std::optional<Platform::PlatformError> error;
    std::optional<std::string> path;
    // A file name is claimed only once there is data and a folder, so a failed encoding leaves no
    // empty numbered file behind.
    if (data && directory) {
        // Claimed by exclusive creation, so two captures never share a name.
        path =
            Platform::CheckedFileManager().claimNumberedFile(*directory, "photo_%03d.jpg", &error);
    }
    if (path && Platform::CheckedFileManager().writeDataAtomically(*path, *data, &error)) {
        QRLValue records = QRLValue::array({getMediaDictionaryFromPath(*path, mimeType)});
        return QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK,
                                                               std::move(records));
    }
    // A path that is still set here was claimed but not written, so the claimed file is removed
    // again.
    if (path) Platform::CheckedFileManager().removeItem(*path);
    if (error) QRLLog("Error saving image: %@", error->localizedDescription());
    return errorResult(QRLResultStatus::IO_ERROR, CAPTURE_INTERNAL_ERR);
}

QRLPluginResult::Ptr QRLCapture::processVideo(const std::string& path,
                                              const std::string& /*callbackId*/) {
    // A movie that is missing or empty is no capture.
    const auto attributes = Platform::FileManager::attributesOfItemAtPath(path);
    if (!attributes || !attributes->isRegularFile || attributes->size == 0) {
        return errorResult(QRLResultStatus::ERROR, CAPTURE_INTERNAL_ERR);
    }
    // No type is passed, so it is looked up from the path. The record points at the file where the
    // picker left it; nothing is copied.
    QRLValue records = QRLValue::array({getMediaDictionaryFromPath(path, std::nullopt)});
    return QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK, std::move(records));
}
