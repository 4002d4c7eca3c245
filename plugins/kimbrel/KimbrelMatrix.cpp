// The Kimbrel form's matrix mixer: the crosspoint words made of faders,
// knobs and buttons, the value box, and the page change the meters follow.
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "KimbrelDevice.h"
#include "KimbrelMeterThread.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "platform/dialogs/dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

#include <cmath>
#include <utility>

using namespace KimbrelCtlParts;

namespace {

// The knob behind the value box: the edit's Tag is input * 65536 + output,
// both counted from 1, or 0 while none has been selected.
std::pair<int, int> selectedCrosspoint(const QLineEdit* e) {
    const int tag = e->property("Tag").toInt();
    return {(tag >> 16) - 1, (tag & 255) - 1};
}

}  // namespace

double TKimbrelCtlFormBase::CalculateGain(double dB) { return static_cast<double>(std::pow(10.0L, 0.05L * dB)); }

int32_t TKimbrelCtlFormBase::CalculateMatrixValue(int i, int o) const {
    using ld = long double;
    // Every control as the unit holds it, unless the user has moved it: a
    // fader or knob shown at its end carries the unit's value, not the clamp.
    bool anySolo = false;
    for (auto* b : cbtnMatrixInSolo)
        anySolo = anySolo || isOn(b);
    const ld muteIn = isOn(cbtnMatrixInMute[i]) ? 0 : 1;
    const ld solo = isOn(cbtnMatrixInSolo[i]) || !anySolo ? 1 : 0;
    const ld invertIn = isOn(cbtnMatrixInInvert[i]) ? -1 : 1;
    const ld muteOut = isOn(cbtnMatrixOutMute[o]) ? 0 : 1;
    const ld invertOut = isOn(cbtnMatrixOutInvert[o]) ? -1 : 1;
    // Each step in extended precision, kept as a double in between: the unit's
    // words were made this way, so a file or a read-back compares equal.
    double t = static_cast<double>(muteIn * solo * invertIn * CalculateGain(val(fdrMatrixIn[i])));
    t = static_cast<double>(ld(CalculateGain(val(fdrMatrixOut[o]))) * t);
    t = static_cast<double>(muteOut * invertOut * t);
    t = static_cast<double>(ld(CalculateGain(val(ckMatrix[i][o]))) * t);
    const ld word = std::trunc(536870912.0L * t);
    if (!std::isfinite(static_cast<double>(word)))
        return 0;
    return static_cast<int32_t>(std::clamp<ld>(word, INT32_MIN, INT32_MAX));
}

std::array<int32_t, kMatrixOutputs> TKimbrelCtlFormBase::rowSends(int i) const {
    std::array<int32_t, kMatrixOutputs> sends;
    for (int o = 0; o < kMatrixOutputs; ++o)
        sends[o] = CalculateMatrixValue(i, o);
    return sends;
}

std::array<int32_t, kMatrixInputs> TKimbrelCtlFormBase::columnSends(int o) const {
    std::array<int32_t, kMatrixInputs> sends;
    for (int i = 0; i < kMatrixInputs; ++i)
        sends[i] = CalculateMatrixValue(i, o);
    return sends;
}

int32_t TKimbrelCtlFormBase::inputButtonWord(int i) const {
    return (isOn(cbtnMatrixInMute[i]) ? 1 : 0) + (isOn(cbtnMatrixInSolo[i]) ? 2 : 0) +
           (isOn(cbtnMatrixInInvert[i]) ? 4 : 0);
}

int32_t TKimbrelCtlFormBase::outputButtonWord(int o) const {
    return (isOn(cbtnMatrixOutMute[o]) ? 1 : 0) + (isOn(cbtnMatrixOutInvert[o]) ? 2 : 0);
}

