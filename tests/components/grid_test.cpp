/*
 * Checks TColoredGrid, a table of 100 columns by 100 rows keeping a colour, a text and a subformat
 * code per cell. Its own calls take the column first and the row second, while the inherited Qt
 * calls such as item, setCurrentCell and model()->index take the row first, so the tests use both
 * orders on purpose. Colours are read from grabbed viewport pixels; any index outside the table is
 * ignored and reads back as the default colour or a zero subformat.
 */
#include "ColoredGrid.h"
#include "QcTestSupport.h"

#include <QHeaderView>
#include <gtest/gtest.h>
#include <climits>

namespace {
// Centre-bottom of a cell: clear of the text (top left) and the corner box (top right).
QPoint probe(TColoredGrid& g, int col, int row)
{
    // model()->index takes the row first, so the arguments are swapped from the column-first call.
    const QRect r = g.visualRect(g.model()->index(row, col));
    return QPoint(r.center().x(), r.bottom() - 3);
}
QColor shownAt(TColoredGrid& g, int col, int row)
{
    // Grabs only the viewport, in the same coordinates visualRect gives, so the probe needs no
    // header offsets.
    const QImage img = g.viewport()->grab().toImage();
    return QColor(img.pixel(probe(g, col, row)));
}
} // namespace

TEST(TColoredGrid, NewGridIsButtonFaceWithTwentyBitCells)
{
    qcApp();
    TColoredGrid g;
    g.SetColCount(8);
    g.SetRowCount(8);
    g.resize(8 * 64 + 10, 8 * 24 + 10);
    showActive(&g);
    EXPECT_EQ(g.GetDefaultCellColor(), clBtnFace);
    EXPECT_EQ(g.GetDefaultCellTextColor(), clWindowText);
    EXPECT_FALSE(g.GetBitDepthEnable());
    for (int c = 0; c < 100; ++c)
        for (int r = 0; r < 100; ++r) {
            ASSERT_EQ(g.GetCellColor(c, r), clBtnFace);
            // All 100 by 100 cells, not only the 8 by 8 in use, start at button face with a
            // subformat that decodes to 20.
            ASSERT_EQ(TColoredGrid::DecipherBitDepth(g.GetSubformat(c, r)), 20);
        }
    const QColor face = clBtnFace.toQColor(g.palette());
    // No current cell and no selection, so no probed cell is drawn in the highlight colour.
    g.setCurrentCell(-1, -1);
    g.clearSelection();
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(shownAt(g, c, r), face) << c << "," << r;
}

TEST(TColoredGrid, ColouringAndResetUseTheDefaultOfTheMoment)
{
    qcApp();
    TColoredGrid g;
    g.resize(5 * 64 + 10, 5 * 24 + 10);
    showActive(&g);
    g.clearSelection();
    g.setCurrentCell(-1, -1);
    g.ColorCell(2, 3, clLime);
    EXPECT_EQ(g.GetCellColor(2, 3), clLime);
    EXPECT_EQ(shownAt(g, 2, 3), QColor(0, 255, 0));
    EXPECT_NE(shownAt(g, 3, 2), QColor(0, 255, 0)); // column then row, not swapped
    g.SetDefaultCellColor(clRed);
    EXPECT_EQ(g.GetCellColor(1, 1), clBtnFace); // a new default recolours nothing
    g.ResetCellColor(2, 3);
    // A reset takes the default in force now, red, not the button face the cell first had.
    EXPECT_EQ(shownAt(g, 2, 3), QColor(255, 0, 0));
}

TEST(TColoredGrid, SelectedCellsUseTheHighlight)
{
    qcApp();
    TColoredGrid g;
    g.resize(5 * 64 + 10, 5 * 24 + 10);
    showActive(&g);
    g.ColorCell(2, 2, clLime);
    g.setCurrentCell(2, 2);
    // The current cell shows the palette highlight even over its own lime colour.
    EXPECT_EQ(shownAt(g, 2, 2), clHighlight.toQColor(g.palette()));
}

TEST(TColoredGrid, DecipherBitDepth)
{
    // Each listed code must decode to the depth beside it; the codes in the last row, zero and -1
    // among them, decode to 0.
    const struct { int code, depth; } table[] = {
        {0x41000, 16}, {0x42000, 16}, {0x44000, 16}, {0x142000, 16}, {0x144000, 16}, {0x148000, 16},
        {0x51000, 20}, {0x52000, 20}, {0x54000, 20}, {0x152000, 20}, {0x154000, 20}, {0x158000, 20},
        {0x61000, 24}, {0x62000, 24}, {0x64000, 24}, {0x162000, 24}, {0x164000, 24}, {0x168000, 24},
        {0x74000, 0},  {0, 0},        {0x141000, 0}, {-1, 0},       {0x54001, 0},
    };
    for (auto c : table)
        EXPECT_EQ(TColoredGrid::DecipherBitDepth(c.code), c.depth) << std::hex << c.code;
}

