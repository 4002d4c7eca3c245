/*
 * Builds the CobraNet bundle dialog, with a transmit page and a receive page. On first show it
 * reads the bundle numbers, submaps, transmit subformats and transmit setup from a TCNDevice.
 * Apply checks every field and only then writes all of them back, after which it reads the device
 * again. A TBundlePoller hands in receiver status tables, which colour the receive grid and fill
 * the format boxes. In demo mode there is no device, the counts are fixed at 4 transmitters and 8
 * receivers, and the read steps show zeros or fixed values.
 */
#include "Bundleform.h"


#include "Bundlepoller.h"
#include "ColoredGrid.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

using namespace bundles;

namespace {

// The window title is this caption followed by the device description and address, or by the demo
// text.
const char kCaption[] = "CobraNet Bundle Setup";
const char kMismatchOnShow[] =
    "One or more subformat parameters do not match the mode rate control.\n"
    "This may cause loss of audio.  Apply the current settings to correct this";
const char kMismatchOnClose[] =
    "One or more subformat parameters do not match the mode rate control.\n"
    "This may cause loss of audio.  Do you still wish to exit?";
const char kTxRange[] = "Value not in range (0 to 32)";
const char kRxRange[] = "Value not in range (33-64) or zero";
const char kBadSubmap[] = "Bundle submap number not valid";

// The grids use the same widths as the edit row above them, so a grid column lines up under each
// TX or RX box.
constexpr int kLabelColumnWidth = 96;
constexpr int kColumnWidth = 64;
constexpr int kSpacing = 6;
constexpr int kRowHeight = 22;

// Controls of a transmitter or receiver the device does not have.
void markAbsent(QWidget* w) {
    // The Base colour is set for the disabled state too, so a unit that does not exist looks like
    // the empty face of the window, not like an empty field.
    w->setEnabled(false);
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Button));
    w->setPalette(p);
}

// A 14-pixel boxed square filled with the colour; toQColor gets the palette so system colours such
// as clBtnFace can be resolved.
QLabel* swatch(VclColor color) {
    auto* l = new QLabel;
    l->setFixedSize(14, 14);
    l->setAutoFillBackground(true);
    l->setFrameShape(QFrame::Box);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, color.toQColor(p));
    l->setPalette(p);
    return l;
}

// One "colour box + text" entry of a legend; returns the whole entry.
QWidget* legendEntry(QHBoxLayout* row, VclColor color, const QString& text) {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 12, 0);
    h->addWidget(swatch(color));
    h->addWidget(new QLabel(text));
    row->addWidget(holder);
    return holder;
}

// Row 0 holds headings and column 0 holds channel labels, giving 9 rows and dataColumns + 1
// columns. Only units that exist get a data column. The fixed size is the sum of all widths and
// heights plus both frames. For 4 transmitters that is 99 + 4 × 70 = 379 pixels plus the frames,
// so the scroll bars can stay off.
void setupGrid(TColoredGrid* grid, int dataColumns, const QString& columnPrefix) {
    grid->SetColCount(dataColumns + 1);
    grid->SetRowCount(9);
    grid->setColumnWidth(0, kLabelColumnWidth + kSpacing / 2);
    for (int c = 1; c <= dataColumns; ++c) {
        grid->setColumnWidth(c, kColumnWidth + kSpacing);
        grid->SetCell(c, 0, columnPrefix + QString::number(c));
    }
    for (int r = 0; r < 9; ++r) grid->setRowHeight(r, kRowHeight);
    for (int r = 1; r <= 8; ++r) grid->SetCell(0, r, "CH " + QString::number(r));
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int w = 2 * grid->frameWidth(), h = 2 * grid->frameWidth();
    for (int c = 0; c < grid->columnCount(); ++c) w += grid->columnWidth(c);
    for (int r = 0; r < grid->rowCount(); ++r) h += grid->rowHeight(r);
    grid->setFixedSize(w, h);
    grid->SetEditing(true);
}

// The box starts with no selection, so a value the device does not send, or one with no item,
// leaves it blank.
QComboBox* dropDown(const QStringList& items, const QString& name, const QString& hint) {
    auto* c = new QComboBox;
    c->addItems(items);
    c->setObjectName(name);
    c->setToolTip(hint);
    c->setFixedWidth(kColumnWidth);
    c->setCurrentIndex(-1);
    return c;
}

// By default the field holds up to five characters, enough for the largest bundle number, 65535.
QLineEdit* edit(const QString& name, const QString& hint, int maxLength = 5) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setToolTip(hint);
    e->setMaxLength(maxLength);
    e->setFixedWidth(kColumnWidth);
    return e;
}

}  // namespace

