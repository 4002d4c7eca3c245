/*
 * Two small widgets for the panels. TRadioGroup lays radio buttons out column by column inside a
 * captioned box and emits Click(this) when a button is clicked. TStatusPanel paints its text on
 * the button colour, or inside a black-edged red box when IsRed() is true.
 */
#include "PanelWidgets.h"

#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 0, 2);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Items fill a column before the next: 5 items in 2 columns give 3 rows, items 0–2 in column 0
    // and 3–4 in column 1.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
    }
    // idClicked fires on user clicks and on click(), not on setChecked, so ClickItem emits Click
    // and SetItemIndex does not.
    connect(group_, &QButtonGroup::idClicked, this, [this](int) { emit Click(this); });
}

// An index with no button, such as −1, clears every button.
void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons())
        b->setChecked(false);
    group_->setExclusive(true);
}

void TRadioGroup::ClickItem(int index) {
    if (QAbstractButton* b = group_->button(index))
        b->click();
}

TStatusPanel::TStatusPanel(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(50);
    setMinimumHeight(18);
}

void TStatusPanel::SetText(const QString& t) {
    // Setting the same text again does not repaint.
    if (t == text_)
        return;
    text_ = t;
    update();
}

void TStatusPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (IsRed()) {
        p.setPen(Qt::black);
        p.setBrush(Qt::red);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        p.fillRect(rect(), palette().color(QPalette::Button));
    }
    if (!text_.isEmpty()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect().adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text_);
    }
}
