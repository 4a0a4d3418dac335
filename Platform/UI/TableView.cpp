/*
 * Lays out a scrolling list that holds cells only for the rows in sight. reloadData caches the row
 * counts from the data source, and all positions are computed from those counts, the row height
 * and the offset. Reloads, scrolls and height changes end in layoutRows, which returns cells that
 * left the screen to the reuse lists, asks the data source for missing ones and places them. Taps
 * run the same arithmetic backwards, from a point to a row. A data source that changes must be
 * followed by reloadData, or the cached counts go stale.
 */
#include "Platform/UI/TableView.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Platform {
namespace {

constexpr double kImageInset = 4;
constexpr double kTextInset = 10;
constexpr double kDisclosureWidth = 24;

/// Every table alive (main thread only), so that a View can be recognised as one.
std::unordered_set<const View*>& liveTables() {
    static std::unordered_set<const View*> tables;
    return tables;
}

}  // namespace

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect{}, Kind::plain), reuseIdentifier_(std::move(reuseIdentifier)) {}

std::shared_ptr<View> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = View::make({}, Kind::label);
        addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<View> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = View::make({}, Kind::image);
        addSubview(imageView_);
    }
    return imageView_;
}

void TableViewCell::setDisclosureIndicator(bool shown) {
    // Needed both ways: showing twice would add a second mark, and hiding one that was never shown
    // would dereference null.
    if (shown == hasDisclosureIndicator()) return;
    if (shown) {
        disclosure_ = View::make({}, Kind::label);
        disclosure_->setText("\u203A");
        disclosure_->setTextAlignment(TextAlignment::center);
        addSubview(disclosure_);
    } else {
        disclosure_->removeFromSuperview();
        disclosure_.reset();
    }
}

// Only the subviews that exist are placed. In a 320 by 44 cell with picture and mark, the picture
// is a 36 square at (4, 4), the text starts at 50 and is 246 wide, and the mark starts at 296.
void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double textX = kTextInset;
    if (imageView_) {
        const double side = std::max(0.0, b.height - 2 * kImageInset);
        imageView_->setFrame({kImageInset, kImageInset, side, side});
        textX = kImageInset + side + kTextInset;
    }
    const double right = disclosure_ ? kDisclosureWidth : 0;
    if (textLabel_)
        textLabel_->setFrame({textX, 0, std::max(0.0, b.width - textX - right), b.height});
    if (disclosure_)
        disclosure_->setFrame({b.width - kDisclosureWidth, 0, kDisclosureWidth, b.height});
}

bool TableViewCell::tapped(Point) {
    return false;
}

TableView::TableView(Rect frame) : View(frame, Kind::plain) {
    liveTables().insert(this);
}

TableView::~TableView() {
    liveTables().erase(this);
}

TableView* TableView::tableOf(const View* view) {
    // The lookup compares addresses without reading the view. The cast below relies on the set
    // being filled only by the TableView constructor.
    if (!view || !liveTables().contains(view)) return nullptr;
    return static_cast<TableView*>(const_cast<View*>(view));
}

std::shared_ptr<TableView> TableView::make(Rect frame) {
    return std::make_shared<TableView>(frame);
}

void TableView::setRowHeight(double height) {
    // Layout and taps divide by the row height, so zero, negative and non-finite values fall back
    // to 44.
    rowHeight_ = std::isfinite(height) && height > 0 ? height : 44;
    layoutRows();
}

long TableView::numberOfRowsInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return rowCounts_[static_cast<std::size_t>(section)];
}

double TableView::contentHeight() const {
    long rows = 0;
    for (long count : rowCounts_) rows += count;
    return static_cast<double>(rows) * rowHeight_;
}

void TableView::setContentOffset(double offset) {
    // Twenty rows of 44 make 880, so a 300 high table scrolls to 580 at most; content shorter than
    // the table stays at 0.
    const double maximum = std::max(0.0, contentHeight() - frame().height);
    const double clamped = std::isfinite(offset) ? std::clamp(offset, 0.0, maximum) : 0.0;
    if (clamped == offset_) return;
    offset_ = clamped;
    layoutRows();
}

// Counts rows across sections: with counts 3, 0 and 5, section 2 row 1 is flat row 4. The row
// itself is not checked here.
long TableView::flatIndex(IndexPath indexPath) const {
    long flat = 0;
    for (long s = 0; s < indexPath.section && s < numberOfSections(); ++s)
        flat += rowCounts_[static_cast<std::size_t>(s)];
    return flat + indexPath.row;
}

// The inverse of flatIndex: with counts 3, 0 and 5, flat 4 becomes 1 after the first section,
// passes the empty one and ends as section 2 row 1. A position past the last row gives none.
std::optional<IndexPath> TableView::indexPathOfFlat(long flat) const {
    if (flat < 0) return std::nullopt;
    for (long s = 0; s < numberOfSections(); ++s) {
        const long count = rowCounts_[static_cast<std::size_t>(s)];
        if (flat < count) return IndexPath{s, flat};
        flat -= count;
    }
    return std::nullopt;
}

Rect TableView::rectForRowAtIndexPath(IndexPath indexPath) const {
    // A row that does not exist gets an empty rect, which scrollToRowAtIndexPath recognises by its
    // zero height.
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return {};
    return {0, static_cast<double>(flatIndex(indexPath)) * rowHeight_, frame().width, rowHeight_};
}