// The values are gathered by collectApplyValues before any write. They hold only units that exist,
// so bundles has rxCount_ + txCount_ entries. A transmit submap lives at 8 * (t-1) + (c-1):
// transmitter 2, channel 3 is index 10.
struct TBundleForm::ApplyValues {
    std::vector<int32_t> bundles;                  // receivers, then transmitters
    std::array<int32_t, 64> txSubmaps{};           // 8 * (t-1) + (c-1)
    std::array<std::array<int32_t, 8>, 8> rxSubmaps{};
    std::array<int32_t, 64> subformats{};
    std::vector<int32_t> setup;                    // rate, subcounts, unicast modes, maxima
};

// The counts are clamped to 0..8 because every control array has eight slots. They must be set
// before FormCreate, which sizes the grids from them. The poller is made after FormCreate because
// its callback writes to the receive controls.
TBundleForm::TBundleForm(QWidget* owner, bool demo, TCNDevice* record)
    : QDialog(owner), demo_(demo), record_(demo ? nullptr : record) {
    if (demo_) {
        txCount_ = 4;
        rxCount_ = 8;
    } else if (record_) {
        txCount_ = std::clamp<int>(record_->GetTransmitterCount(), 0, 8);
        rxCount_ = std::clamp<int>(record_->GetReceiverCount(), 0, 8);
    }
    FormCreate();
    if (!demo_ && record_) {
        poller_ = std::make_unique<TBundlePoller>(
            this, [this](const ReceiverStatusTable& table) { UpdateReceiverStatus(table); }, true, rxCount_,
            record_->GetIPAddress());
        try {
            poller_->Resume();
        } catch (const std::system_error& e) {
            // The bundles can still be set; only their receivers' status is
            // not followed.
            poller_.reset();
            Dialogs::ShowWarning(QStringLiteral("The receivers' status cannot be shown: the system refused a thread (%1).")
                                     .arg(QString::fromLocal8Bit(e.what())),
                                 this);
        }
    }
}

TBundleForm::~TBundleForm() {
    // The poller hands over to this window: it ends before the window does.
    poller_.reset();
}

// Builds all the widgets. It then marks the controls of units the device does not have, using
// txCount_ and rxCount_.
void TBundleForm::FormCreate() {
    setObjectName("BundleForm");
    designCaption_ = QString::fromLatin1(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    AppServices::SetWindowShowHints(this, true);

    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    pages_ = new QTabWidget;
    pages_->setObjectName("pages");
    txPage_ = new QWidget;
    txPage_->setObjectName("TransmitSetup");
    rxPage_ = new QWidget;
    rxPage_->setObjectName("ReceiverSetup");
    buildTransmitPage(txPage_);
    buildReceivePage(rxPage_);
    pages_->addTab(txPage_, "Transmit Setup");
    pages_->addTab(rxPage_, "Receiver Setup");
    outer->addWidget(pages_);

    auto* bottom = new QHBoxLayout;
    auto* rateLabel = new QLabel("Rate Control");
    cmb_ModeRateControl = new QComboBox;
    cmb_ModeRateControl->setObjectName("cmb_ModeRateControl");
    cmb_ModeRateControl->setToolTip("Latency of transmission and rate of audio conversion");
    for (const auto& m : kModeRates) cmb_ModeRateControl->addItem(QString::fromLatin1(m.text));
    cmb_ModeRateControl->setPlaceholderText("Unknown");
    cmb_ModeRateControl->setCurrentIndex(-1);
    cmb_ModeRateControl->setMinimumWidth(150);
    rateLabel->setBuddy(cmb_ModeRateControl);
    btn_BundleApply = new QPushButton("Apply");
    btn_BundleApply->setObjectName("btn_BundleApply");
    btn_BundleApply->setToolTip("Apply bundle settings to device");
    btn_BundleApply->setAutoDefault(false);
    btn_BundleRefresh = new QPushButton("Reset");
    btn_BundleRefresh->setObjectName("btn_BundleRefresh");
    btn_BundleRefresh->setToolTip("Reset on-screen paramters to device's values");
    btn_BundleRefresh->setAutoDefault(false);
    bottom->addWidget(rateLabel);
    bottom->addWidget(cmb_ModeRateControl);
    bottom->addStretch(1);
    bottom->addWidget(btn_BundleApply);
    bottom->addWidget(btn_BundleRefresh);
    outer->addLayout(bottom);

    statusBar_ = new QStatusBar;
    statusBar_->setObjectName("StatusBar");
    statusBar_->setSizeGripEnabled(false);
    // Width 0 makes panel 2, the description, the one that stretches; the other panels keep a
    // minimum width.
    const int widths[4] = {20, 110, 0, 140};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel;
        panels_[i]->setObjectName("StatusPanel" + QString::number(i));
        panels_[i]->setTextFormat(Qt::PlainText);  // texts from the device stay text
        if (widths[i]) panels_[i]->setMinimumWidth(widths[i]);
        statusBar_->addWidget(panels_[i], widths[i] ? 0 : 1);
    }
    outer->addWidget(statusBar_);

    connect(btn_BundleApply, &QPushButton::clicked, this, [this] { btn_BundleApplyClick(); });
    connect(btn_BundleRefresh, &QPushButton::clicked, this, [this] { btn_BundleRefreshClick(); });

    // Demo mode cannot write or read, so Apply and Reset are off from the start.
    if (demo_) {
        setWindowTitle(designCaption_ + " - Demo Mode : 0.0.0.0");
        btn_BundleApply->setEnabled(false);
        btn_BundleRefresh->setEnabled(false);
        panels_[1]->setText("0.0.0.0");
        panels_[2]->setText("Demo Mode");
    } else {
        const QString description = record_ ? QString::fromStdString(record_->GetDescription()) : QString();
        const QString ip = record_ ? QString::fromStdString(record_->GetIPAddress()) : QString();
        setWindowTitle(designCaption_ + " - " + description + " : " + ip);
        panels_[1]->setText(ip);
        panels_[2]->setText(description);
        panels_[3]->setText(record_ ? QString::fromStdString(record_->GetLocation()) : QString());
        // On a unit with a user DSP, the user does not choose the rate, so the rate box is never
        // enabled.
        if (record_ && record_->HasUserDSP()) cmb_ModeRateControl->setEnabled(false);
    }

    for (int i = 0; i < 8; ++i) {
        if (i >= txCount_)
            for (QWidget* w : {static_cast<QWidget*>(edTx_[i]), static_cast<QWidget*>(cmbSubcount_[i]),
                               static_cast<QWidget*>(cmbUnicastMode_[i]), static_cast<QWidget*>(cmbMaxUnicast_[i])})
                markAbsent(w);
        if (i >= rxCount_)
            for (QWidget* w : {edRx_[i], edBitDepth_[i], edRate_[i], edLatency_[i]}) markAbsent(w);
        // The receive format boxes stay empty until a status table names a format.
        edBitDepth_[i]->clear();
        edRate_[i]->clear();
        edLatency_[i]->clear();
    }
}

