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

#include <algorithm>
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
    // A word only follows them: a write carries what it writes itself (its
    // knob's level, a fader's or the buttons' register).
    bool anySolo = false;
    for (auto* b : cbtnMatrixInSolo)
        anySolo = followsOn(b) || anySolo;
    const ld muteIn = followsOn(cbtnMatrixInMute[i]) ? 0 : 1;
    const ld solo = followsOn(cbtnMatrixInSolo[i]) || !anySolo ? 1 : 0;
    const ld invertIn = followsOn(cbtnMatrixInInvert[i]) ? -1 : 1;
    const ld muteOut = followsOn(cbtnMatrixOutMute[o]) ? 0 : 1;
    const ld invertOut = followsOn(cbtnMatrixOutInvert[o]) ? -1 : 1;
    // Each step in extended precision, kept as a double in between: the unit's
    // words were made this way, so a file or a read-back compares equal.
    double t = static_cast<double>(muteIn * solo * invertIn * CalculateGain(follows(fdrMatrixIn[i])));
    t = static_cast<double>(ld(CalculateGain(follows(fdrMatrixOut[o]))) * t);
    t = static_cast<double>(muteOut * invertOut * t);
    t = static_cast<double>(ld(CalculateGain(follows(ckMatrix[i][o]))) * t);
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

std::optional<int> TKimbrelCtlFormBase::userWrite(QObject* control, const std::function<int()>& send) {
    if (Terminated())
        return std::nullopt;
    if (!DemoMode)
        return Write(control, send);
    // A demo panel: every control moves, nothing is sent, panel 2 is cleared.
    if (!PanelKit::UserMoved(control))
        return std::nullopt;
    ValueSet(control);
    SetPanel2(QString());
    return 0;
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
    if (!userWrite(k, [&] {
            return Device->SetCrosspoint(i, o, static_cast<int32_t>(std::trunc(val(k))), CalculateMatrixValue(i, o));
        }))
        return;
    // The box shows what the knob now holds: the value sent, or the unit's.
    showSelectedCrosspoint();
}

void TKimbrelCtlFormBase::showSelectedCrosspoint() {
    // What the user is typing stays until Enter, Esc or the focus moving on.
    if (edMixerValue->isModified())
        return;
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
    // A typed value is the user's entry; it moves the crosspoint when the
    // unit holds another level (one past the knob's end too). The level the
    // unit holds, typed again, sends nothing.
    const std::optional<double> unit = PanelKit::UnitValue(k);
    if (unit && !PanelKit::IsLost(k) && *unit == v) {
        edMixerValue->setText(general(k->GetKnobPosition()));
        return;
    }
    const auto send = [&] { return Device->SetCrosspoint(i, o, v, CalculateMatrixValue(i, o)); };
    std::optional<int> r;
    if (DemoMode) {
        ValueSet(k);
        SetPanel2(QString());
    } else {
        r = WriteFor(k, send);
    }
    // A write the unit did not take shows the level it had: the unit's where
    // it is known (a refusal shows it already), else the one before. So a
    // level a lost write left unknown takes no entry until it is read again:
    // the write carrying it is not sent, and panel 2 says what waits.
    if (r && *r != 0 && !PanelKit::ShowsUnit(k))
        k->SetKnobPosition(old);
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
    if (button == cbtnMatrixInSolo[input]) {
        soloClick(button, input);
        return;
    }
    userWrite(button,
              [&] { return Device->SetMatrixInputButtons(input, inputButtonWord(input), rowSends(input).data()); });
}

