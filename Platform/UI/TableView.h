#pragma once
// A table of rows of one fixed height, in sections, the way list screens are built: a data
// source says how many rows there are and makes the cell of a row; a delegate hears which row
// was chosen. Only the rows that are visible have cells: they are the table's subviews, placed
// at their rows under the current scroll offset, and a cell that scrolls out of sight (or every
// cell, on reload) waits under its reuse identifier until the data source dequeues it again.
//
// A tap at a point of the table goes to the cell under it first (in the cell's coordinates);
// a cell that does not take it selects its row. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

namespace Platform {

class TableView;

struct IndexPath {
    long section = 0;
    long row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewScrollPosition { none, top, middle, bottom };

/// One row. A plain row shows a text with a picture at its left and, optionally, a disclosure
/// mark; a row of its own kind lays out its own subviews.
class TableViewCell : public View {
  public:
    explicit TableViewCell(std::string reuseIdentifier);
    virtual ~TableViewCell() = default;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    /// The plain row's text and picture (made on first use).
    std::shared_ptr<View> textLabel();
    std::shared_ptr<View> imageView();
    bool hasDisclosureIndicator() const { return disclosure_ != nullptr; }
    void setDisclosureIndicator(bool shown);

    /// Places the subviews for the cell's current frame; the table calls it after placing the
    /// cell.
    virtual void layoutSubviews();
    /// A tap at `point` (cell coordinates). True when the cell handled it; false lets the
    /// table select the row.
    virtual bool tapped(Point point);

  private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> textLabel_;
    std::shared_ptr<View> imageView_;
    std::shared_ptr<View> disclosure_;
};

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView& /*tableView*/) { return 1; }
    virtual long numberOfRowsInSection(TableView& tableView, long section) = 0;
    /// The cell of a row, dequeued or new; null leaves the row empty.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView,
                                                                 IndexPath indexPath) = 0;
};

class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    virtual void didSelectRowAtIndexPath(TableView& /*tableView*/, IndexPath /*indexPath*/) {}
};

class TableView : public View {
  public:
    static std::shared_ptr<TableView> make(Rect frame);
    explicit TableView(Rect frame);
    ~TableView();
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;

    /// The table `view` is, or null: how a presenter that draws view trees finds the tables in
    /// them to hand them clicks and scrolling.
    static TableView* tableOf(const View* view);

    void setDataSource(const std::shared_ptr<TableViewDataSource>& source) { dataSource_ = source; }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) { delegate_ = delegate; }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool showsSeparators() const { return showsSeparators_; }
    void setShowsSeparators(bool shows) { showsSeparators_ = shows; }

    /// Asks the data source again for every count and every visible cell.
    void reloadData();
    /// Places the visible rows for the current frame and offset (after a frame change).
    void layoutRows();
    /// Runs `updates` (reloads, scrolls) with the rows laid out once, afterwards: a reload
    /// followed by a scroll binds only the rows that end up visible.
    void performBatchUpdates(const std::function<void()>& updates);

    long numberOfSections() const { return static_cast<long>(rowCounts_.size()); }
    long numberOfRowsInSection(long section) const;
    /// The height of every row together.
    double contentHeight() const;
    /// The scroll offset: how far the rows are moved up.
    double contentOffset() const { return offset_; }
    /// Scrolls to `offset`, kept between the top and the last screenful.
    void setContentOffset(double offset);
    /// Scrolls so that the row stands at `position` (none: only as far as it takes to show it).
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position,
                                bool animated);
    /// The frame of a row in the table's content (offset not applied).
    Rect rectForRowAtIndexPath(IndexPath indexPath) const;

    /// A waiting cell of `identifier`, or null; the caller fills it.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    /// The cell of a visible row, or null.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    const std::map<IndexPath, std::shared_ptr<TableViewCell>>& visibleCells() const {
        return visible_;
    }

    /// The tap at `point` (table coordinates): to the cell under it, else selection of its row.
    void tapAtPoint(Point point);

  private:
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    /// Flat row positions: section starts in rows.
    long flatIndex(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathOfFlat(long flat) const;

    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    bool allowsSelection_ = true;
    bool showsSeparators_ = true;
    std::vector<long> rowCounts_;
    double offset_ = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;  // owned while shown
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;  // owned
    bool laying_ = false;
    int batchDepth_ = 0;
};

}  // namespace Platform
