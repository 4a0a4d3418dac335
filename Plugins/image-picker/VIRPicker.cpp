/*
 * Answers a getPictures call by presenting a photo picker and turning the chosen photos into JPEG
 * files in the temporary directory. The call's options and callback id are kept in members while
 * the picker is open, and a non-null picker_ marks that time: it turns away a second call and lets
 * just one finish or cancel through. On finish, each photo is read, decoded, scaled if a size was
 * asked for, encoded and written before the next one starts. Both endings dismiss the picker first
 * and answer the stored callback id afterwards.
 */
#include "Plugins/image-picker/VIRPicker.h"

#include <cmath>

#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/GraphicsContext.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URL.h"
#include "Plugins/image-picker/GRXAlbumPickerController.h"
#include "Plugins/image-picker/GRXImagePickerController.h"
#include "QuorvelLib/Classes/QRLCollectionOperations.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

namespace {

constexpr const char* kPhotoPrefix = "qrl_photo_";
constexpr const char* kPhotoExtension = "jpg";

/// The whole file of a representation; none when it cannot be read.
std::optional<QRLData> readRepresentation(const Platform::PhotoLibraryRepresentation& rep) {
    // Grows the buffer by one chunk, lets the read fill the new tail, then cuts it back to what
    // arrived. With full chunks, a 2.5 MiB photo takes reads of 1, 1 and 0.5 MiB, and a fourth
    // that returns 0 ends the loop. A short read alone does not end it.
    QRLData bytes;
    std::optional<Platform::PlatformError> error;
    constexpr std::size_t kChunk = 1 << 20;
    for (std::uint64_t offset = 0;;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
        const std::size_t got = rep.getBytes(bytes.data() + at, offset, kChunk, error);
        bytes.resize(at + got);
        // Tested before the zero count, so a failed read is not taken for the end of the file and
        // a truncated photo is never returned.
        if (error) return std::nullopt;
        if (got == 0) break;
        offset += got;
    }
    return bytes;
}

}  // namespace

const QRLPlugin::ActionTable& VIRPicker::actionTable() const {
    static const ActionTable kActions = {{"getPictures", action(&VIRPicker::getPictures)}};
    return kActions;
}

void VIRPicker::getPictures(const QRLInvokedUrlCommand& command) {
    // This test comes before any member is written: a refused call leaves the size, quality and
    // callback id of the open picker as they were.
    if (picker_) {
        // The open picker's answer belongs to its own call.
        answer(command, QRLPluginResult::resultWithStatusMessageAsString(
                            QRLResultStatus::ERROR, "A photo selection is already in progress."));
        return;
    }
    const auto argument = command.argumentAtIndex(0);
    // A missing or non-object argument counts as an empty object, so the reads below use their
    // fallbacks.
    const QRLValue options = argument && argument->is_object() ? *argument : QRLValue::object();
    using QRLCollectionOperations::integerValueForKey;
    const std::int64_t limit = integerValueForKey(options, "maximumImagesCount", 0);
    width_ = integerValueForKey(options, "width", 0);
    height_ = integerValueForKey(options, "height", 0);
    quality_ = integerValueForKey(options, "quality", 0);
    const auto found = options.find("selectedImages");
    selectedImages_ = found != options.end() && found->is_string() ? found->get<std::string>() : "";

    auto albums = std::make_shared<GRXAlbumPickerController>();
    // With immediateReturn a grid has no Done button and sends the tapped photo up at once;
    // singleSelection unticks the others.
    if (limit == 1) {
        albums->immediateReturn = true;
        albums->singleSelection = true;
    }
    albums->selectedImages = selectedImages_;
    auto picker = GRXImagePickerController::initWithRootViewController(albums);
    picker->maximumImagesCount = limit;
    picker->returnsOriginalImage = true;
    // The picker refers back weakly while picker_ owns it, so the two do not keep each other
    // alive.
    picker->imagePickerDelegate =
        std::dynamic_pointer_cast<GRXImagePickerControllerDelegate>(shared_from_this());
    // The factory leaves this link to its caller. The limit question and the finished selection
    // travel up through it.
    albums->parent = picker;

    const auto host = viewController();
    // Without a host or its view controller nothing can present, which is reported through the
    // same error answer as a refused presentation.
    const auto presenting = host ? host->viewController() : nullptr;
    const auto error = presenting ? presenting->presentViewController(picker, true, nullptr)
                                  : Platform::PresentationError::notOnScreen;
    if (error != Platform::PresentationError::none) {
        answer(command,
               QRLPluginResult::resultWithStatusMessageAsString(
                   QRLResultStatus::ERROR, QRLFormat("The photo picker could not be shown: %@",
                                                     Platform::presentationErrorText(error))));
        return;
    }
    // Stored only once the picker is really shown, so a failed presentation leaves picker_ null
    // and the next call can try again.
    callbackId_ = command.callbackId();
    picker_ = std::move(picker);
}

