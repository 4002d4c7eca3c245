/*
 * Draws and drives a table widget whose cells carry a colour and a format code kept apart from the
 * items, in arrays indexed column first. The constructor fills both arrays, hides the headers and
 * installs a delegate that paints each cell from those arrays, optionally with a small bit-depth
 * mark in its top-right corner. Items are made on demand by itemAtCell, and each change of size or
 * of fixed rows and columns walks every cell through refreshFlags, so that only cells past the
 * fixed ones can be selected or edited. Mouse and key presses are reported through signals before
 * the table handles them, and typed edits through OnSetEditText.
 */
#include "ColoredGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

// Paints cells from the grid's colour and format arrays instead of item roles, and reports editor
// keystrokes back through the grid.
class ColoredGridDelegate : public QStyledItemDelegate {
public:
    explicit ColoredGridDelegate(TColoredGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int col = index.column(), row = index.row();
        const QPalette& pal = m_grid->palette();
        QColor brush, pen;
        // A selected or focused cell takes the highlight colours, which hide its own colour.
        if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
            brush = clHighlight.toQColor(pal);
            pen = clHighlightText.toQColor(pal);
        } else {
            brush = m_grid->GetCellColor(col, row).toQColor(pal);
            // The pen colours the text: evidently what the cell text colour is for.
            pen = m_grid->m_defaultCellTextColor.toQColor(pal);
        }
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, brush);
        p->setPen(pen);
        p->setFont(option.font);
        // The text is inset 2 px from the top and left and anchored top-left.
        p->drawText(QRect(r.left() + 2, r.top() + 2, r.width() - 2, r.height() - 2), Qt::AlignLeft | Qt::AlignTop,
                    index.data(Qt::DisplayRole).toString());
        if (m_grid->m_bitDepthEnable) {
            const int right = r.left() + r.width(); // exclusive, as the original rectangles
            p->setPen(QPen(pen, 1));
            p->drawLine(right - 14, r.top(), right - 14, r.top() + 13);
            p->drawLine(right - 14, r.top() + 14, right - 1, r.top() + 14);
            QFont small = option.font;
            small.setPointSize(7);
            p->setFont(small);
            p->drawText(QRect(right - 12, r.top(), 12, 14), Qt::AlignLeft | Qt::AlignTop,
                        QString::number(TColoredGrid::DecipherBitDepth(m_grid->GetSubformat(col, row))));
        }
        p->restore();
    }

    // Only line-edit editors are wired; the cell's column and row are captured when the editor is
    // made, so each keystroke reports that cell's text so far.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const int col = index.column(), row = index.row();
            TColoredGrid* grid = m_grid;
            QObject::connect(edit, &QLineEdit::textEdited, grid,
                             [grid, col, row](const QString& t) { emit grid->OnSetEditText(grid, col, row, t); });
        }
        return w;
    }

private:
    TColoredGrid* m_grid;
};

TColoredGrid::TColoredGrid(QWidget* owner) : QTableWidget(owner)
{
    // Every cell starts at the button-face colour, so GetCellColor has an answer even before any
    // ColorCell.
    for (auto& c : m_colors)
        c.fill(clBtnFace);
    for (auto& c : m_subformats)
        c.fill(0x54000); // a 20-bit channel
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing stays off until SetEditing(true).
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new ColoredGridDelegate(this));
    // The table starts at 5 by 5; refreshFlags then gives each of those cells an item.
    setColumnCount(5);
    setRowCount(5);
    refreshFlags();
}

QTableWidgetItem* TColoredGrid::itemAtCell(int col, int row)
{
    // QTableWidget takes row first while this grid takes column first; a missing item is created
    // with the same flags refreshFlags would give it.
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, col, it);
        const bool fixed = col < m_fixedCols || row < m_fixedRows;
        it->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    }
    return it;
}