void TableView::scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position,
                                       bool /*animated*/) {
    const Rect row = rectForRowAtIndexPath(indexPath);
    if (row.height <= 0) return;
    const double height = frame().height;
    double offset = offset_;
    switch (position) {
        case TableViewScrollPosition::top:
            offset = row.y;
            break;
        case TableViewScrollPosition::middle:
            offset = row.y - (height - row.height) / 2;
            break;
        case TableViewScrollPosition::bottom:
            offset = row.y + row.height - height;
            break;
        case TableViewScrollPosition::none:
            // A row already in full view leaves the offset alone. With offset 0 and height 300, a
            // row at 440 of height 44 ends at 484, so the offset becomes 184.
            if (row.y < offset_)
                offset = row.y;
            else if (row.y + row.height > offset_ + height)
                offset = row.y + row.height - height;
            break;
    }
    // The cases above may overshoot either end, such as the last row at the top; setContentOffset
    // brings them back into range.
    setContentOffset(offset);
}

// Detaches the cell but does not reset it, so the data source must refill whatever it dequeues.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    reusable_[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
    const auto found = reusable_.find(identifier);
    if (found == reusable_.end() || found->second.empty()) return nullptr;
    // Takes the most recently queued cell and hands over the list's ownership, so the same cell
    // cannot be dequeued twice.
    auto cell = std::move(found->second.back());
    found->second.pop_back();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath indexPath) const {
    const auto found = visible_.find(indexPath);
    return found == visible_.end() ? nullptr : found->second;
}

void TableView::reloadData() {
    rowCounts_.clear();
    // Without a living data source the counts stay empty, and the table ends up with no rows.
    if (const auto source = dataSource_.lock()) {
        const long sections = std::max(0L, source->numberOfSectionsInTableView(*this));
        for (long s = 0; s < sections; ++s)
            rowCounts_.push_back(std::max(0L, source->numberOfRowsInSection(*this, s)));
    }
    // Queued before layoutRows runs, so the data source can reuse these cells and every row in
    // sight is asked for again.
    for (const auto& [path, cell] : visible_) enqueue(cell);
    visible_.clear();
    // The offset stays where it was unless the rows no longer reach that far.
    offset_ = std::clamp(offset_, 0.0, std::max(0.0, contentHeight() - frame().height));
    layoutRows();
}

void TableView::performBatchUpdates(const std::function<void()>& updates) {
    // A depth rather than a flag lets batches nest: layoutRows returns early until the outermost
    // one has ended.
    ++batchDepth_;
    if (updates) updates();
    --batchDepth_;
    layoutRows();
}

void TableView::layoutRows() {
    if (batchDepth_ > 0) return;  // laid out once the batch ends
    if (laying_) return;  // a data source that reloads from inside cellForRow waits its turn
    laying_ = true;
    const double height = frame().height;
    // Adding a half rounds to the nearest whole row, so a quotient just under an integer does not
    // lose the last row.
    const long total = static_cast<long>(contentHeight() / rowHeight_ + 0.5);
    long first = static_cast<long>(std::floor(offset_ / rowHeight_));
    // One past the last row touched, less one. With rows of 44, offset 100 and height 300, rows 2
    // to 9 are in sight. A table without rows gets first 0 and last -1, so each visible cell is
    // queued and the placing loop does not run.
    long last = static_cast<long>(std::ceil((offset_ + height) / rowHeight_)) - 1;
    first = std::clamp(first, 0L, total);
    last = std::min(last, total - 1);

    // Rows that left the screen give their cells back first, so the new rows can reuse them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const long flat = flatIndex(it->first);
        if (flat < first || flat > last) {
            enqueue(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    const auto source = dataSource_.lock();
    for (long flat = first; flat <= last; ++flat) {
        const auto path = indexPathOfFlat(flat);
        if (!path) break;
        // A row that stayed in sight keeps its cell and is only moved; the data source is asked
        // just for rows that have none.
        auto cell = cellForRowAtIndexPath(*path);
        if (!cell && source) {
            cell = source->cellForRowAtIndexPath(*this, *path);
            // Nothing is stored for a null cell, so the data source is asked for that row again at
            // the next layout.
            if (!cell) continue;
            visible_[*path] = cell;
        }
        if (!cell) continue;
        // Subviews use table coordinates, so the offset is taken off: at offset 100, row 9 stands
        // at 396 - 100 = 296.
        cell->setFrame(
            {0, static_cast<double>(flat) * rowHeight_ - offset_, frame().width, rowHeight_});
        if (cell->superview().get() != this) addSubview(cell);
        // Comes after setFrame because the cell's layout reads its bounds.
        cell->layoutSubviews();
    }
    laying_ = false;
    setNeedsDisplay();
}

void TableView::tapAtPoint(Point point) {
    if (!bounds().contains(point)) return;
    // Adding the offset turns the table point into a content position: y 50 at offset 100 is 150,
    // which is row 3 at height 44. Below the last row there is no path, and the tap is dropped.
    const auto path =
        indexPathOfFlat(static_cast<long>(std::floor((point.y + offset_) / rowHeight_)));
    if (!path) return;
    // The local pointer keeps the cell alive while tapped runs. A row without a cell skips this
    // step and can still be selected.
    if (const auto cell = cellForRowAtIndexPath(*path)) {
        const Point inCell{point.x - cell->frame().x, point.y - cell->frame().y};
        if (cell->tapped(inCell)) return;
    }
    if (!allowsSelection_) return;
    if (const auto delegate = delegate_.lock()) delegate->didSelectRowAtIndexPath(*this, *path);
}

}  // namespace Platform