void TKimbrelCtlFormBase::soloClick(TControlButton* button, int input) {
    if (Terminated())
        return;
    if (DemoMode) {
        userWrite(button, [] { return 0; });
        return;
    }
    if (!PanelKit::UserMoved(button))
        return;
    // A solo changes every word of the matrix: none is sent when one would
    // carry a value the unit has not given.
    std::vector<QObject*> parts;
    for (int i = 0; i < kMatrixInputs; ++i) {
        parts.insert(parts.end(), ckMatrix[i].begin(), ckMatrix[i].end());
        parts.insert(parts.end(), {fdrMatrixIn[i], cbtnMatrixInMute[i], cbtnMatrixInSolo[i], cbtnMatrixInInvert[i]});
    }
    for (int o = 0; o < kMatrixOutputs; ++o)
        parts.insert(parts.end(), {fdrMatrixOut[o], cbtnMatrixOutMute[o], cbtnMatrixOutInvert[o]});
    if (std::any_of(parts.begin(), parts.end(), [](const QObject* c) { return PanelKit::IsLost(c); })) {
        WriteFor(button, [] { return kNotRead; });
        return;
    }
    // One action: every row's words made first, from the buttons as clicked,
    // then one request a row in order, each sent whatever the rows before it
    // got, each counted for the register it wrote (the clicked button's row
    // for it, each other row for its own buttons, which it wrote as they
    // were).
    std::array<std::array<int32_t, kMatrixOutputs>, kMatrixInputs> rows;
    for (int i = 0; i < kMatrixInputs; ++i)
        rows[i] = rowSends(i);
    int failed = 0;
    bool taken = false, refused = false, lost = false;
    for (int i = 0; i < kMatrixInputs; ++i) {
        TControlButton* row = i == input ? button : cbtnMatrixInSolo[i];
        const std::optional<int> sent =
            WriteFor(row, [&] { return Device->SetMatrixInputButtons(i, inputButtonWord(i), rows[i].data()); });
        if (!sent)
            return;   // the panel ended meanwhile
        const int r = *sent;
        taken = taken || r == 0;
        refused = refused || (r != 0 && !Unanswered(r));
        lost = lost || Unanswered(r);
        if (r != 0 && !failed)
            failed = r;
    }
    // Any row that failed says so, not only the last.
    SetStatus(failed);
    // Taken in part (or perhaps, where a row went unanswered): the unit's
    // send words are a mix of both states, and no read shows them. Once the
    // matrix is read again they are written again from what it shows.
    if (lost || (taken && refused))
        ReadBack().Rewrite(matrixSections(), QStringLiteral("Crosspoint words"), [this] { return writeSends(); });
}

int TKimbrelCtlFormBase::writeSends() {
    int32_t sends[kCrosspoints];
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o)
            sends[o * kMatrixInputs + i] = CalculateMatrixValue(i, o);
    // Each group on its own: one the unit refuses leaves the others to go.
    int first = 0;
    for (int g = 0; g < 4; ++g) {
        const int r = Device->SetCrosspointGroup(sends, g, true);
        if (r != 0 && !first)
            first = r;
        if (Unanswered(r))
            break;
    }
    return first;
}

void TKimbrelCtlFormBase::MatrixInputFaderChange(int i) {
    TFader* f = fdrMatrixIn[i];
    userWrite(f, [&] {
        return Device->SetMatrixInputFader(i, static_cast<int32_t>(std::trunc(val(f))), rowSends(i).data());
    });
}

void TKimbrelCtlFormBase::MatrixOutputButtonClick(TControlButton* button, int o) {
    userWrite(button, [&] { return Device->SetMatrixOutputButtons(o, outputButtonWord(o), columnSends(o).data()); });
}

void TKimbrelCtlFormBase::MatrixOutputFaderChange(int o) {
    TFader* f = fdrMatrixOut[o];
    userWrite(f, [&] {
        return Device->SetMatrixOutputFader(o, static_cast<int32_t>(std::trunc(val(f))), columnSends(o).data());
    });
}

void TKimbrelCtlFormBase::PageControl1Change() {
    const bool matrix = PageControl1->currentWidget() == MatrixSheet;
    Panel1->setVisible(!matrix);
    if (MeterThread)
        MeterThread->MatrixPage = matrix ? 1 : 0;
}
