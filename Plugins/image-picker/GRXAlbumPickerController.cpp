/*
 * Lists the photo library's albums in a table and opens a grid for the chosen one. viewDidLoad
 * schedules enumerateAlbums on the main queue; the library's callback collects groups and posters
 * in the background and hands them back to the main queue, where assetGroups_ is filled and the
 * table reloaded. The table methods read only assetGroups_. The selection passes from the grid
 * through this page to its parent, and the page holds that parent weakly.
 */
#include "Plugins/image-picker/GRXAlbumPickerController.h"

#include <algorithm>
#include <cctype>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Plugins/image-picker/GRXAssetTablePicker.h"
#include "Plugins/image-picker/GRXImagePickerController.h"
#include "Plugins/image-picker/GRXPickerLayout.h"

namespace {

std::string lowercased(std::string text) {
    // Taken as unsigned char because tolower is undefined for negative values, which bytes beyond
    // ASCII can have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Works only while a shared pointer owns the page, so it must not be called from a constructor.
std::shared_ptr<GRXAlbumPickerController> GRXAlbumPickerController::self() {
    return std::static_pointer_cast<GRXAlbumPickerController>(shared_from_this());
}

void GRXAlbumPickerController::insertAlbum(std::vector<Album>& albums, Album album) {
    // Type and name must both match, so an ordinary album with that name keeps its place. Reported
    // as "Trip", "Camera Roll", "Pets", the albums are listed as "Camera Roll", "Trip", "Pets".
    const bool cameraRoll = album.group &&
                            album.group->type() == Platform::kALAssetsGroupSavedPhotos &&
                            lowercased(album.group->name()) == "camera roll";
    if (cameraRoll)
        albums.insert(albums.begin(), std::move(album));
    else
        albums.push_back(std::move(album));
}

// Creates the table that viewDidLoad and the reload rely on, so it has to run before them.
void GRXAlbumPickerController::loadView() {
    table_ = Platform::TableView::make(Platform::Screen::mainScreen().applicationFrame());
    table_->setRowHeight(GRXPickerLayout::kAlbumRowHeight);
    table_->setName("albumList");
    setView(table_);
}

void GRXAlbumPickerController::viewDidLoad() {
    table_->setDataSource(self());
    table_->setDelegate(self());
    setTitle("Loading...");
    // Weak, because the page owns the button through its navigation item; a strong pointer in the
    // handler would keep the page alive for good.
    const std::weak_ptr<GRXAlbumPickerController> weak = self();
    navigationItem().setRightBarButtonItem(std::make_shared<Platform::BarButtonItem>(
        Platform::BarButtonItem::SystemItem::cancel, [weak] {
            const auto list = weak.lock();
            if (!list) return;
            if (const auto picker =
                    std::dynamic_pointer_cast<GRXImagePickerController>(list->parent.lock()))
                picker->cancelImagePicker();
        }));
    assetGroups_.clear();
    library_ = Platform::PhotoLibrary::shared();
    // Put off to a later turn of the main queue, so viewDidLoad returns before the library is
    // asked. A page dropped by then is skipped.
    Platform::dispatchMain([weak] {
        if (const auto list = weak.lock()) list->enumerateAlbums();
    });
}

void GRXAlbumPickerController::enumerateAlbums() {
    if (!library_) {
        albumsFailed(
            Platform::PlatformError(Platform::kALAssetsLibraryErrorDomain,
                                    Platform::kALAssetsLibraryUnknownError,
                                    "There is no photo library.")
                .setLocalizedRecoverySuggestion("Start the program with a photo library folder."));
        return;
    }
    const std::weak_ptr<GRXAlbumPickerController> weak = self();
    library_->enumerateGroupsWithTypes(
        Platform::kALAssetsGroupAll,
        [weak](std::vector<std::shared_ptr<Platform::PhotoLibraryGroup>> groups,
               std::optional<Platform::PlatformError> error) {
            // On the global queue: posters read files, so they are drawn here.
            std::vector<Album> albums;
            if (!error)
                for (auto& group : groups) {
                    if (!group) continue;
                    // Fetched in its own statement, because the next line moves the group away and
                    // leaves this pointer null.
                    auto poster = group->posterImage();
                    albums.push_back({std::move(group), std::move(poster)});
                }
            // The finished list is moved to the main queue, the only place where assetGroups_ is
            // touched. The lambda is mutable so that the albums can be moved out of it again.
            Platform::dispatchMain([weak, albums = std::move(albums), error]() mutable {
                const auto list = weak.lock();
                if (!list) return;
                if (error) return list->albumsFailed(*error);
                for (auto& album : albums) insertAlbum(list->assetGroups_, std::move(album));
                list->reloadTableView();
            });
        });
}

void GRXAlbumPickerController::albumsFailed(const Platform::PlatformError& error) {
    auto alert = std::make_shared<Platform::AlertView>(
        "Error",
        QRLFormat("Album Error: %@ - %@", error.localizedDescription(),
                  error.localizedRecoverySuggestion().value_or("(null)")),
        "Ok");
    alert->show();
    QRLLog("A problem occured %@", error.description());
}

void GRXAlbumPickerController::reloadTableView() {
    table_->reloadData();
    setTitle("Select an Album");
}

void GRXAlbumPickerController::viewWillLayoutSubviews() {
    table_->layoutRows();
}

long GRXAlbumPickerController::numberOfRowsInSection(Platform::TableView&, long) {
    return static_cast<long>(assetGroups_.size());
}

std::shared_ptr<Platform::TableViewCell> GRXAlbumPickerController::cellForRowAtIndexPath(
    Platform::TableView& tableView, Platform::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<Platform::TableViewCell>("Cell");
    const auto index = static_cast<std::size_t>(indexPath.row);
    // One test covers both ends: a negative row becomes a huge unsigned number and fails it too.
    if (index >= assetGroups_.size()) return cell;
    const Album& album = assetGroups_[index];
    cell->textLabel()->setText(GRXPickerLayout::albumRowText(
        album.group->name(), static_cast<long>(album.group->numberOfPhotos())));
    // Set for an album without a poster as well, because a reused cell comes with the picture of
    // its former row.
    cell->imageView()->setImage(album.poster);
    cell->setDisclosureIndicator(true);
    cell->setName(QRLFormat("album.%ld", indexPath.row));
    return cell;
}

void GRXAlbumPickerController::didSelectRowAtIndexPath(Platform::TableView&,
                                                       Platform::IndexPath indexPath) {
    const auto index = static_cast<std::size_t>(indexPath.row);
    if (index >= assetGroups_.size()) return;
    const auto navigation = navigationController();
    // Opens a grid only while this page is on top, so a second tap during the push does not add
    // another grid.
    if (!navigation || navigation->topViewController().get() != this) return;
    auto grid = std::make_shared<GRXAssetTablePicker>();
    // The grid reports to this page, which passes its calls on to the picker. The settings below
    // are copied now, so changing them on this page later does not affect an open grid.
    grid->parent = self();
    grid->assetGroup = assetGroups_[index].group;
    grid->assetPickerFilterDelegate = assetPickerFilterDelegate;
    grid->immediateReturn = immediateReturn;
    grid->singleSelection = singleSelection;
    grid->selectedImages = selectedImages;
    // Only a weak reference: once nobody else holds the grid, openGrid returns null.
    grid_ = grid;
    navigation->pushViewController(grid, true);
}

void GRXAlbumPickerController::selectedAssets(
    const std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>>& assets) {
    if (const auto up = parent.lock()) up->selectedAssets(assets);
}

bool GRXAlbumPickerController::shouldSelectAsset(
    const std::shared_ptr<Platform::PhotoLibraryAsset>& asset, std::size_t previousCount) {
    const auto up = parent.lock();
    // With the parent gone there is nobody to object, so the asset may be selected.
    return up ? up->shouldSelectAsset(asset, previousCount) : true;
}
