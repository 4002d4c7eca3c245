#pragma once
// String grid whose cells each have a background colour and a channel-format
// code whose bit depth can be shown in a corner box. Cell (0,0) is the fixed
// top-left cell: column and row indexes count the fixed ones too.

#include "VclColor.h"
#include <QTableWidget>
#include <array>

class QC_EXPORT TColoredGrid : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    static constexpr int kMaxCells = 100;

    explicit TColoredGrid(QWidget* owner = nullptr);

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Indexes outside the table are ignored by the setters; the getters give
    // the default colour and code 0 for them.
    void ColorCell(int col, int row, VclColor color);
    void ResetCellColor(int col, int row);
    VclColor GetCellColor(int col, int row) const;
    void SetSubformat(int col, int row, int code);
    int GetSubformat(int col, int row) const;
    static int DecipherBitDepth(int code);

    VclColor GetDefaultCellColor() const { return m_defaultCellColor; }
    void SetDefaultCellColor(VclColor c) { m_defaultCellColor = c; }
    VclColor GetDefaultCellTextColor() const { return m_defaultCellTextColor; }
    void SetDefaultCellTextColor(VclColor c) { m_defaultCellTextColor = c; }
    bool GetBitDepthEnable() const { return m_bitDepthEnable; }
    void SetBitDepthEnable(bool on);

    // Grid shape and texts, in column-then-row order like the original.
    int ColCount() const { return columnCount(); }
    void SetColCount(int n);
    int RowCount() const { return rowCount(); }
    void SetRowCount(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    // Typing into cells (off by default).
    bool GetEditing() const { return m_editing; }
    void SetEditing(bool on);
    // The cell at a point of the viewport; -1, -1 outside every cell.
    void MouseToCell(const QPoint& pos, int* col, int* row) const;

    // Cell under the mouse at the last right-button press (-1 outside any cell).
    int ClickedCol = -1;
    int ClickedRow = -1;

signals:
    void OnMouseDown(TColoredGrid* Sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnKeyDown(TColoredGrid* Sender, int key, Qt::KeyboardModifiers shift);
    // Every keystroke in a cell editor, with the editor's text.
    void OnSetEditText(TColoredGrid* Sender, int col, int row, const QString& value);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class ColoredGridDelegate;
    static bool inTable(int col, int row) { return col >= 0 && col < kMaxCells && row >= 0 && row < kMaxCells; }
    QTableWidgetItem* itemAtCell(int col, int row);
    void refreshFlags();

    std::array<std::array<VclColor, kMaxCells>, kMaxCells> m_colors;
    std::array<std::array<int, kMaxCells>, kMaxCells> m_subformats;
    bool m_bitDepthEnable = false;
    VclColor m_defaultCellColor = clBtnFace;
    VclColor m_defaultCellTextColor = clWindowText;
    int m_fixedCols = 1, m_fixedRows = 1;
    bool m_editing = false;
    int m_tag = 0;
};
