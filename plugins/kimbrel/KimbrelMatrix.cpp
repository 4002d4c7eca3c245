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
    if (Terminated())
        return;
    PanelKit::Moved(k);
    const int r = DemoMode ? 0
                           : Device->SetCrosspoint(i, o, static_cast<int32_t>(std::trunc(k->GetKnobPosition())),
                                                   CalculateMatrixValue(i, o));
    Sent(k, r);
    if (r == 0)
        edMixerValue->setText(general(k->GetKnobPosition()));
}

void TKimbrelCtlFormBase::edMixerValueExit() {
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
    PanelKit::Moved(k);
    const int r = DemoMode ? 0 : Device->SetCrosspoint(i, o, v, CalculateMatrixValue(i, o));
    if (r != 0)
        k->SetKnobPosition(old);   // the unit did not take it
    // A refusal shows the unit's value where it is known.
    Sent(k, r);
    edMixerValue->setText(general(k->GetKnobPosition()));
}

void TKimbrelCtlFormBase::MatrixInputButtonClick(TControlButton* button, int input) {
    if (Terminated())
        return;
    PanelKit::Moved(button);
    if (DemoMode) {
        SetPanel2(QString());
        return;
    }
    auto sendRow = [this](int i) { return Device->SetMatrixInputButtons(i, inputButtonWord(i), rowSends(i).data()); };
    if (button != cbtnMatrixInSolo[input]) {
        Sent(button, sendRow(input));
        return;
    }
    // A solo changes every row; one failed row is a failed click.
    int worst = 0;
    for (int i = 0; i < kMatrixInputs; ++i) {
        const int r = sendRow(i);
        if (r != 0 && (worst == 0 || Unanswered(r)))
            worst = r;
    }
    Sent(button, worst);
}

void TKimbrelCtlFormBase::MatrixInputFaderChange(int i) {
    if (Terminated())
        return;
    PanelKit::Moved(fdrMatrixIn[i]);
    const int r = DemoMode ? 0
                           : Device->SetMatrixInputFader(
                                 i, static_cast<int32_t>(std::trunc(fdrMatrixIn[i]->GetFaderPosition())),
                                 rowSends(i).data());
    Sent(fdrMatrixIn[i], r);
}

void TKimbrelCtlFormBase::MatrixOutputButtonClick(TControlButton* button, int o) {
    if (Terminated())
        return;
    PanelKit::Moved(button);
    Sent(button, DemoMode ? 0 : Device->SetMatrixOutputButtons(o, outputButtonWord(o), columnSends(o).data()));
}

void TKimbrelCtlFormBase::MatrixOutputFaderChange(int o) {
    if (Terminated())
        return;
    PanelKit::Moved(fdrMatrixOut[o]);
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