void TBundleForm::buildTransmitPage(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(kSpacing);
    g->setColumnMinimumWidth(0, kLabelColumnWidth);
    const QStringList rows = {"Bundle", "Subcount", "Unicast Mode", "Max Unicast"};
    for (int r = 0; r < rows.size(); ++r) g->addWidget(new QLabel(rows[r]), r + 1, 0);
    // The unicast items must keep this order, because index 5 ("U") is kUnicastOnlyIndex and
    // indexes 0 to 4 match the device values 0 to 4.
    QStringList subcounts, unicast = {"M", "M-U 1", "M-U 2", "M-U 3", "M-U 4", "U"}, maxima;
    for (int i = 1; i <= 8; ++i) subcounts << QString::number(i);
    for (int i = 0; i <= 4; ++i) maxima << QString::number(i);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i + 1);
        auto* head = new QLabel("TX " + n);
        head->setAlignment(Qt::AlignCenter);
        g->addWidget(head, 0, i + 1);
        edTx_[i] = edit("ed_Tx" + n, "Transmitter bundle number");
        cmbSubcount_[i] = dropDown(subcounts, "cmb_Subcount" + n, "Number of channels transmitted in bundle");
        cmbUnicastMode_[i] = dropDown(unicast, "cmb_UnicastMode" + n, "Mode of audio packet distribution");
        cmbMaxUnicast_[i] =
            dropDown(maxima, "cmb_MaxUnicast" + n, "Maximum receivers transmitted to in unicast mode");
        g->addWidget(edTx_[i], 1, i + 1);
        g->addWidget(cmbSubcount_[i], 2, i + 1);
        g->addWidget(cmbUnicastMode_[i], 3, i + 1);
        g->addWidget(cmbMaxUnicast_[i], 4, i + 1);
        // Only what the user picks: a refresh selecting an item is no change.
        connect(cmbUnicastMode_[i], &QComboBox::activated, this, [this, i] { cmb_UnicastModeChange(i); });
    }
    v->addLayout(g);

    txGrid = new TColoredGrid;
    txGrid->setObjectName("txGrid");
    txGrid->setToolTip("Submap channel number (0-32)");
    setupGrid(txGrid, txCount_, "TX ");
    txGrid->SetBitDepthEnable(true);
    v->addWidget(txGrid, 0, Qt::AlignLeft);

    // The right-click menu sets the bit depth of one transmit channel. Its checks are set again
    // each time, just before it opens.
    PopupMenuBitDepth = new QMenu(this);
    PopupMenuBitDepth->setObjectName("PopupMenuBitDepth");
    menuDepth16 = PopupMenuBitDepth->addAction("16");
    menuDepth20 = PopupMenuBitDepth->addAction("20");
    menuDepth24 = PopupMenuBitDepth->addAction("24");
    menuDepth16->setObjectName("menuDepth16");
    menuDepth20->setObjectName("menuDepth20");
    menuDepth24->setObjectName("menuDepth24");
    for (QAction* a : {menuDepth16, menuDepth20, menuDepth24}) a->setCheckable(true);
    connect(menuDepth16, &QAction::triggered, this, [this] { menuDepth16Click(); });
    connect(menuDepth20, &QAction::triggered, this, [this] { menuDepth20Click(); });
    connect(menuDepth24, &QAction::triggered, this, [this] { menuDepth24Click(); });
    connect(PopupMenuBitDepth, &QMenu::aboutToShow, this, [this] { PopupMenuBitDepthPopup(); });
    txGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid reports the position in its viewport, so it is mapped from the viewport to screen
    // coordinates.
    connect(txGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenuBitDepth->popup(txGrid->viewport()->mapToGlobal(pos)); });

    connect(txGrid, &TColoredGrid::OnSetEditText, this, &TBundleForm::txGridSetEditText);
    connect(txGrid, &TColoredGrid::OnKeyDown, this, &TBundleForm::txGridKeyDown);
    // Enter inside a cell editor ends the edit there and never reaches the
    // grid; the delegate tells it by the hint it closes the editor with.
    connect(txGrid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::SubmitModelCache) checkEnteredCell(true);
            }, Qt::QueuedConnection);

    auto* legend = new QHBoxLayout;
    legendEntry(legend, clWhite, "Okay");
    legendEntry(legend, clBtnFace, "Unsent");
    // The "Sent" entry is built but hidden; nothing on this page colours cells lime.
    legendEntry(legend, clLime, "Sent")->setVisible(false);
    legend->addStretch(1);
    v->addLayout(legend);
}

