/*
 * Shows a small tool dialog with a logarithmic frequency knob (20 to 20000 Hz) and a gain knob
 * (kLevelFloor to 20 dB) for a device's sine generator. At construction it reads the generator's
 * two words and converts them to knob values with UNCRUNCH_SineWaveGenerator, index 1 for
 * frequency and 0 for level. A knob change is converted back with CRUNCHER_SineWaveGenerator and
 * cruncher::toWord and sent through the matching ISineDevice setter. In demo mode or without a
 * device nothing is read or sent, and failed writes go to the options' status callback with its
 * failure text.
 */
#include "ToneForm.h"

#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/dialogs.h"

#include <QLabel>
#include <QScreen>

#include <algorithm>
#include <cmath>

double SineLevelOfWord(int32_t word) {
    // The word's sign is ignored: both +w and -w are passed as -|w|, so they give the same level.
    const double dB = UNCRUNCH_SineWaveGenerator(0, -std::fabs(double(word)));
    // Any result that is not finite becomes the gain knob's floor, keeping the knob on a value it
    // can show.
    return std::isfinite(dB) ? dB : TToneForm::kLevelFloor;
}

TToneForm::TToneForm(QWidget* owner, ISineDevice* device, Options options)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      device_(device), options_(std::move(options)) {
    setObjectName(QStringLiteral("ToneForm"));
    setWindowTitle(options_.caption);
    setFixedSize(198, 98);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    // The labels' designed widths, or their text's where a font other than
    // the designed one needs more.
    auto label = [this](const QString& text, const char* name, int x, int width) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        // A label is never narrower than its text: a designed width of 55 with a text measuring 60
        // pixels gives 60.
        l->setGeometry(x, 8, std::max(width, l->fontMetrics().horizontalAdvance(text)), 17);
        return l;
    };
    LabelFrequency = label(QStringLiteral("Frequency"), "LabelFrequency", 24, 55);
    LabelGain = label(QStringLiteral("Gain"), "LabelGain", 137, 25);

    labknobFreq = new TLabeledKnob(this);
    labknobFreq->setObjectName(QStringLiteral("labknobFreq"));
    labknobFreq->move(32, 31);
    labknobFreq->SetMax(20000);
    labknobFreq->SetMin(20);
    labknobFreq->SetLogScale(true);
    labknobFreq->SetUnits(QStringLiteral("Hz"));
    labknobFreq->SetScaleUnits(true);
    labknobFreq->SetKnobPosition(20);

    labknobGain = new TLabeledKnob(this);
    labknobGain->setObjectName(QStringLiteral("labknobGain"));
    labknobGain->move(132, 31);
    labknobGain->SetMax(20);
    labknobGain->SetMin(kLevelFloor);
    labknobGain->SetUnits(QStringLiteral("dB"));
    labknobGain->SetScaleUnits(true);
    labknobGain->SetKnobPosition(0);

    connect(labknobFreq, &TLabeledKnob::OnChange, this, &TToneForm::labknobFreqChange);
    connect(labknobGain, &TLabeledKnob::OnChange, this, &TToneForm::labknobGainChange);
    FormCreate();
}

void TToneForm::FormCreate() {
    // Without a reading the knobs keep their start positions, 20 Hz and 0 dB.
    if (options_.demo || !device_)
        return;
    int32_t w[2] = {0, 0};
    // Word 0 holds the frequency and word 1 the level; any nonzero result leaves the knobs where
    // they are.
    if (device_->GetSineWaveData(w) != 0) {
        Dialogs::ShowWarning(QStringLiteral("ToneForm: Unable to retrieve values"), nullptr, QStringLiteral("Warning"));
        return;
    }
    // The knobs clamp the values into their ranges.
    labknobFreq->SetKnobPosition(UNCRUNCH_SineWaveGenerator(1, w[0]));
    labknobGain->SetKnobPosition(SineLevelOfWord(w[1]));
}

void TToneForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centres the dialog on its parent in global coordinates; this runs after the base handler so
    // the dialog's own size is already in place.
    if (QWidget* p = parentWidget())
        move(p->mapToGlobal(p->rect().center()) - rect().center());
}

void TToneForm::report(int result) {
    // Only a nonzero result is reported, and only when a status callback was given.
    if (result != 0 && options_.status)
        options_.status(options_.failureText);
}

void TToneForm::write(TLabeledKnob* knob, int which, int (ISineDevice::*set)(int32_t)) {
    // Only a change the knob marks as the user's own is sent.
    if (options_.demo || !device_ || !knob->UserEntry())
        return;
    // Sent even when it makes the word the dialog read or wrote last: the
    // generator may have been set since by other means, and nothing here
    // reads it again while the dialog is open.
    const auto word = cruncher::toWord(CRUNCHER_SineWaveGenerator(which, knob->GetKnobPosition()));
    // A knob value that yields no word is reported as result 3 without calling the device; WHICH
    // selects the same index as the read, 1 for frequency and 0 for level.
    report(word ? (device_->*set)(*word) : 3);
}

void TToneForm::labknobFreqChange(TLabeledKnob*) { write(labknobFreq, 1, &ISineDevice::SetSineFrequency); }

void TToneForm::labknobGainChange(TLabeledKnob*) { write(labknobGain, 0, &ISineDevice::SetSineLevel); }