void TKimbrelCtlFormBase::CrosspointSelected(TControlKnob* k) {
    const int tag = k->GetTag();
    const int i = tag / 65536, o = tag % 65536;
    // The sine's column is headed "Sine", not a ninth CobraNet input.
    const QString in = i < 4 ? QStringLiteral("In %1").arg(i + 1) : i < 12 ? QStringLiteral("CI %1").arg(i - 3)
                                                                         : QStringLiteral("Sine");
    const QString out = o < 4 ? QStringLiteral(" Out %1").arg(o + 1) : QStringLiteral(" CO %1").arg(o - 3);
    gbMixerValue->setTitle(in + out);
    edMixerValue->setProperty("Tag", (i + 1) * 65536 + (o + 1));
    edMixerValue->setText(general(k->GetKnobPosition()));
}

void TKimbrelCtlFormBase::CrosspintChange(TControlKnob* k, double value) {
    CrosspointSelected(k);   // a drag selects the knob as a press does
    edMixerValue->setText(num(static_cast<int>(std::trunc(value))));
}

void TKimbrelCtlFormBase::CrosspointUpdate(TControlKnob* k) {
    const int i = k->GetTag() / 65536, o = k->GetTag() % 65536;
    // A press and release without a drag only selects the crosspoint.
    if (Terminated() || !PanelKit::UserMovedBegin(k))
        return;
    const int r = DemoMode ? 0
                           : Device->SetCrosspoint(i, o, static_cast<int32_t>(std::trunc(k->GetKnobPosition())),
                                                   CalculateMatrixValue(i, o));
    Sent(k, r);
    // The box shows what the knob now holds: the value sent, or the unit's.
    showSelectedCrosspoint();
}

void TKimbrelCtlFormBase::showSelectedCrosspoint() {
    const auto [i, o] = selectedCrosspoint(edMixerValue);
    if (i >= 0 && i < kMatrixInputs && o >= 0 && o < kMatrixOutputs)
        edMixerValue->setText(general(ckMatrix[i][o]->GetKnobPosition()));
}

void TKimbrelCtlFormBase::edMixerValueExit() {
    // Only what the user typed is an entry: the box's own text (the knob's
    // value, or the focus moving on after an Enter) commits nothing.
    if (!edMixerValue->isModified())
        return;
    const auto [i, o] = selectedCrosspoint(edMixerValue);
    if (i < 0 || i >= kMatrixInputs || o < 0 || o >= kMatrixOutputs) {
        edMixerValue->clear();
        return;
    }
    TControlKnob* k = ckMatrix[i][o];
    bool ok = false;
    int v = edMixerValue->text().trimmed().toInt(&ok);
    if (!ok)
        v = -200;
    if (v < k->GetMin() || v > k->GetMax()) {
        WarningMsg(QStringLiteral("Control value must be an integer between ") + general(k->GetMin()) +
                   QStringLiteral("dB and ") + general(k->GetMax()) + QStringLiteral("dB"));
        edMixerValue->setText(general(k->GetKnobPosition()));
        return;
    }
    if (Terminated())
        return;
    const double old = std::trunc(k->GetKnobPosition());
    k->SetKnobPosition(v);
    // The box left as the knob shows it (an Enter, or the focus moving on
    // after one) sends nothing.
    if (!PanelKit::UserMovedBegin(k)) {
        edMixerValue->setText(general(k->GetKnobPosition()));
        return;
    }
    const int r = DemoMode ? 0 : Device->SetCrosspoint(i, o, v, CalculateMatrixValue(i, o));
    if (r != 0)
        k->SetKnobPosition(old);   // the unit did not take it
    // A refusal shows the unit's value where it is known.
    Sent(k, r);
    edMixerValue->setText(general(k->GetKnobPosition()));
}