void TBundleForm::buildReceivePage(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(kSpacing);
    g->setColumnMinimumWidth(0, kLabelColumnWidth);
    const QStringList rows = {"Bundle", "Bit Depth", "Rate", "Latency"};
    for (int r = 0; r < rows.size(); ++r) g->addWidget(new QLabel(rows[r]), r + 1, 0);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i + 1);
        auto* head = new QLabel("RX " + n);
        head->setAlignment(Qt::AlignCenter);
        g->addWidget(head, 0, i + 1);
        edRx_[i] = edit("ed_Rx" + n, "Receiver bundle number");
        // These boxes only show text from status tables, so they are disabled and get a long limit
        // instead of five.
        edBitDepth_[i] = edit("ed_BitDepth" + n, QString(), 32767);
        edRate_[i] = edit("ed_Rate" + n, QString(), 32767);
        edLatency_[i] = edit("ed_Latency" + n, QString(), 32767);
        for (QLineEdit* e : {edBitDepth_[i], edRate_[i], edLatency_[i]}) e->setEnabled(false);
        g->addWidget(edRx_[i], 1, i + 1);
        g->addWidget(edBitDepth_[i], 2, i + 1);
        g->addWidget(edRate_[i], 3, i + 1);
        g->addWidget(edLatency_[i], 4, i + 1);
    }
    v->addLayout(g);

    rxGrid = new TColoredGrid;
    rxGrid->setObjectName("rxGrid");
    rxGrid->setToolTip("Submap channel number (33-64 or 0)");
    setupGrid(rxGrid, rxCount_, "RX ");
    v->addWidget(rxGrid, 0, Qt::AlignLeft);
    connect(rxGrid, &TColoredGrid::OnSetEditText, this, &TBundleForm::rxGridSetEditText);
    connect(rxGrid, &TColoredGrid::OnKeyDown, this, &TBundleForm::rxGridKeyDown);
    connect(rxGrid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::SubmitModelCache) checkEnteredCell(false);
            }, Qt::QueuedConnection);

    auto* legend = new QHBoxLayout;
    legendEntry(legend, clLime, "Received - Used");
    legendEntry(legend, clYellow, "Received - Unused");
    legendEntry(legend, clBtnFace, "Not Used");
    legendEntry(legend, clRed, "Received - Wrong format");
    legend->addStretch(1);
    v->addLayout(legend);
}

// --- showing and closing --------------------------------------------------------

void TBundleForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only the first show reads the device; showing the window again after hiding it keeps what is
    // on screen.
    if (shown_) return;
    shown_ = true;
    // After the window is up: the reads may ask questions, and a failed read
    // closes the dialog, which cannot happen inside its own show.
    QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
}

// Runs once, queued from the first show.
void TBundleForm::FormShow() {
    if (!RefreshFromDevice()) {
        // Nothing was read to keep: close without the mismatch question.
        closingAfterFailedRead_ = true;
        // Closes with Accepted even though the read failed. The flag makes done() skip the
        // mismatch question, since nothing valid is shown.
        done(QDialog::Accepted);
        return;
    }
    if (SubformatsMismatch()) Dialogs::ShowWarning(QString::fromLatin1(kMismatchOnShow), this);
}

