/*
 * Runs a modal choice between "File" and eight presets, then a waiting form that polls the unit
 * until it is idle. Showing the dialog restarts the wait clock and the failed-read count and
 * starts a 250 ms timer, whose ticks do nothing until MakeLoadingWait or MakeSavingWait has shown
 * the "Please Wait" label. While waiting, a tick ends the dialog with kFile when the reader
 * reports status 0, or with kGaveUp after too many failed reads in a row or once the deadline has
 * passed. In the waiting form, reject, Escape and the close box are refused, so only the poll or a
 * visible Cancel ends it.
 */
#include "Solluxloadsave.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

TSolluxLoadSaveSel::TSolluxLoadSaveSel(QWidget* owner, bool demo, StatusReader status)
    : QDialog(owner), demo_(demo), status_(std::move(status)) {
    setObjectName(QStringLiteral("SolluxLoadSaveSel"));
    setWindowTitle(QStringLiteral("Sollux"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    auto* g = new QGridLayout(this);
    // Eight buttons, four to a row in rows 0 and 1; each button's "Tag" property holds its preset
    // number 1..8, which btn_PresetClick reads back.
    for (int n = 0; n < 8; ++n) {
        auto* b = new QPushButton(QStringLiteral("Preset %1").arg(n + 1));
        b->setObjectName(QStringLiteral("btn_Preset%1").arg(n + 1));
        b->setProperty("Tag", n + 1);
        // With auto-default off, the focused button does not become the default, so Enter does not
        // press it.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, &TSolluxLoadSaveSel::btn_PresetClick);
        btn_Preset[n] = b;
        g->addWidget(b, n / 4, n % 4);
    }
    btn_File = new QPushButton(QStringLiteral("File"));
    btn_File->setObjectName(QStringLiteral("btn_File"));
    btn_File->setAutoDefault(false);
    connect(btn_File, &QPushButton::clicked, this, [this] { done(kFile); });
    btn_Cancel = new QPushButton(QStringLiteral("Cancel"));
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setAutoDefault(false);
    // Cancel stays hidden until a loading wait shows it.
    btn_Cancel->setVisible(false);
    connect(btn_Cancel, &QPushButton::clicked, this, [this] { done(kCancel); });
    label_PleaseWait = new QLabel(QStringLiteral("Please Wait"));
    label_PleaseWait->setObjectName(QStringLiteral("label_PleaseWait"));
    label_PleaseWait->setAlignment(Qt::AlignCenter);
    // The label's hidden state is also the waiting flag that waiting() tests.
    label_PleaseWait->setVisible(false);
    g->addWidget(label_PleaseWait, 2, 0, 1, 4);
    g->addWidget(btn_File, 3, 0, 1, 2);
    g->addWidget(btn_Cancel, 3, 2, 1, 2);
    TimerPresetStatus = new QTimer(this);
    TimerPresetStatus->setObjectName(QStringLiteral("TimerPresetStatus"));
    TimerPresetStatus->setInterval(250);
    connect(TimerPresetStatus, &QTimer::timeout, this, &TSolluxLoadSaveSel::TimerPresetStatusTimer);
}

void TSolluxLoadSaveSel::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TSolluxLoadSaveSel::FormShow() {
    started_ = std::chrono::steady_clock::now();
    failedReads_ = 0;
    // The timer starts on every show, even for a plain choice; its ticks return at once until the
    // waiting form is shown.
    TimerPresetStatus->start();
    for (QPushButton* b : btn_Preset)
        b->setEnabled(!demo_);
}

void TSolluxLoadSaveSel::btn_PresetClick() {
    auto* b = qobject_cast<QPushButton*>(sender());
    if (!b)
        return;
    // The sender's Tag becomes the result: for example, "Preset 3" sets SelectedPreset to 3 and
    // ends with kPreset (5).
    SelectedPreset = b->property("Tag").toInt();
    done(kPreset);
}

// isHidden() is false as soon as the label has been set visible, even before the dialog itself is
// on screen, so a wait form made before exec() already counts as waiting.
bool TSolluxLoadSaveSel::waiting() const { return !label_PleaseWait->isHidden(); }

void TSolluxLoadSaveSel::makeWait(bool cancel) {
    // No system menu and no close box: only the unit (or Cancel) ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    for (QPushButton* b : btn_Preset)
        b->setVisible(false);
    btn_File->setVisible(false);
    label_PleaseWait->setVisible(true);
    btn_Cancel->setVisible(cancel);
    setMinimumWidth(220);
}

void TSolluxLoadSaveSel::MakeLoadingWait() { makeWait(true); }
void TSolluxLoadSaveSel::MakeSavingWait() { makeWait(false); }

void TSolluxLoadSaveSel::TimerPresetStatusTimer() {
    if (!waiting())
        return;
    // The timer stays stopped while the reader runs and restarts only when the wait goes on, so
    // the next read comes 250 ms after this one ends.
    TimerPresetStatus->stop();
    int32_t status = -1;
    // Without a reader each tick counts as a failed read; with the defaults the dialog gives up
    // after 8 ticks, about 2 s.
    const int r = status_ ? status_(&status) : 5;
    if (r == 0 && status == 0) {
        done(kFile);
        return;
    }
    // A unit that never finishes, or whose status cannot be read, must not
    // hold the panel for good.
    failedReads_ = r == 0 ? 0 : failedReads_ + 1;
    // The deadline runs from FormShow, not from when the waiting form was made.
    atDeadline_ = std::chrono::steady_clock::now() - started_ >= Deadline;
    if (failedReads_ >= MaxFailedReads || atDeadline_) {
        done(kGaveUp);
        return;
    }
    TimerPresetStatus->start();
}

void TSolluxLoadSaveSel::reject() {
    // While waiting only the unit or Cancel ends it.
    if (!waiting())
        done(kCancel);
}

void TSolluxLoadSaveSel::keyPressEvent(QKeyEvent* e) {
    // Outside the waiting form Escape goes to QDialog, which calls reject and so ends with
    // kCancel.
    if (e->key() == Qt::Key_Escape && waiting()) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TSolluxLoadSaveSel::closeEvent(QCloseEvent* e) {
    if (waiting()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