void VIRPicker::dismissPicker() {
    const auto host = viewController();
    if (const auto presenting = host ? host->viewController() : nullptr)
        presenting->dismissViewControllerAnimated(true, nullptr);
    // From here on a late finish or cancel returns early, and a new getPictures is accepted.
    picker_.reset();
}

// Keeps the proportions by using the smaller of the two factors; a box side of 0 sets no limit, so
// the other side decides. 4000 × 3000 in 800 × 800 gives factors 0.2 and 0.267, hence 800 × 600; a
// box of 0 × 600 gives the same. The factor may exceed 1, so a small picture is enlarged: 400 ×
// 300 becomes 800 × 600.
Platform::ImageSize VIRPicker::scaledSizeNotCropping(Platform::ImageSize image,
                                                     Platform::ImageSize box) {
    if (image == box) return box;
    const double wf = box.width / image.width;
    const double hf = box.height / image.height;
    const double factor = wf == 0 ? hf : hf == 0 ? wf : std::min(wf, hf);
    return {image.width * factor, image.height * factor};
}

std::optional<Platform::Image> VIRPicker::imageByScalingNotCroppingForSize(
    const Platform::Image& image, Platform::ImageSize box) {
    Platform::ImageSize size = scaledSizeNotCropping(image.size(), box);
    // The context rounds a fractional side up to whole pixels; a side that is whole but for
    // the factor's rounding noise (352 × 100 / 352 = 100.00000000000001) must not gain a pixel.
    const auto whole = [](double side) {
        const double nearest = std::round(side);
        // A real fraction such as 66.4 passes unchanged, and the context makes it 67.
        return std::abs(side - nearest) < 1e-6 ? nearest : side;
    };
    size = {whole(size.width), whole(size.height)};
    std::optional<Platform::Image> scaled;
    if (auto context = Platform::GraphicsContext::create(size)) {
        context->drawImageInRect(image, {0, 0, size.width, size.height});
        scaled = context->image();
    }
    if (!scaled) QRLLog("could not scale image");
    return scaled;
}