void TBundleForm::done(int result) {
    // Every close goes through done(), whether by Accept, Reject or the close button. Answering No
    // returns without closing and keeps the dialog open.
    if (!closingAfterFailedRead_ && SubformatsMismatch() &&
        Dialogs::Ask(QString::fromLatin1(kMismatchOnClose), Dialogs::Kind::Warning, Dialogs::Yes | Dialogs::No,
                     this) != Dialogs::Yes)
        return;
    QDialog::done(result);
}

// --- reading the device -----------------------------------------------------------

bool TBundleForm::readWithRetry(const std::function<int()>& read, const QString& question) {
    // Repeats the read until it returns 0. Only the user's No ends the loop, with false.
    for (;;) {
        if (read() == 0) return true;
        if (Dialogs::Ask(question, Dialogs::Kind::Error, Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes)
            return false;
    }
}

bool TBundleForm::ReadBundles() {
    // In demo mode nothing is read, so every bundle number shows 0.
    std::array<int32_t, 16> values{};
    if (!demo_ && !readWithRetry([&] { return record_->GetBundles(values, 3); },
                                 "Unable to retrieve bundle details. Try again?"))
        return false;
    for (int i = 0; i < 8; ++i) {
        // values[0..7] are the receivers and values[8..15] the transmitters. A unit the device
        // does not have shows 0.
        edRx_[i]->setText(QString::number(i < rxCount_ ? values[i] : 0));
        edTx_[i]->setText(QString::number(i < txCount_ ? values[8 + i] : 0));
    }
    return true;
}

bool TBundleForm::ReadSubmaps(bool transmitters) {
    TColoredGrid* grid = transmitters ? txGrid : rxGrid;
    const int columns = transmitters ? txCount_ : rxCount_;
    const QString question = transmitters ? "Unable to retrieve transmit submap details. Try again?"
                                          : "Unable to retrieve submap details. Try again?";
    bool all = true;
    // One read per unit. If a unit's read is given up, its column keeps its old cells, the other
    // units are still read, and the result is false.
    for (int i = 0; i < columns; ++i) {
        std::array<int32_t, 8> values{};
        if (!demo_ && !readWithRetry([&] { return record_->GetSubmap(values, i, transmitters ? 2 : 1); }, question)) {
            all = false;
            continue;
        }
        // The grid column is the unit and the grid row is the channel, both shifted by one past
        // the headings.
        for (int c = 0; c < 8; ++c) grid->SetCell(i + 1, c + 1, QString::number(values[c]));
    }
    return all;
}

bool TBundleForm::ReadSubformats() {
    std::array<int32_t, 64> values;
    // In demo mode this fill value is what the grid shows.
    values.fill(0x54000);
    if (!demo_ && !readWithRetry([&] { return record_->GetTxSubformats(values); },
                                 "Unable to retrieve subformat details. Try again?"))
        return false;
    for (int t = 0; t < txCount_; ++t)
        for (int c = 0; c < 8; ++c) txGrid->SetSubformat(t + 1, c + 1, values[8 * t + c]);
    return true;
}

bool TBundleForm::ReadTxSetup() {
    // Layout: [0] the mode rate, [1+t] subcounts, [9+t] unicast modes and [17+t] maximum unicast,
    // for t from 0 to 7.
    std::array<int32_t, 25> values{};
    if (demo_) {
        // The demo rate 0x600 is the "5.333 ms, 48 kHz" entry, and every demo transmitter sends
        // all 8 channels.
        values[0] = 0x600;
        for (int t = 0; t < txCount_; ++t) values[1 + t] = 8;
    } else if (!readWithRetry([&] { return record_->GetTxSetup(values); },
                              "Unable to retrieve Tx Setup details. Try again?")) {
        return false;
    }
    // Kept for two uses: Apply writes back the rate of a user-DSP unit, and RefreshFromDevice
    // colours by subcount.
    txSetup_ = values;
    for (int t = 0; t < txCount_; ++t) {
        const int subcount = values[1 + t], unicast = values[9 + t], maxUnicast = values[17 + t];
        // A value the box has no item for leaves it without a selection.
        cmbSubcount_[t]->setCurrentIndex(subcount >= 1 && subcount <= 8 ? subcount - 1 : -1);
        cmbUnicastMode_[t]->setCurrentIndex(UnicastIndexFromValue(unicast));
        cmbMaxUnicast_[t]->setCurrentIndex(maxUnicast >= 0 && maxUnicast <= 4 ? maxUnicast : -1);
    }
    cmb_ModeRateControl->setCurrentIndex(ModeRateIndex(values[0]));
    return true;
}

bool TBundleForm::RefreshFromDevice() {
    // Each read runs even after an earlier one fails, because ok stands on the right of &&. So one
    // refused read does not skip the others.
    bool ok;
    if (!demo_ && (!record_ || txCount_ + rxCount_ == 0)) {
        // Asking again would never help: there is nothing to ask for.
        Dialogs::ShowError("The number of transmitters and receivers of this device is not known yet.", this);
        ok = false;
    } else {
        ok = ReadBundles();
        ok = ReadSubmaps(true) && ok;
        ok = ReadSubmaps(false) && ok;
        ok = ReadSubformats() && ok;
        ok = ReadTxSetup() && ok;
    }
    setEditingEnabled(ok);
    if (ok) {
        for (int t = 0; t < txCount_; ++t) {
            const int subcount = txSetup_[1 + t];
            // Channels below the subcount are white and the rest are face-coloured. With a
            // subcount of 3, rows 1 to 3 are white and rows 4 to 8 are not.
            for (int c = 0; c < 8; ++c) txGrid->ColorCell(t + 1, c + 1, c < subcount ? clWhite : clBtnFace);
        }
    }
    return ok;
}

void TBundleForm::setEditingEnabled(bool on) {
    // A failed read locks both pages and the buttons, so values that are only partly read cannot
    // be applied.
    txPage_->setEnabled(on);
    rxPage_->setEnabled(on);
    cmb_ModeRateControl->setEnabled(on && !(record_ && record_->HasUserDSP()));
    btn_BundleApply->setEnabled(on && !demo_);
    btn_BundleRefresh->setEnabled(on && !demo_);
}

// Gives 0 when no rate is selected.
int32_t TBundleForm::selectedSubformat() const { return ModeRateSubformat(cmb_ModeRateControl->currentIndex()); }

// Only the depth bits of each cell are dropped before the comparison. Example: with "5.333 ms, 48
// kHz" selected, S is 0x44000. A 24-bit cell 0x64000 gives 0x64000 & 0xFCFFFF = 0x44000, so it
// matches. With no rate selected, S is 0, so any nonzero cell counts as a mismatch.
bool TBundleForm::SubformatsMismatch() const {
    const int32_t s = selectedSubformat();
    for (int t = 0; t < txCount_; ++t)
        for (int c = 0; c < 8; ++c)
            if ((txGrid->GetSubformat(t + 1, c + 1) & kAllButDepth) != s) return true;
    return false;
}

void TBundleForm::btn_BundleRefreshClick() {
    // A failed read locks editing, but Reset stays: it is how to try again.
    if (!RefreshFromDevice()) btn_BundleRefresh->setEnabled(!demo_);
}

// --- applying ------------------------------------------------------------------

bool TBundleForm::collectApplyValues(ApplyValues& out) {
    // Shows the error and returns false, so each check can end with return refuse(...).
    auto refuse = [this](const QString& text) {
        Dialogs::ShowError(text, this);
        return false;
    };
    // Each field is refused with its own message: blank, not a number, or outside 0 to 65535. The
    // first refusal stops the whole apply.
    auto bundle = [&](QLineEdit* e, const char* blank, const char* range, int32_t& value) {
        const QString text = e->text().trimmed();
        if (text.isEmpty()) return refuse(QString("Bundle Exception: ") + blank);
        const auto v = ParseNumber(text);
        if (!v) return refuse("Bundle Exception: Invalid Number");
        if (*v < 0 || *v > 65535) return refuse(QString("Bundle Exception: ") + range);
        value = *v;
        return true;
    };

    out.bundles.clear();
    for (int r = 0; r < rxCount_; ++r) {
        int32_t v = 0;
        if (!bundle(edRx_[r], "Blank bundle edit", "Bundle edit range error", v)) return false;
        out.bundles.push_back(v);
    }
    for (int t = 0; t < txCount_; ++t) {
        int32_t v = 0;
        if (!bundle(edTx_[t], "Blank bundle number", "Out of range", v)) return false;
        // A bundle number of 0 is still allowed for a unicast-only transmitter. Only 1 to 255 are
        // refused.
        if (v >= 1 && v <= 255 && cmbUnicastMode_[t]->currentIndex() == kUnicastOnlyIndex)
            return refuse("Bundle Exception: Unicast bundles must use a bundle number of 256 or above");
        out.bundles.push_back(v);
    }
    // Every cell is checked before anything is sent, so a refused cell
    // leaves the device as it was.
    for (int t = 0; t < txCount_; ++t)
        for (int c = 0; c < 8; ++c) {
            const auto v = ParseNumber(txGrid->Cell(t + 1, c + 1));
            if (!v || !TxSubmapValid(*v)) return refuse(kBadSubmap);
            out.txSubmaps[8 * t + c] = *v;
        }
    for (int r = 0; r < rxCount_; ++r)
        for (int c = 0; c < 8; ++c) {
            const auto v = ParseNumber(rxGrid->Cell(r + 1, c + 1));
            if (!v || !RxSubmapValid(*v)) return refuse(kBadSubmap);
            out.rxSubmaps[r][c] = *v;
        }
    // Without a mode rate there is no subformat to write, unless the rate is
    // not the user's to choose (a user-DSP unit): then the unit's own rate
    // and subformats stay as they were read.
    const int rate = cmb_ModeRateControl->currentIndex();
    // keepRate holds only when no rate is chosen on a unit with a user DSP. Then the rate read
    // from the device and each cell's full subformat are written back unchanged.
    const bool keepRate = rate < 0 && record_ && record_->HasUserDSP();
    if (rate < 0 && !keepRate) return refuse("Select a mode rate before applying");
    for (int t = 0; t < txCount_; ++t)
        if (cmbSubcount_[t]->currentIndex() < 0 || cmbUnicastMode_[t]->currentIndex() < 0 ||
            cmbMaxUnicast_[t]->currentIndex() < 0)
            return refuse("Select the subcount, unicast mode and maximum unicast of every transmitter before applying");

    for (int t = 0; t < txCount_; ++t)
        for (int c = 0; c < 8; ++c) {
            const int32_t cell = txGrid->GetSubformat(t + 1, c + 1);
            // Each cell keeps its own depth and takes everything else from the rate. Example: a
            // 24-bit cell (0x20000) at "5.333 ms, 96 kHz" becomes 0x20000 | 0x148000 = 0x168000.
            out.subformats[8 * t + c] = keepRate ? cell : (cell & kDepthBits) | kModeRates[rate].subformat;
        }
    // The setup holds the rate first, then the subcounts of each transmitter that exists, then
    // their unicast values, then their maxima.
    out.setup.assign(1, keepRate ? txSetup_[0] : kModeRates[rate].modeRate);
    for (int t = 0; t < txCount_; ++t) out.setup.push_back(cmbSubcount_[t]->currentIndex() + 1);
    for (int t = 0; t < txCount_; ++t) out.setup.push_back(UnicastValueFromIndex(cmbUnicastMode_[t]->currentIndex()));
    for (int t = 0; t < txCount_; ++t) out.setup.push_back(cmbMaxUnicast_[t]->currentIndex());
    return true;
}

void TBundleForm::btn_BundleApplyClick() {
    if (demo_ || !record_) return;
    ApplyValues values;
    if (!collectApplyValues(values)) return;
    // Every write is tried even if an earlier one fails. A retry sends all five groups again, not
    // only the ones that failed.
    for (;;) {
        bool incomplete = false;
        if (record_->SetBundles(values.bundles, 3) != 0) incomplete = true;
        if (record_->SetTxSubmaps(values.txSubmaps) != 0) incomplete = true;
        for (int r = 0; r < rxCount_; ++r)
            if (record_->SetSubmap(values.rxSubmaps[r], r, 1) != 0) incomplete = true;
        if (record_->SetTxSubformats(values.subformats) != 0) incomplete = true;
        if (record_->SetTxSetup(values.setup) != 0) incomplete = true;
        if (!incomplete) break;
        if (Dialogs::Ask("Unable to update all the values!  Do you wish to retry?", Dialogs::Kind::Warning,
                         Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes)
            break;
    }
    // Reads back what the device now holds, whether or not every write succeeded, so the screen
    // shows the device's own state.
    RefreshFromDevice();
}

// --- editing the tables ----------------------------------------------------------

void TBundleForm::cmb_UnicastModeChange(int transmitter) {
    // Only the user's picks reach this, through activated. A mode set by ReadTxSetup does not
    // change whether the maximum box is enabled.
    if (transmitter < 0 || transmitter >= 8) return;
    const int mode = cmbUnicastMode_[transmitter]->currentIndex();
    // A maximum number of unicast receivers only applies to "M-U 1" to "M-U 4" (indexes 1 to 4).
    // "M", "U" and no selection disable the box.
    cmbMaxUnicast_[transmitter]->setEnabled(mode >= 1 && mode <= 4);
}

void TBundleForm::putDeviceValueBack(bool transmitter, int col, int row) {
    QString text = "0";
    if (!demo_) {
        int32_t v = 0;
        text = record_ && record_->GetSubmapEntry(transmitter, col - 1, row - 1, v) == 0 ? QString::number(v)
                                                                                         : QString("???");
    }
    TColoredGrid* grid = transmitter ? txGrid : rxGrid;
    grid->SetCell(col, row, text);
    // An open editor would otherwise write the refused text back when it closes.
    if (auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, col))))
        editor->setText(text);
}