void TColoredGrid::refreshFlags()
{
    // Creates any missing item, so afterwards every cell of the table has one.
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem* it = itemAtCell(c, r);
            const bool fixed = c < m_fixedCols || r < m_fixedRows;
            it->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
}

void TColoredGrid::SetColCount(int n)
{
    // Counts are clamped to 0..kMaxCells; for example, SetColCount(-3) leaves no columns.
    setColumnCount(std::clamp(n, 0, kMaxCells));
    refreshFlags();
}

void TColoredGrid::SetRowCount(int n)
{
    setRowCount(std::clamp(n, 0, kMaxCells));
    refreshFlags();
}

void TColoredGrid::SetFixedCols(int n)
{
    // Negative counts become 0; a count past the table's size marks every cell fixed.
    m_fixedCols = std::max(0, n);
    refreshFlags();
}

void TColoredGrid::SetFixedRows(int n)
{
    m_fixedRows = std::max(0, n);
    refreshFlags();
}

QString TColoredGrid::Cell(int col, int row) const
{
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void TColoredGrid::SetCell(int col, int row, const QString& text)
{
    // Writes outside the table are ignored rather than growing it.
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return;
    itemAtCell(col, row)->setText(text);
}

void TColoredGrid::SetEditing(bool on)
{
    m_editing = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void TColoredGrid::ColorCell(int col, int row, VclColor color)
{
    // Off-table cells are ignored, and GetCellColor answers m_defaultCellColor for them.
    if (!inTable(col, row))
        return;
    m_colors[col][row] = color;
    viewport()->update();
}

void TColoredGrid::ResetCellColor(int col, int row)
{
    ColorCell(col, row, m_defaultCellColor);
}

VclColor TColoredGrid::GetCellColor(int col, int row) const
{
    return inTable(col, row) ? m_colors[col][row] : m_defaultCellColor;
}

void TColoredGrid::SetSubformat(int col, int row, int code)
{
    if (!inTable(col, row))
        return;
    m_subformats[col][row] = code;
    viewport()->update();
}

int TColoredGrid::GetSubformat(int col, int row) const
{
    return inTable(col, row) ? m_subformats[col][row] : 0;
}

// Maps format codes to 16, 20 or 24 bits; for example, 0x154000 gives 20, and any code not listed
// gives 0.
int TColoredGrid::DecipherBitDepth(int code)
{
    switch (code) {
    case 0x41000: case 0x42000: case 0x44000: case 0x142000: case 0x144000: case 0x148000:
        return 16;
    case 0x51000: case 0x52000: case 0x54000: case 0x152000: case 0x154000: case 0x158000:
        return 20;
    case 0x61000: case 0x62000: case 0x64000: case 0x162000: case 0x164000: case 0x168000:
        return 24;
    default:
        return 0;
    }
}

void TColoredGrid::SetBitDepthEnable(bool on)
{
    m_bitDepthEnable = on;
    viewport()->update();
}

void TColoredGrid::MouseToCell(const QPoint& pos, int* col, int* row) const
{
    // A point off every cell gives -1 for both.
    const QModelIndex idx = indexAt(pos);
    *col = idx.isValid() ? idx.column() : -1;
    *row = idx.isValid() ? idx.row() : -1;
}

void TColoredGrid::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    emit OnMouseDown(this, e->button(), e->modifiers(), pos.x(), pos.y());
    // OnMouseDown goes out first for every button, so the owner sees the press before the
    // selection moves.
    if (e->button() == Qt::RightButton) {
        // A right press leaves the selection alone; it only marks the cell
        // that the owner's pop-up menu will act on.
        setFocus(Qt::MouseFocusReason);
        MouseToCell(pos, &ClickedCol, &ClickedRow);
        return;
    }
    QTableWidget::mousePressEvent(e);
}

void TColoredGrid::keyPressEvent(QKeyEvent* e)
{
    // The key is reported before the table moves the current cell or starts an edit.
    emit OnKeyDown(this, e->key(), e->modifiers());
    QTableWidget::keyPressEvent(e);
}
