/*
 * Runs the photo library's picker as one screen that moves through stages: loading, albums, grid,
 * edit or failed. Events change the stage and its data, then call rebuild, which throws the view
 * tree away and draws the current stage anew. Library work answers through callbacks that hop to
 * the main queue and hold the picker weakly, so a closed picker is left alone. The grid's assets,
 * album positions, thumbnails and request marks share one index and are reset together when an
 * album opens. A small service at the end offers these pickers for the library sources.
 */
#include "Platform/UI/LibraryImagePicker.h"

#include <algorithm>
#include <atomic>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/UI/View.h"

namespace Platform {
namespace {

// Numbers the pickers so that their cells have distinct ids in the shared thumbnail loader.
std::atomic<std::uint64_t> nextCellBase{1};

bool offers(const std::vector<std::string>& types, const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Takes what follows the last dot, so "a.b.mp4" gives "mp4"; a name without a dot, or an empty
// one, gives "MOV".
std::string extensionOf(const std::string& filename) {
    const auto dot = filename.rfind('.');
    return dot == std::string::npos ? std::string("MOV") : filename.substr(dot + 1);
}

}  // namespace

// One gap is taken off before dividing, as n cells need n + 1 gaps. If cells were 75 wide with
// gaps of 4, a width of 320 would give 316 / 79 = 4 columns. The height also loses two bars, the
// title's and the pager's. The minimum of 1 keeps addGrid from dividing by zero in a tiny window.
std::pair<int, int> LibraryImagePickerController::gridShape(Size size) {
    const double step = kCellSide + kSpacing;
    const int columns = std::max(1, static_cast<int>((size.width - kSpacing) / step));
    const int rows =
        std::max(1, static_cast<int>((size.height - 2 * kBarHeight - kSpacing) / step));
    return {columns, rows};
}

void LibraryImagePickerController::viewDidLoad() {
    // The picker's number fills the high 32 bits and the cell index the low ones: the first
    // picker's cell 5 gets 4294967296 + 5.
    cellBase_ = nextCellBase.fetch_add(1) << 32;
    const auto library = PhotoLibrary::shared();
    if (!library) {
        fail("There is no photo library.");
        return;
    }
    const std::uint32_t types = sourceType() == UIImagePickerControllerSourceTypeSavedPhotosAlbum
                                    ? kALAssetsGroupSavedPhotos
                                    : kALAssetsGroupAll;
    // weak_from_this needs a picker owned by a shared_ptr, as makePicker creates it; otherwise
    // this pointer is empty and no answer arrives.
    std::weak_ptr<ViewController> weak = weak_from_this();
    library->enumerateGroupsWithTypes(types, [weak](auto groups, auto error) {
        // Members are touched only after the hop to the main queue. The lambda is mutable so that
        // the groups can be moved on instead of copied.
        dispatchMain([weak, groups = std::move(groups), error]() mutable {
            auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock());
            if (!self) return;
            if (error)
                self->fail(error->localizedDescription());
            else
                self->showGroups(std::move(groups));
        });
    });
    // Draws the present stage now; the groups bring their own rebuild when they arrive.
    rebuild();
}

// The saved-photos source has no album list: it goes straight to the grid of its one album, or
// fails if the library lacks it. The library source shows the list first.
void LibraryImagePickerController::showGroups(
    std::vector<std::shared_ptr<PhotoLibraryGroup>> groups) {
    groups_ = std::move(groups);
    if (sourceType() == UIImagePickerControllerSourceTypeSavedPhotosAlbum) {
        const auto saved = std::find_if(groups_.begin(), groups_.end(), [](const auto& group) {
            return group->type() == kALAssetsGroupSavedPhotos;
        });
        if (saved == groups_.end()) {
            fail("The library has no saved photos album.");
            return;
        }
        openGroup(*saved);
        return;
    }
    stage_ = Stage::albums;
    setTitle("Photos");
    reportWillShow(*this, true);
    rebuild();
}

// Fills the grid with the album's assets of the wanted media types; whatever is not a video counts
// as a photo. The page goes back to 0 because the former album may have had more pages.
void LibraryImagePickerController::openGroup(const std::shared_ptr<PhotoLibraryGroup>& group) {
    group_ = group;
    assets_.clear();
    positions_.clear();
    thumbnails_.clear();
    requested_.clear();
    page_ = 0;
    const bool photos = offers(mediaTypes(), kUTTypeImage);
    const bool videos = offers(mediaTypes(), kUTTypeMovie);
    const auto& all = group->assets();
    assetCount_ = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool video = all[i]->type() == kALAssetTypeVideo;
        if (video ? videos : photos) {
            assets_.push_back(all[i]);
            // Remembers the place in the unfiltered album, from which the cell is named. For
            // photo, video, photo with images only, the positions are 0 and 2 and the cells
            // "photo1" and "photo3".
            positions_.push_back(i);
        }
    }
    stage_ = Stage::grid;
    setTitle(group->name());
    reportWillShow(*this, true);
    rebuild();
}