TEST(TColoredGrid, RightPressMarksTheCellLeftPressDoesNot)
{
    qcApp();
    TColoredGrid g;
    g.resize(5 * 64 + 40, 5 * 24 + 40);
    showActive(&g);
    int downs = 0;
    QObject::connect(&g, &TColoredGrid::OnMouseDown, [&](TColoredGrid*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; });
    press(g.viewport(), Qt::RightButton, probe(g, 3, 2));
    release(g.viewport(), Qt::RightButton, probe(g, 3, 2));
    // A right press records the cell under it in ClickedCol and ClickedRow.
    EXPECT_EQ(g.ClickedCol, 3);
    EXPECT_EQ(g.ClickedRow, 2);
    click(g.viewport(), Qt::LeftButton, probe(g, 1, 4));
    EXPECT_EQ(g.ClickedCol, 3);
    EXPECT_EQ(g.ClickedRow, 2);
    EXPECT_EQ(g.currentColumn(), 1); // left keeps the ordinary selection
    EXPECT_EQ(g.currentRow(), 4);
    // OnMouseDown fired for the right press and the left click alike.
    EXPECT_EQ(downs, 2);

    // Outside every cell: -1, -1, and using that cell harms nothing.
    press(g.viewport(), Qt::RightButton, QPoint(5 * 64 + 20, 5 * 24 + 20));
    EXPECT_EQ(g.ClickedCol, -1);
    EXPECT_EQ(g.ClickedRow, -1);
    g.SetSubformat(g.ClickedCol, g.ClickedRow, 0x64000);
    EXPECT_EQ(g.GetSubformat(g.ClickedCol, g.ClickedRow), 0);
    // Cell 0, 0 keeps the default subformat 0x54000, which the table above decodes to 20.
    EXPECT_EQ(g.GetSubformat(0, 0), 0x54000);
}

TEST(TColoredGrid, IndexesOutsideTheTableAreIgnored)
{
    qcApp();
    TColoredGrid g;
    // Negative, one past the last index 99, and both ends of int; 99, 100 shows each coordinate is
    // checked on its own.
    const int bad[][2] = {{-1, 0}, {0, -1}, {100, 0}, {0, 100}, {INT_MAX, INT_MAX}, {INT_MIN, 5}, {99, 100}};
    for (auto b : bad) {
        g.ColorCell(b[0], b[1], clRed);
        g.ResetCellColor(b[0], b[1]);
        g.SetSubformat(b[0], b[1], 0x44000);
        EXPECT_EQ(g.GetSubformat(b[0], b[1]), 0);
        EXPECT_EQ(g.GetCellColor(b[0], b[1]), g.GetDefaultCellColor());
    }
    g.SetSubformat(99, 99, 0x44000);
    EXPECT_EQ(g.GetSubformat(99, 99), 0x44000);
    g.SetColCount(500);
    // The column count is capped at 100.
    EXPECT_EQ(g.ColCount(), 100);
    g.SetCell(200, 1, "x"); // beyond the grid: ignored
    EXPECT_EQ(g.Cell(200, 1), "");
}

TEST(TColoredGrid, TextsAndEditHooks)
{
    qcApp();
    TColoredGrid g;
    g.resize(5 * 64 + 10, 5 * 24 + 10);
    g.SetCell(1, 2, "12");
    EXPECT_EQ(g.Cell(1, 2), "12");
    EXPECT_EQ(g.item(2, 1)->text(), "12"); // stored as row 2, column 1
    EXPECT_FALSE(g.item(0, 3)->flags() & Qt::ItemIsEditable); // fixed row
    EXPECT_TRUE(g.item(1, 3)->flags() & Qt::ItemIsEditable);
    g.SetEditing(true);
    showActive(&g);
    QStringList edits;
    QList<int> keys;
    // OnSetEditText fires on each keystroke with the editor's whole text so far, addressed column
    // 1, row 2.
    QObject::connect(&g, &TColoredGrid::OnSetEditText, [&](TColoredGrid*, int c, int r, const QString& t) {
        EXPECT_EQ(c, 1);
        EXPECT_EQ(r, 2);
        edits << t;
    });
    QObject::connect(&g, &TColoredGrid::OnKeyDown, [&](TColoredGrid*, int k, Qt::KeyboardModifiers) { keys << k; });
    // Qt's row-first call: row 2, column 1, the cell filled above.
    g.setCurrentCell(2, 1);
    g.editItem(g.item(2, 1));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "34");
    // The cursor went to the end first, so each digit appends to "12".
    EXPECT_EQ(edits, (QStringList{"123", "1234"}));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.Cell(1, 2) == "1234"; }, 5000)); // committed by a queued call
    // With the editor closed, Return reaches the grid and comes out as OnKeyDown.
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_TRUE(keys.contains(Qt::Key_Return));
}

TEST(TColoredGrid, BitDepthBoxesAreDrawn)
{
    qcApp();
    TColoredGrid g;
    g.resize(5 * 64 + 10, 5 * 24 + 10);
    showActive(&g);
    g.setCurrentCell(-1, -1);
    g.SetDefaultCellTextColor(clBlue);
    const QImage without = g.viewport()->grab().toImage();
    g.SetBitDepthEnable(true);
    const QImage with = g.viewport()->grab().toImage();
    // Qt's index(row 1, column 1); right is one past the cell's last pixel column.
    const QRect r = g.visualRect(g.model()->index(1, 1));
    const int right = r.left() + r.width();
    // The corner box lines in the text colour.
    EXPECT_EQ(QColor(with.pixel(right - 14, r.top() + 5)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(with.pixel(right - 5, r.top() + 14)), QColor(0, 0, 255));
    // Without the boxes enabled that pixel is not blue, so the blue comes from the box.
    EXPECT_NE(QColor(without.pixel(right - 14, r.top() + 5)), QColor(0, 0, 255));
}