void TBundleForm::txGridSetEditText(TColoredGrid*, int col, int row, const QString& value) {
    // Cells outside the grid of units that exist are ignored, and so are the headings.
    if (col < 1 || col > txCount_ || row < 1 || row > 8) return;
    // Called with the text as it is typed. Only text that can never become a valid value is
    // refused, and the cell is then reset to the device's value.
    if (TxTypingAccepted(value)) return;
    Dialogs::ShowError(kTxRange, this);
    putDeviceValueBack(true, col, row);
}

void TBundleForm::rxGridSetEditText(TColoredGrid*, int col, int row, const QString& value) {
    if (col < 1 || col > rxCount_ || row < 1 || row > 8) return;
    if (RxTypingAccepted(value)) return;
    Dialogs::ShowError(kRxRange, this);
    putDeviceValueBack(false, col, row);
}

void TBundleForm::checkEnteredCell(bool transmitter) {
    TColoredGrid* grid = transmitter ? txGrid : rxGrid;
    const QModelIndex current = grid->currentIndex();
    const int col = current.isValid() ? current.column() : -1;
    const int row = current.isValid() ? current.row() : -1;
    if (col < 1 || col > (transmitter ? txCount_ : rxCount_) || row < 1 || row > 8) return;
    const auto v = ParseNumber(grid->Cell(col, row));
    // Text that is not a number gets an error but is left in the cell, unlike an out-of-range
    // number, which is put back to the device's value.
    if (!v) {
        Dialogs::ShowError("Invalid Entry", this);
        return;
    }
    if (transmitter ? TxSubmapValid(*v) : RxSubmapValid(*v)) return;
    Dialogs::ShowError(transmitter ? kTxRange : kRxRange, this);
    putDeviceValueBack(transmitter, col, row);
}