// Ends in the failed stage, where rebuild shows the message in place of the albums or grid; Cancel
// remains in the bar.
void LibraryImagePickerController::fail(const std::string& message) {
    QRLLog("Image picker: %@", message);
    failure_ = message;
    stage_ = Stage::failed;
    rebuild();
}

// Fetches the asset's bytes and turns them into the delegate's info, by way of the crop editor
// when editing is allowed. One pick runs at a time: further taps are ignored until the answer has
// reached the main queue.
void LibraryImagePickerController::pick(std::size_t index) {
    if (picking_ || index >= assets_.size()) return;
    const auto library = PhotoLibrary::shared();
    if (!library) return;
    // Set only after the library is known to exist, since the flag is cleared by the library's
    // answer alone.
    picking_ = true;
    const auto asset = assets_[index];
    const bool video = asset->type() == kALAssetTypeVideo;
    // The url, kind and extension are copied out here so that the background step works without
    // reading the picker.
    const std::string url = asset->url();
    const auto representation = asset->defaultRepresentation();
    const std::string extension = extensionOf(representation ? representation->filename() : "");
    std::weak_ptr<ViewController> weak = weak_from_this();
    library->assetDataForURL(url, [weak, video, url, extension](auto found, auto error) {
        // On the global queue: decode the photo or copy the video here, answer on the main one.
        ImagePickerInfo info;
        std::optional<std::string> problem;
        if (!found) {
            problem = error ? error->localizedDescription() : "The asset is gone.";
        } else if (video) {
            info.mediaType = kUTTypeMovie;
            info.referenceURL = url;
            std::optional<PlatformError> writeError;
            // The fresh UUID keeps copies of the same video apart, and the original extension is
            // kept, so a "mov" file stays one.
            const std::string path = Sandbox::current().temporaryDirectory() + "/" +
                                     UUID::UUIDWithRandomBytes().UUIDString() + "." + extension;
            if (CheckedFileManager().writeDataAtomically(path, found->bytes, &writeError))
                info.mediaURL = URL::fileURLWithPath(path).absoluteString();
            else
                problem = writeError ? writeError->localizedDescription() : "The copy failed.";
        } else {
            info.mediaType = kUTTypeImage;
            info.referenceURL = url;
            info.originalImage = Image::imageWithData(found->bytes);
            if (!info.originalImage) problem = "The photo could not be decoded.";
        }
        dispatchMain([weak, info = std::move(info), problem] {
            auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock());
            if (!self) return;
            // Cleared before the outcome is looked at, so a failed pick leaves the grid usable for
            // another try.
            self->picking_ = false;
            if (problem) {
                QRLLog("Image picker: %@", *problem);
                return;
            }
            // Videos have no originalImage and skip the editor. For a photo, the info waits in
            // editing_ until a crop is chosen; the editor must exist before the stage changes,
            // because rebuild uses it unchecked.
            if (info.originalImage && self->allowsEditing()) {
                self->editing_ = info;
                self->editor_.emplace(*info.originalImage);
                self->stage_ = Stage::edit;
                self->rebuild();
                return;
            }
            self->reportFinished(info);
        });
    });
}

