#include "Plugins/image-picker/GRXAssetTablePicker.h"

#include <unordered_set>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/NamedImages.h"
#include "Platform/UI/Screen.h"
#include "Plugins/image-picker/GRXAsset.h"
#include "Plugins/image-picker/GRXAssetCell.h"
#include "Plugins/image-picker/GRXAssetPickerFilterDelegate.h"
#include "Plugins/image-picker/GRXAssetSelectionDelegate.h"
#include "Plugins/image-picker/GRXPickerLayout.h"

namespace {

std::unordered_set<std::string> preselectionEntries(const std::string& text) {
    std::unordered_set<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(';', start);
        const auto entry =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty()) entries.insert(entry);  // an empty entry names no photo
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return entries;
}

}  // namespace

// Works only once a shared_ptr owns the grid, so it cannot be used during construction.
std::shared_ptr<GRXAssetTablePicker> GRXAssetTablePicker::self() {
    return std::static_pointer_cast<GRXAssetTablePicker>(shared_from_this());
}

void GRXAssetTablePicker::loadView() {
    table_ = Platform::TableView::make(Platform::Screen::mainScreen().applicationFrame());
    table_->setRowHeight(GRXPickerLayout::kGridRowHeight);
    table_->setShowsSeparators(false);
    table_->setAllowsSelection(false);
    table_->setName("assetGrid");
    setView(table_);
}

void GRXAssetTablePicker::viewDidLoad() {
    table_->setDataSource(self());
    overlayImage_ = Platform::NamedImages::imageNamed("Overlay.png");
    if (!overlayImage_) overlayImage_ = GRXAssetCell::builtInOverlayImage();
    grxAssets_.clear();
    if (!immediateReturn) {
        const std::weak_ptr<GRXAssetTablePicker> weak = self();
        navigationItem().setRightBarButtonItem(std::make_shared<Platform::BarButtonItem>(
            Platform::BarButtonItem::SystemItem::done, [weak] {
                if (const auto grid = weak.lock()) grid->doneAction();
            }));
        setTitle("Loading...");
    }
    // The grid's first frame shows the thumbnails in sight, not an empty grid followed by them a
    // frame later; a slow album shows itself loading after the wait.
    postponeDrawing(kFirstDrawingWait);
    preparePhotos();
}

void GRXAssetTablePicker::thumbnailShown() {
    if (!drawingPostponed() || !loaded_) return;
    for (const auto& [path, cell] : table_->visibleCells())
        if (!std::static_pointer_cast<GRXAssetCell>(cell)->showsEveryThumbnail()) return;
    resumeDrawing();
}

void GRXAssetTablePicker::viewWillDisappear(bool) {
    resumeDrawing();  // nothing when the first drawing is over
}

void GRXAssetTablePicker::preparePhotos() {
    const std::weak_ptr<GRXAssetTablePicker> weak = self();
    const std::weak_ptr<GRXAssetDelegate> weakDelegate = self();
    const auto group = assetGroup;
    const auto filter = assetPickerFilterDelegate;
    const auto text = selectedImages;
    Platform::GlobalQueue::shared().async([weak, weakDelegate, group, filter, text] {
        std::vector<std::shared_ptr<GRXAsset>> assets;
        std::vector<std::size_t> preselected;
        const auto entries = preselectionEntries(text);
        const auto filterDelegate = filter.lock();
        // Held only to ask the filter; released on the main thread, never here.
        std::shared_ptr<GRXAssetTablePicker> grid = filterDelegate ? weak.lock() : nullptr;
        if (group) {
            for (const auto& photo : group->assets()) {
                // The grid shows photos only (the all-photos filter).
                if (!photo || photo->type() == Platform::kALAssetTypeVideo) continue;
                auto asset = std::make_shared<GRXAsset>(photo, weakDelegate);
                if (grid && filterDelegate->assetTablePickerIsAssetFilteredOut(*grid, *asset))
                    continue;
                // Keys are made only when there is something to match (a large album's
                // photos are many).
                if (!entries.empty()) {
                    const auto key = GRXPickerLayout::preselectionKey(photo->url());
                    if (!key.empty() && entries.contains(key)) preselected.push_back(assets.size());
                }
                assets.push_back(std::move(asset));
            }
        }
        Platform::dispatchMain([weak, grid = std::move(grid), assets = std::move(assets),
                                preselected = std::move(preselected)]() mutable {
            grid.reset();
            if (const auto live = weak.lock())
                live->install(std::move(assets), std::move(preselected));
        });
    });
}

