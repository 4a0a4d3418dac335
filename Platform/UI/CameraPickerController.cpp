#include "Platform/UI/CameraPickerController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/View.h"

namespace Platform {
namespace {

// Buttons sit 4 inside the bar: in a view 480 high they start at 440 and are 36 high, ending at
// 476.
constexpr double kBarHeight = 44;

std::string exifDate(double seconds) {
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    char text[80];  // room for any int in every field, as the compiler counts
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

CameraPickerController::CameraPickerController(SessionMaker makeSession)
    : makeSession_(std::move(makeSession)) {
    setSourceType(UIImagePickerControllerSourceTypeCamera);
}

CameraPickerController::~CameraPickerController() {
    stopSession();
}

// Works only from its arguments, the time included, so equal inputs give equal metadata within one
// time zone.
QRLValue CameraPickerController::captureMetadata(const Image& still, const std::string& model,
                                                 double now) {
    const std::string stamp = exifDate(now);
    QRLValue metadata = QRLValue::object();
    metadata["Orientation"] = 1;
    metadata["{Exif}"] = QRLValue{{"DateTimeOriginal", stamp},
                                  {"DateTimeDigitized", stamp},
                                  {"PixelXDimension", static_cast<int>(still.size().width)},
                                  {"PixelYDimension", static_cast<int>(still.size().height)}};
    metadata["{TIFF}"] = QRLValue{{"Model", model}};
    return metadata;
}

void CameraPickerController::viewDidLoad() {
    // Started before the first rebuild, so that layout already knows whether to offer the shutter
    // or show an error.
    startSession();
    rebuild();
}

void CameraPickerController::viewDidDisappear(bool /*animated*/) {
    // A movie cut off by the screen going is of no use to anybody.
    if (recordingPath_) discardMovie();
    stopSession();
}

void CameraPickerController::startSession() {
    if (session_) return;
    auto session = makeSession_ ? makeSession_(cameraDevice()) : nullptr;
    if (!session) {
        error_ = "There is no camera.";
        return;
    }
    // The picker owns the session and the session gets these callbacks; a strong reference here
    // could keep both alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto self = [weak] {
        return std::static_pointer_cast<CameraPickerController>(weak.lock());
    };
    std::string error;
    const bool started = session->start(
        [self](const Image& frame) {
            // Frames that arrive while a still is held are dropped, so the photo under review
            // stays on screen.
            if (auto picker = self(); picker && !picker->still_) {
                picker->preview_ = frame;
                picker->rebuild();
            }
        },
        [self](const std::string& reason) {
            if (auto picker = self()) {
                picker->error_ = reason;
                picker->stopSession();
                picker->rebuild();
            }
        },
        &error);
    if (!started) {
        error_ = error;
        return;
    }
    // Copied now because the session is already gone when the metadata is built.
    model_ = session->deviceName();
    // Kept only after a successful start, so a non-null session means a running one to the shutter
    // and the layout.
    session_ = std::move(session);
}

void CameraPickerController::stopSession() {
    if (!session_) return;
    session_->stop();
    session_.reset();
    // The session says nothing more, so a movie it was writing stays unfinished.
    if (recordingPath_) discardMovie();
}

void CameraPickerController::startMovie() {
    if (!session_ || recordingPath_ || movie_) return;
    std::string folder;
    if (Sandbox::isInstalled())
        folder = FileManager::standardizingPath(Sandbox::current().temporaryDirectory());
    const auto path = folder.empty()
                          ? std::nullopt
                          : CheckedFileManager().claimNumberedFile(folder, "movie_%03d.mov");
    if (!path) {
        error_ = "There is no place to write the movie.";
        rebuild();
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    const std::uint64_t number = ++movieNumber_;
    std::string error;
    const bool started = session_->startRecording(
        *path,
        [weak, number](bool complete, const std::string& reason) {
            auto self = std::static_pointer_cast<CameraPickerController>(weak.lock());
            if (self && number == self->movieNumber_) self->movieFinished(complete, reason);
        },
        &error);
    if (!started) {
        CheckedFileManager().removeItem(*path);
        error_ = error;
        rebuild();
        return;
    }
    recordingPath_ = *path;
    error_.clear();
    MainQueue::shared().after(videoMaximumDuration(), [weak, number] {
        auto self = std::static_pointer_cast<CameraPickerController>(weak.lock());
        if (self && number == self->movieNumber_ && self->recordingPath_) self->stopMovie();
    });
    rebuild();
}

void CameraPickerController::stopMovie() {
    if (session_ && recordingPath_) session_->stopRecording();
}

void CameraPickerController::movieFinished(bool complete, const std::string& reason) {
    if (!recordingPath_) return;
    if (complete) {
        movie_ = std::move(recordingPath_);
        recordingPath_.reset();
    } else {
        discardMovie();
        error_ = reason;
        stopSession();
    }
    rebuild();
}

void CameraPickerController::discardMovie() {
    for (auto* path : {&recordingPath_, &movie_}) {
        if (*path) CheckedFileManager().removeItem(**path);
        path->reset();
    }
    ++movieNumber_;
}

void CameraPickerController::shutter() {
    if (!session_ || still_) return;
    still_ = session_->captureStill();
    rebuild();
}

void CameraPickerController::retake() {
    still_.reset();
    if (movie_) discardMovie();
    rebuild();
}

void CameraPickerController::use() {
    if (movie_) {
        const std::string path = *movie_;
        movie_.reset();  // the movie is the caller's now
        stopSession();
        ImagePickerInfo info;
        info.mediaType = kUTTypeMovie;
        info.mediaURL = URL::fileURLWithPath(path).absoluteString();
        reportFinished(info);
        return;
    }
    if (!still_) return;
    stopSession();
    if (allowsEditing() && !editor_) {
        editor_.emplace(*still_);
        rebuild();
        return;
    }
    ImagePickerInfo info;
    info.mediaType = kUTTypeImage;
    info.originalImage = still_;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    info.mediaMetadata = captureMetadata(*still_, model_, now);
    if (editor_) info.editedImage = editor_->crop();
    reportFinished(info);
}

void CameraPickerController::cancelTapped() {
    discardMovie();
    stopSession();
    reportCancelled();
}

void CameraPickerController::rebuild() {
    if (!isViewLoaded()) return;
    auto root = view();
    root->removeAllSubviews();
    root->setBackgroundColor(Color{0, 0, 0, 1});
    const Rect bounds = root->bounds();
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto button = [&](const char* name, const char* text, Rect frame,
                            void (CameraPickerController::*action)()) {
        auto view = View::make(frame, View::Kind::button);
        view->setName(name);
        view->setText(text);
        view->setAction([weak, action] {
            if (auto self = std::static_pointer_cast<CameraPickerController>(weak.lock()))
                ((*self).*action)();
        });
        root->addSubview(view);
    };
    if (editor_) {
        editor_->addViews(
            *root, 0,
            [weak] {
                if (auto self = std::static_pointer_cast<CameraPickerController>(weak.lock()))
                    self->rebuild();
            },
            [weak](const Image&) {
                if (auto self = std::static_pointer_cast<CameraPickerController>(weak.lock()))
                    self->use();
            });
        button("cancel", "Cancel",
               {bounds.width - 84, bounds.height - kBarHeight + 4, 80, kBarHeight - 8},
               &CameraPickerController::cancelTapped);
        root->setNeedsDisplay();
        return;
    }
    auto preview = View::make({0, 0, bounds.width, std::max(0.0, bounds.height - kBarHeight)},
                              View::Kind::image);
    preview->setName("preview");
    preview->setImage(still_ ? still_ : preview_);
    root->addSubview(preview);
    if (!error_.empty()) {
        auto label =
            View::make({8, 8, std::max(0.0, bounds.width - 16), kBarHeight}, View::Kind::label);
        label->setName("error");
        label->setText(error_);
        label->setBackgroundColor(Color{1, 1, 1, 1});
        root->addSubview(label);
    }
    const double y = bounds.height - kBarHeight + 4;
    button("cancel", "Cancel", {4, y, 80, kBarHeight - 8}, &CameraPickerController::cancelTapped);
    if (still_ || movie_) {
        button("retake", "Retake", {bounds.width / 2 - 84, y, 80, kBarHeight - 8},
               &CameraPickerController::retake);
        button("use", movie_ ? "Use Video" : "Use Photo",
               {std::max(0.0, bounds.width - 104), y, 100, kBarHeight - 8},
               &CameraPickerController::use);
    } else if (recordingPath_) {
        button("stop", "Stop", {bounds.width / 2 - 50, y, 100, kBarHeight - 8},
               &CameraPickerController::stopMovie);
    } else if (session_ && capturesMovies()) {
        button("record", "Record", {bounds.width / 2 - 50, y, 100, kBarHeight - 8},
               &CameraPickerController::startMovie);
    } else if (session_) {
        button("shutter", "Take Photo", {bounds.width / 2 - 50, y, 100, kBarHeight - 8},
               &CameraPickerController::shutter);
    }
    root->setNeedsDisplay();
}

}  // namespace Platform