// Asks for a cell's thumbnail once per opened album. Each arriving thumbnail rebuilds the grid,
// which calls this again for every visible cell; without the mark those calls would repeat the
// requests.
void LibraryImagePickerController::requestThumbnail(std::size_t index) {
    if (requested_[index]) return;
    requested_[index] = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    PhotoLibraryThumbnailLoader::shared().requestThumbnail(
        cellBase_ + index, assets_[index], [weak, index](const Image& thumbnail) {
            dispatchMain([weak, index, thumbnail] {
                auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock());
                if (!self || index >= self->assets_.size()) return;
                self->thumbnails_.insert_or_assign(index, thumbnail);
                self->rebuild();
            });
        });
}

// Redraws everything from the picker's state, with positions taken from the root's current bounds,
// so a resize needs no separate path. Before the view is loaded it does nothing.
void LibraryImagePickerController::rebuild() {
    if (!isViewLoaded()) return;
    auto root = view();
    root->removeAllSubviews();
    root->setBackgroundColor(Color{1, 1, 1, 1});
    addBar(*root);
    switch (stage_) {
        case Stage::loading:
        case Stage::failed: {
            auto label = View::make(
                {kSpacing, kBarHeight + kSpacing, root->bounds().width - 2 * kSpacing, kBarHeight},
                View::Kind::label);
            label->setName("status");
            label->setText(stage_ == Stage::loading ? "Loading…" : failure_);
            root->addSubview(label);
            break;
        }
        case Stage::albums:
            addAlbums(*root);
            break;
        case Stage::grid:
            addGrid(*root);
            break;
        case Stage::edit: {
            std::weak_ptr<ViewController> weak = weak_from_this();
            // Each action turns the weak pointer into an owning one for its own duration, so the
            // picker outlives a report that makes the delegate let go of it.
            const auto self = [weak] {
                return std::static_pointer_cast<LibraryImagePickerController>(weak.lock());
            };
            editor_->addViews(
                *root, kBarHeight,
                [self] {
                    if (auto picker = self()) picker->rebuild();
                },
                [self](const Image& crop) {
                    auto picker = self();
                    if (!picker) return;
                    // The crop goes into a copy, so editing_ keeps the pick as it was, with no
                    // editedImage.
                    auto info = picker->editing_;
                    info.editedImage = crop;
                    picker->reportFinished(info);
                });
            break;
        }
    }
    root->setNeedsDisplay();
}

void LibraryImagePickerController::addBar(View& root) {
    const double width = root.bounds().width;
    // The title leaves 88 at both sides, room for an 80 wide button with 4 before and after it,
    // and so stays centred: a width of 320 leaves it 144. Narrower than 176, it shrinks to nothing
    // rather than going negative.
    auto title = View::make({88, 0, std::max(0.0, width - 176), kBarHeight}, View::Kind::label);
    title->setName("title");
    title->setText(this->title());
    title->setTextAlignment(View::TextAlignment::center);
    root.addSubview(title);
    auto cancel =
        View::make({std::max(0.0, width - 84), 4, 80, kBarHeight - 8}, View::Kind::button);
    cancel->setName("cancel");
    cancel->setText("Cancel");
    std::weak_ptr<ViewController> weak = weak_from_this();
    cancel->setAction([weak] {
        if (auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock()))
            self->reportCancelled();
    });
    root.addSubview(cancel);
    // Only the library source has an album list to return to. The grid's data stays in place on
    // the way back and is cleared when an album is opened.
    if (stage_ == Stage::grid && sourceType() == UIImagePickerControllerSourceTypePhotoLibrary) {
        auto back = View::make({4, 4, 80, kBarHeight - 8}, View::Kind::button);
        back->setName("back");
        back->setText("Albums");
        back->setAction([weak] {
            auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock());
            if (!self) return;
            self->stage_ = Stage::albums;
            self->setTitle("Photos");
            self->reportWillShow(*self, true);
            self->rebuild();
        });
        root.addSubview(back);
    }
}