// An Enter that an open cell editor passed on is checked once the editor has
// handed in its text (see the delegate's closeEditor above), not here.
void TBundleForm::txGridKeyDown(TColoredGrid*, int key, Qt::KeyboardModifiers) {
    // With an editor open, Enter is handled by the delegate's closeEditor. Checking here as well
    // would check the cell twice.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !txGrid->indexWidget(txGrid->currentIndex()))
        checkEnteredCell(true);
}

void TBundleForm::rxGridKeyDown(TColoredGrid*, int key, Qt::KeyboardModifiers) {
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !rxGrid->indexWidget(rxGrid->currentIndex()))
        checkEnteredCell(false);
}

bool TBundleForm::clickedTxCell() const {
    // A press outside every cell, or on a heading, names no channel.
    return txGrid->ClickedCol >= 1 && txGrid->ClickedCol <= txCount_ && txGrid->ClickedRow >= 1 &&
           txGrid->ClickedRow <= 8;
}

void TBundleForm::PopupMenuBitDepthPopup() {
    // Everything is unchecked first, so a depth the helper does not report as 16, 20 or 24, or a
    // press outside the cells, shows no check.
    for (QAction* a : {menuDepth16, menuDepth20, menuDepth24}) a->setChecked(false);
    if (!clickedTxCell()) return;
    switch (TColoredGrid::DecipherBitDepth(txGrid->GetSubformat(txGrid->ClickedCol, txGrid->ClickedRow))) {
    case 16: menuDepth16->setChecked(true); break;
    case 20: menuDepth20->setChecked(true); break;
    case 24: menuDepth24->setChecked(true); break;
    default: break;
    }
}

