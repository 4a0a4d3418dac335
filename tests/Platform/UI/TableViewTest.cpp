/*
 * Checks that a table keeps cells only for the rows in sight, reuses them while scrolling, and
 * turns taps into selections. One `Rows` object serves as data source and delegate: a test sets
 * its count, calls `reloadData` so that the table takes notice, then scrolls or taps and reads
 * back the visible cells. Rows are 50 points high in a table 120 high, so a row's top lies at row
 * × 50 minus the offset.
 */
#include "Platform/UI/TableView.h"

#include <gtest/gtest.h>

namespace {

using Platform::IndexPath;
using Platform::TableView;
using Platform::TableViewCell;
using Platform::TableViewScrollPosition;

/// Rows numbered by their text; counts the cells it had to make.
struct Rows : Platform::TableViewDataSource, Platform::TableViewDelegate {
    // Changing this alone does nothing to the table; the tests follow it with a reload.
    long count = 0;
    int made = 0;
    std::vector<IndexPath> selected;
    std::vector<long> asked;
    long numberOfRowsInSection(TableView&, long) override { return count; }
    // Tries the reuse queue first and makes a cell only when that is empty, so `made` counts the
    // times reuse failed.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table,
                                                         IndexPath path) override {
        asked.push_back(path.row);
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<TableViewCell>("Cell");
            ++made;
        }
        // Set on each request, because a reused cell still carries the text of its former row.
        cell->textLabel()->setText(std::to_string(path.row));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath path) override { selected.push_back(path); }
};

class TableViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table->setRowHeight(50);
        table->setDataSource(rows);
        table->setDelegate(rows);
    }
    // Also checks that each visible cell shows its own row's number and sits in the table, so
    // stale text or a detached cell fails any test that calls this.
    std::vector<long> shownRows() const {
        std::vector<long> shown;
        for (const auto& [path, cell] : table->visibleCells()) {
            EXPECT_EQ(cell->textLabel()->text(), std::to_string(path.row));
            EXPECT_EQ(cell->superview().get(), table.get());
            shown.push_back(path.row);
        }
        return shown;
    }
    std::shared_ptr<TableView> table = TableView::make({0, 0, 320, 120});
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndScrollingReusesThem) {
    rows->count = 1000;
    table->reloadData();
    EXPECT_EQ(shownRows(), (std::vector<long>{0, 1, 2}));  // 120 points show rows 0–2
    EXPECT_EQ(table->subviews().size(), 3u);
    // Ends at 3700, where 3700 / 50 = 74 is the first row and 3820 falls within row 76.
    for (int step = 1; step <= 100; ++step) table->setContentOffset(step * 37.0);
    EXPECT_EQ(shownRows(), (std::vector<long>{74, 75, 76}));
    // An offset such as 37 shows points 37–157, which touches four rows, so four cells can be
    // needed at once.
    EXPECT_LE(rows->made, 4);  // cells leave and come back, none piles up
    EXPECT_EQ(table->subviews().size(), 3u);
    // Cell frames are measured from the visible top: 3750 − 3700 = 50.
    EXPECT_DOUBLE_EQ(table->cellForRowAtIndexPath({0, 75})->frame().y, 75 * 50 - 3700.0);
}

TEST_F(TableViewTest, ReloadAsksAgainAndKeepsTheOffsetInRange) {
    rows->count = 100;
    table->reloadData();
    table->setContentOffset(4000);
    rows->count = 3;
    table->reloadData();
    EXPECT_DOUBLE_EQ(table->contentOffset(), 30);  // 150 of content in 120 of table
    EXPECT_EQ(shownRows(), (std::vector<long>{0, 1, 2}));
    rows->count = 0;
    table->reloadData();
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_TRUE(table->subviews().empty());
}

TEST_F(TableViewTest, ScrollsARowIntoPlace) {
    rows->count = 10;
    table->reloadData();
    table->scrollToRowAtIndexPath({0, 9}, TableViewScrollPosition::bottom, false);
    // Row 9 ends at 500, so its bottom meets the table's at 380.
    EXPECT_DOUBLE_EQ(table->contentOffset(), 500 - 120);
    EXPECT_EQ(shownRows(), (std::vector<long>{7, 8, 9}));
    table->scrollToRowAtIndexPath({0, 2}, TableViewScrollPosition::top, false);
    EXPECT_DOUBLE_EQ(table->contentOffset(), 100);
    table->scrollToRowAtIndexPath({0, 99}, TableViewScrollPosition::top, false);  // no such row
    EXPECT_DOUBLE_EQ(table->contentOffset(), 100);
}

TEST_F(TableViewTest, ABatchBindsOnlyTheRowsLeftInSight) {
    rows->count = 1000;
    table->performBatchUpdates([&] {
        table->reloadData();
        table->scrollToRowAtIndexPath({0, 999}, TableViewScrollPosition::bottom, false);
    });
    // Offset 50000 − 120 = 49880 starts within row 997. Had the reload bound cells at once, rows
    // 0–2 would have been asked for as well.
    EXPECT_EQ(rows->asked, (std::vector<long>{997, 998, 999}));
    EXPECT_EQ(shownRows(), (std::vector<long>{997, 998, 999}));
}

TEST_F(TableViewTest, TapsSelectTheRowUnderThePointUnlessTheCellTakesThem) {
    rows->count = 10;
    table->reloadData();
    table->setContentOffset(60);
    table->tapAtPoint({10, 5});    // content 65: row 1
    // No row may be selected from outside the table's 120 points.
    table->tapAtPoint({10, 500});  // outside the table
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 1}}));
    table->setAllowsSelection(false);
    table->tapAtPoint({10, 5});
    EXPECT_EQ(rows->selected.size(), 1u);
}

}  // namespace