void LibraryImagePickerController::addAlbums(View& root) {
    const double width = root.bounds().width;
    double y = kBarHeight;
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        // The row's action holds the album itself, not its index, so it opens what the row showed
        // even if groups_ changes.
        const auto group = groups_[i];
        auto row = View::make({kSpacing, y + kSpacing, width - 2 * kSpacing, kBarHeight},
                              View::Kind::button);
        row->setName("album" + std::to_string(i + 1));
        // This counts the whole album, before the media type filter, so the grid may show fewer.
        row->setText(group->name() + " (" + std::to_string(group->assets().size()) + ")");
        std::weak_ptr<ViewController> weak = weak_from_this();
        row->setAction([weak, group] {
            if (auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock()))
                self->openGroup(group);
        });
        root.addSubview(row);
        y += kBarHeight + kSpacing;
    }
}

// Draws one page of cells and asks for thumbnails of just those, so a large album loads as the
// user pages through it.
void LibraryImagePickerController::addGrid(View& root) {
    const Size size = root.bounds().size();
    const auto [columns, rows] = gridShape(size);
    const std::size_t perPage = static_cast<std::size_t>(columns) * rows;
    // With 4 columns and 5 rows a page holds 20, so page 2 starts at index 40. There, k = 6 lands
    // in column 6 % 4 = 2 and row 6 / 4 = 1.
    const std::size_t first = static_cast<std::size_t>(page_) * perPage;
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (std::size_t k = 0; k < perPage && first + k < assets_.size(); ++k) {
        const std::size_t index = first + k;
        const double x = kSpacing + static_cast<double>(k % columns) * (kCellSide + kSpacing);
        const double y =
            kBarHeight + kSpacing + static_cast<double>(k / columns) * (kCellSide + kSpacing);
        auto cell = View::make({x, y, kCellSide, kCellSide}, View::Kind::button);
        cell->setName("photo" + std::to_string(positions_[index] + 1));
        const auto thumbnail = thumbnails_.find(index);
        if (thumbnail != thumbnails_.end())
            cell->setImage(thumbnail->second);
        else
            cell->setText("…");
        cell->setAction([weak, index] {
            if (auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock()))
                self->pick(index);
        });
        root.addSubview(cell);
        requestThumbnail(index);
    }
    const auto pager = [&](const char* name, const char* text, double x, int step, bool enabled) {
        auto button =
            View::make({x, size.height - kBarHeight + 4, 100, kBarHeight - 8}, View::Kind::button);
        button->setName(name);
        button->setText(text);
        button->setEnabled(enabled);
        // The helper borrows locals by reference and is used only within this call; the action
        // outlives it and therefore copies what it needs.
        button->setAction([weak, step] {
            auto self = std::static_pointer_cast<LibraryImagePickerController>(weak.lock());
            if (!self) return;
            self->page_ += step;
            self->rebuild();
        });
        root.addSubview(button);
    };
    // Disabling the buttons at the ends keeps page_ in range: with 45 assets and 20 a page, Next
    // is off on page 2, as 40 + 20 is not below 45.
    if (assets_.size() > perPage) {
        pager("previous", "Previous", kSpacing, -1, page_ > 0);
        pager("next", "Next", size.width - 104, 1, first + perPage < assets_.size());
    }
}

// Both library sources depend on an installed photo library; the camera and unknown values are
// refused.
bool LibraryImagePickerService::isSourceTypeAvailable(long sourceType) const {
    return sourceType != UIImagePickerControllerSourceTypeCamera &&
           (sourceType == UIImagePickerControllerSourceTypePhotoLibrary ||
            sourceType == UIImagePickerControllerSourceTypeSavedPhotosAlbum) &&
           PhotoLibrary::shared() != nullptr;
}

std::vector<std::string> LibraryImagePickerService::availableMediaTypesForSourceType(
    long sourceType) const {
    // Unavailable sources offer nothing, which keeps this answer in step with the availability
    // one.
    if (!isSourceTypeAvailable(sourceType)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

// One class serves both library sources. ImagePickerController::make sets the source afterwards,
// which must happen before the view loads, as viewDidLoad chooses the groups by it.
std::shared_ptr<ImagePickerController> LibraryImagePickerService::makePicker(long /*sourceType*/) {
    return std::make_shared<LibraryImagePickerController>();
}

}  // namespace Platform