void TBundleForm::setDepth(int32_t depthBits) {
    if (!clickedTxCell()) return;
    const int col = txGrid->ClickedCol, row = txGrid->ClickedRow;
    // Only bits 16-17 are replaced. Example: 0x144000 set to 24-bit becomes 0x144000 | 0x20000 =
    // 0x164000.
    txGrid->SetSubformat(col, row, (txGrid->GetSubformat(col, row) & kAllButDepth) | depthBits);
}

// The depth codes follow SubformatDepthText: 0 is 16-bit, 0x10000 is 20-bit and 0x20000 is 24-bit.
void TBundleForm::menuDepth16Click() { setDepth(0); }
void TBundleForm::menuDepth20Click() { setDepth(0x10000); }
void TBundleForm::menuDepth24Click() { setDepth(0x20000); }

// --- receive status ----------------------------------------------------------------

void TBundleForm::UpdateReceiverStatus(const ReceiverStatusTable& table) {
    ++statusUpdates_;
    // The latest table is kept. Colours are judged against the rate selected now, even before it
    // is applied.
    lastStatus_ = table;
    const int32_t s = selectedSubformat();
    for (int i = 0; i < rxCount_; ++i) {
        // The tooltip is cleared first, so a receiver that has gone silent does not keep naming
        // its old format.
        edRx_[i]->setToolTip(QString());
        bool any = false;
        for (int c = 0; c < 8; ++c) {
            const int32_t v = table[i][c];
            const auto color = ReceiveStatusColor(v, s);
            if (!color) {
                rxGrid->ResetCellColor(i + 1, c + 1);
                continue;
            }
            rxGrid->ColorCell(i + 1, c + 1, *color);
            if (!any) {
                // The first channel that carries anything names the format.
                any = true;
                edRx_[i]->setToolTip(SubformatText(v));
                edBitDepth_[i]->setText(SubformatDepthText(v));
                edRate_[i]->setText(SubformatRateText(v));
                edLatency_[i]->setText(SubformatLatencyText(v));
            }
        }
        // With no channel carrying anything, the format boxes are emptied instead of keeping the
        // last table's values.
        if (!any) {
            edBitDepth_[i]->clear();
            edRate_[i]->clear();
            edLatency_[i]->clear();
        }
    }
}