std::optional<QRLData> VIRPicker::jpegForAsset(const Platform::PhotoLibraryAsset& asset) const {
    const auto representation = asset.defaultRepresentation();
    if (!representation) return std::nullopt;
    const auto data = readRepresentation(*representation);
    if (!data) return std::nullopt;
    const double quality = static_cast<float>(quality_) / 100.0f;
    // No size asked for: the picture keeps its dimensions but is still decoded and encoded again,
    // so the quality applies here too.
    if (width_ == 0 && height_ == 0) {
        const auto image = Platform::Image::imageWithData(*data);
        return image ? image->jpegRepresentation(quality) : std::nullopt;
    }
    const Platform::ImageSize box{static_cast<double>(width_), static_cast<double>(height_)};
    const auto full = Platform::Image::sizeOfData(*data);
    if (!full) return std::nullopt;
    const Platform::ImageSize target = scaledSizeNotCropping(*full, box);
    // Shrinking needs only as many pixels as the result has: decode at reduced size for it
    // (for the new size: the box may have a side without limit).
    const bool shrinks = target.width < full->width && target.height < full->height &&
                         target.width > 0 && target.height > 0;
    const auto image = shrinks ? Platform::Image::imageWithDataForFittingInSize(*data, target)
                               : Platform::Image::imageWithData(*data);
    if (!image) return std::nullopt;
    // Works out the size again from the decoded picture. One already reduced to 800 × 600 gets
    // factor 1 in an 800 × 800 box, so it is not shrunk twice.
    const auto scaled = imageByScalingNotCroppingForSize(*image, box);
    return scaled ? scaled->jpegRepresentation(quality) : std::nullopt;
}

void VIRPicker::grxImagePickerControllerDidFinishPickingMediaWithInfo(
    GRXImagePickerController&, const std::vector<GRXPickedMediaInfo>& info) {
    if (!picker_) return;  // answered already
    // Takes the id out of the member, so it is used for one answer only.
    const auto callbackId = std::exchange(callbackId_, std::nullopt);
    const std::string base =
        Platform::FileManager::standardizingPath(Platform::Sandbox::current().temporaryDirectory());
    const Platform::CheckedFileManager files;
    // "%03d" goes in as an argument and so survives this formatting. The result is
    // "qrl_photo_%03d.jpg", in which number 7 would read qrl_photo_007.jpg.
    const std::string pattern = QRLFormat("%@%@.%@", kPhotoPrefix, "%03d", kPhotoExtension);

    QRLValue results = QRLValue::array();
    QRLPluginResult::Ptr failure;
    for (const auto& item : info) {
        // One photo at a time: its full-resolution picture lives only in this scope.
        const auto& asset = item.asset;
        const auto representation = asset ? asset->defaultRepresentation() : nullptr;
        // Each photo adds two entries, its library URL and then its file URL, so two photos give
        // four in that order. The first is added before the picture is made; if that fails, the
        // whole array is dropped in favour of the error.
        results.push_back(representation ? representation->url() : asset ? asset->url() : "");
        const auto bytes = asset ? jpegForAsset(*asset) : std::nullopt;
        if (!bytes) {
            failure = QRLPluginResult::resultWithStatus(QRLResultStatus::IO_ERROR);
            break;
        }
        // The name is claimed by creating the file exclusively, so a file that appears
        // meanwhile (the camera, another instance) is never replaced.
        std::optional<Platform::PlatformError> error;
        const auto path = files.claimNumberedFile(base, pattern, &error);
        if (path && files.writeDataAtomically(*path, *bytes, &error)) {
            results.push_back(Platform::URL::fileURLWithPath(*path).absoluteString());
            continue;
        }
        // Claiming has already created the file, so a failed write must remove it or the name
        // stays taken.
        if (path) files.removeItem(*path);
        failure = error ? QRLPluginResult::resultWithStatusMessageAsString(
                              QRLResultStatus::IO_ERROR, error->localizedDescription())
                        : QRLPluginResult::resultWithStatus(QRLResultStatus::IO_ERROR);
        break;
    }
    dismissPicker();
    answer(callbackId, failure ? failure
                               : QRLPluginResult::resultWithStatusMessageAsArray(
                                     QRLResultStatus::OK, std::move(results)));
}

// A cancel is answered as success with an empty array, the same answer as finishing with no photo
// ticked; the caller cannot tell the two apart.
void VIRPicker::grxImagePickerControllerDidCancel(GRXImagePickerController&) {
    if (!picker_) return;  // answered already
    const auto callbackId = std::exchange(callbackId_, std::nullopt);
    dismissPicker();
    answer(callbackId,
           QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK, QRLValue::array()));
}