bool TKimbrelCtlFormBase::eventFilter(QObject* watched, QEvent* e) {
    // Esc in the value box gives back the selected knob's value; the panel
    // stays open.
    if (watched == edMixerValue && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        const auto [i, o] = selectedCrosspoint(edMixerValue);
        const bool selected = i >= 0 && i < kMatrixInputs && o >= 0 && o < kMatrixOutputs;
        edMixerValue->setText(selected ? general(ckMatrix[i][o]->GetKnobPosition()) : QString());
        edMixerValue->selectAll();
        return true;
    }
    return TPanelBase::eventFilter(watched, e);
}

void TKimbrelCtlFormBase::MatrixInputButtonClick(TControlButton* button, int input) {
    if (Terminated() || !PanelKit::UserMovedBegin(button))
        return;
    if (DemoMode) {
        Sent(button, 0);
        return;
    }
    if (button != cbtnMatrixInSolo[input]) {
        Sent(button, Device->SetMatrixInputButtons(input, inputButtonWord(input), rowSends(input).data()));
        return;
    }
    // A solo changes every row: all words are made first (none is sent when
    // one would carry a value the unit has not given), then one request a
    // row, each counted by what the unit did with it; the first it did not
    // answer ends the click.
    std::array<std::array<int32_t, kMatrixOutputs>, kMatrixInputs> rows;
    std::array<int32_t, kMatrixInputs> words;
    for (int i = 0; i < kMatrixInputs; ++i) {
        rows[i] = rowSends(i);
        words[i] = inputButtonWord(i);
    }
    int refused = 0;
    bool taken = false, ownRowTaken = false;
    for (int i = 0; i < kMatrixInputs; ++i) {
        const int r = Device->SetMatrixInputButtons(i, words[i], rows[i].data());
        if (r == 0) {
            taken = true;
            ownRowTaken = ownRowTaken || i == input;
        } else if (Unanswered(r)) {
            // Rows before it taken, this one unknown, the rest not sent: the
            // matrix is read again as a whole.
            PanelKit::DropWrite();
            PanelKit::Moved(button);
            Sent(button, r);
            ReadBack().Unread(matrixSections(), true);
            holdMatrix();
            return;
        } else if (!refused) {
            refused = r;
        }
    }
    if (!refused || !taken) {
        Sent(button, refused);
        return;
    }
    // Some rows taken, some refused: the button is what its own row's
    // register now holds, and the unit's words are a mix of both states,
    // so the matrix is read again.
    Sent(button, ownRowTaken ? 0 : refused);
    SetStatus(refused);
    ReadBack().Unread(matrixSections(), true);
    holdMatrix();
}

void TKimbrelCtlFormBase::MatrixInputFaderChange(int i) {
    if (Terminated() || !PanelKit::UserMovedBegin(fdrMatrixIn[i]))
        return;
    const int r = DemoMode ? 0
                           : Device->SetMatrixInputFader(
                                 i, static_cast<int32_t>(std::trunc(fdrMatrixIn[i]->GetFaderPosition())),
                                 rowSends(i).data());
    Sent(fdrMatrixIn[i], r);
}

void TKimbrelCtlFormBase::MatrixOutputButtonClick(TControlButton* button, int o) {
    if (Terminated() || !PanelKit::UserMovedBegin(button))
        return;
    Sent(button, DemoMode ? 0 : Device->SetMatrixOutputButtons(o, outputButtonWord(o), columnSends(o).data()));
}

void TKimbrelCtlFormBase::MatrixOutputFaderChange(int o) {
    if (Terminated() || !PanelKit::UserMovedBegin(fdrMatrixOut[o]))
        return;
    const int r = DemoMode ? 0
                           : Device->SetMatrixOutputFader(
                                 o, static_cast<int32_t>(std::trunc(fdrMatrixOut[o]->GetFaderPosition())),
                                 columnSends(o).data());
    Sent(fdrMatrixOut[o], r);
}

void TKimbrelCtlFormBase::PageControl1Change() {
    const bool matrix = PageControl1->currentWidget() == MatrixSheet;
    Panel1->setVisible(!matrix);
    if (MeterThread)
        MeterThread->MatrixPage = matrix ? 1 : 0;
}