void GRXAssetTablePicker::install(std::vector<std::shared_ptr<GRXAsset>> assets,
                                  std::vector<std::size_t> preselected) {
    grxAssets_ = std::move(assets);
    loaded_ = true;
    // Ticked through the same path as a tap. Once the limit refuses one, it refuses the rest
    // too (the count does not change), so the alert is shown once and the loop ends.
    preselecting_ = true;
    for (const auto index : preselected) {
        auto& asset = grxAssets_[index];
        asset->setSelected(true);
        if (!asset->selected()) break;
    }
    preselecting_ = false;
    // One layout after both, so only the newest rows, the ones left in sight, ask for thumbnails.
    table_->performBatchUpdates([this] {
        table_->reloadData();
        const long sections = table_->numberOfSections();
        if (sections > 0) {
            const long rows = table_->numberOfRowsInSection(sections - 1);
            if (rows > 0)
                table_->scrollToRowAtIndexPath({sections - 1, rows - 1},
                                               Platform::TableViewScrollPosition::bottom, false);
        }
    });
    updateTitle();
    thumbnailShown();  // there may be none to wait for
}

void GRXAssetTablePicker::updateTitle() {
    setTitle(GRXPickerLayout::selectionTitle(static_cast<long>(totalSelectedAssets())));
}

void GRXAssetTablePicker::viewWillLayoutSubviews() {
    const double width = view()->frame().width;
    // An empty laidOutWidth_ equals no width, so the first pass always goes on to the reload.
    // Later passes with the same width only place the rows, without refilling cells or asking for
    // thumbnails again.
    if (laidOutWidth_ == width) {
        table_->layoutRows();
        return;
    }
    // A first layout, or a new width (the window turned or was resized): new columns.
    laidOutWidth_ = width;
    columns_ = GRXPickerLayout::columnsForWidth(width);
    table_->reloadData();
}

long GRXAssetTablePicker::numberOfRowsInSection(Platform::TableView&, long) {
    // columns_ is 0 before the first layout and for a width too small for one column. Storing the
    // fallback makes columns() agree with the rows being served.
    if (columns_ <= 0) columns_ = GRXPickerLayout::kFallbackColumns;
    return GRXPickerLayout::rowCount(grxAssets_.size(), columns_);
}

std::vector<std::shared_ptr<GRXAsset>> GRXAssetTablePicker::assetsForIndexPath(
    Platform::IndexPath indexPath) const {
    // The range never reaches past the end of grxAssets_, so the iterators below are valid; a row
    // outside the list has count 0 and gives an empty cell.
    const auto range = GRXPickerLayout::rowContents(indexPath.row, grxAssets_.size(), columns_);
    if (range.count == 0) return {};
    return {grxAssets_.begin() + static_cast<long>(range.first),
            grxAssets_.begin() + static_cast<long>(range.first + range.count)};
}

std::shared_ptr<Platform::TableViewCell> GRXAssetTablePicker::cellForRowAtIndexPath(
    Platform::TableView& tableView, Platform::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<GRXAssetCell>(
        tableView.dequeueReusableCellWithIdentifier(GRXAssetCell::kReuseIdentifier));
    if (!cell) {
        cell = GRXAssetCell::initWithStyle(GRXAssetCell::kReuseIdentifier);
        cell->setOverlayImage(overlayImage_);
        const std::weak_ptr<GRXAssetTablePicker> weak = self();
        cell->setSelectionChangedHandler([weak] {
            if (const auto grid = weak.lock()) grid->updateTitle();
        });
        cell->setThumbnailShownHandler([weak] {
            if (const auto grid = weak.lock()) grid->thumbnailShown();
        });
    }
    cell->setFrame(tableView.rectForRowAtIndexPath(indexPath));
    cell->setAssets(assetsForIndexPath(indexPath));
    return cell;
}

std::size_t GRXAssetTablePicker::totalSelectedAssets() const {
    std::size_t count = 0;
    for (const auto& asset : grxAssets_)
        if (asset->selected()) ++count;
    return count;
}

bool GRXAssetTablePicker::shouldSelectAsset(const GRXAsset& asset) {
    const auto up = parent.lock();
    if (!up) return true;
    // A photo asks before it sets its tick, so the count leaves out the one being added: the
    // fourth photo is asked about with a count of 3.
    return up->shouldSelectAsset(asset.asset(), totalSelectedAssets());
}

void GRXAssetTablePicker::assetSelected(GRXAsset& asset) {
    // Unticking does not call back into the grid, so this loop cannot start another round of
    // notices.
    if (singleSelection)
        for (const auto& other : grxAssets_)
            if (other.get() != &asset) other->setSelected(false);
    // A pre-selected photo only starts ticked: it does not end the picking by itself.
    if (!immediateReturn || preselecting_) return;
    const std::weak_ptr<GRXAssetSelectionDelegate> up = parent;
    // Posted to the main queue so that the tapped cell can finish updating before the screens
    // above act on the choice. Only the photo and a weak parent are captured, so the task does not
    // depend on the grid.
    Platform::dispatchMain([up, photo = asset.asset()] {
        if (const auto live = up.lock()) live->selectedAssets({photo});
    });
}

// The photos go up in grid order, not in the order they were ticked, and an empty list is sent
// when none is ticked.
void GRXAssetTablePicker::doneAction() {
    std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>> ticked;
    for (const auto& asset : grxAssets_)
        if (asset->selected()) ticked.push_back(asset->asset());
    if (const auto up = parent.lock()) up->selectedAssets(ticked);
}
