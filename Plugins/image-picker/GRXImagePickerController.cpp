/*
 * Enforces the limit on ticks, turns chosen photos into info for the client and reports the end of
 * the picking. Questions and selections arrive from the album list through the
 * GRXAssetSelectionDelegate methods. cancelImagePicker and selectedAssets share finished_: the
 * first of them to find a living client sets it, and both do nothing after that.
 */
#include "Plugins/image-picker/GRXImagePickerController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/LocalizedStrings.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/UI/AlertView.h"
#include "Plugins/image-picker/GRXAlbumPickerController.h"

namespace {

std::string localized(const std::string& key) {
    return Platform::LocalizedStrings::localizedStringForKey(Platform::Bundle::mainBundle(), key);
}

/// The first URL of a photo's URL map, or the empty text.
std::string firstURL(const Platform::PhotoLibraryAsset& asset) {
    // Values that are not text are passed over, so the result is the first text value in the map's
    // own order.
    const QRLValue urls = asset.URLs();
    if (urls.is_object())
        for (const auto& [type, url] : urls.items())
            if (url.is_string()) return url.get<std::string>();
    return {};
}

}  // namespace

std::shared_ptr<GRXImagePickerController> GRXImagePickerController::initWithRootViewController(
    std::shared_ptr<GRXAlbumPickerController> root) {
    auto picker = std::make_shared<GRXImagePickerController>();
    // Qualified because the static function of the same name in this class hides the one of the
    // base.
    picker->NavigationController::initWithRootViewController(std::move(root));
    return picker;
}

std::shared_ptr<GRXImagePickerController> GRXImagePickerController::initImagePicker() {
    auto list = std::make_shared<GRXAlbumPickerController>();
    auto picker = initWithRootViewController(list);
    list->parent = picker;
    return picker;
}

std::shared_ptr<GRXAlbumPickerController> GRXImagePickerController::albumPicker() const {
    // Gives null both for an empty stack and for a first page that is not an album list.
    const auto& stack = viewControllers();
    return stack.empty() ? nullptr
                         : std::dynamic_pointer_cast<GRXAlbumPickerController>(stack.front());
}

std::string GRXImagePickerController::limitAlertTitle(std::int64_t limit) {
    return QRLFormat(localized("Maximum %d photos."), limit);
}
std::string GRXImagePickerController::limitAlertMessage(std::int64_t limit) {
    return QRLFormat(localized("You can only select %d photos at a time."), limit);
}
std::string GRXImagePickerController::limitAlertButton() {
    return localized("Okay");
}

void GRXImagePickerController::cancelImagePicker() {
    if (finished_) return;
    const auto client = imagePickerDelegate.lock();
    if (!client) return;
    // Set before the client is called, so a cancel or selection made from inside that call is
    // ignored. Without a client the flag stays false and the picking remains open.
    finished_ = true;
    client->grxImagePickerControllerDidCancel(*this);
}

bool GRXImagePickerController::shouldSelectAsset(
    const std::shared_ptr<Platform::PhotoLibraryAsset>&, std::size_t previousCount) {
    // Compared as unsigned numbers, so a negative limit never refuses.
    if (static_cast<std::uint64_t>(maximumImagesCount) > static_cast<std::uint64_t>(previousCount))
        return true;
    // Reached when the count equals the limit as well: with a limit of 4, a count of 3 is allowed
    // and a count of 4 is refused. A limit of 0 refuses every tick.
    auto alert = std::make_shared<Platform::AlertView>(limitAlertTitle(maximumImagesCount),
                                                       limitAlertMessage(maximumImagesCount),
                                                       limitAlertButton());
    alert->show();
    return false;
}

void GRXImagePickerController::selectedAssets(
    const std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>>& assets) {
    if (finished_) return;
    std::vector<GRXPickedMediaInfo> info;
    // Null photos and photos without a type are left out, so info can be shorter than assets or
    // empty; the client is told even then.
    for (const auto& asset : assets)
        if (asset && !asset->type().empty()) info.push_back({asset, firstURL(*asset)});
    if (const auto client = imagePickerDelegate.lock()) {
        finished_ = true;
        client->grxImagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
        return;
    }
    // With no client left the picking is not finished; the user is taken back to the album list
    // and may choose again.
    popToRootViewControllerAnimated(false);
}
