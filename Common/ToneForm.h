// TToneForm: the small modal dialog that sets a unit's sine test tone. The
// panels of several plug-ins open it with their device object, seen through
// ISineDevice.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class TLabeledKnob;
class QLabel;

// What the dialog needs of a device object; each call returns 0 on success.
class ISineDevice {
public:
    virtual ~ISineDevice() = default;
    virtual int GetSineWaveData(int32_t w[2]) = 0;   // [0] frequency word, [1] level word
    virtual int SetSineFrequency(int32_t word) = 0;
    virtual int SetSineLevel(int32_t word) = 0;
};

// The level in dB of a sine level word, as the dialog shows it and a settings
// file keeps it. The tone's polarity cannot be heard, so a positive word counts
// by its magnitude (the cruncher gives no number for it); a word of 0 is
// silence, the level knob's floor.
double SineLevelOfWord(int32_t word);

class TToneForm : public QDialog {
    Q_OBJECT
public:
    struct Options {
        // A demo panel's dialog sends nothing and opens at its design values.
        bool demo = false;
        // Receives the panel's status text after a failed write.
        std::function<void(const QString&)> status;
        // Each plug-in's own: "Sine Wave Generator" (Tessaro), "Test Tone
        // Generator (Sine Wave)" (Kimbrel).
        QString caption;
        // What a failed write puts in the panel's status: the Tessaro panels
        // leave out the full stop (their panel 2 is not painted red by it),
        // the Kimbrel panels keep it.
        QString failureText;
    };
    TToneForm(QWidget* owner, ISineDevice* device, Options options);

    static constexpr double kLevelFloor = -100.0;   // dB, the level knob's minimum

    TLabeledKnob* labknobFreq = nullptr;
    TLabeledKnob* labknobGain = nullptr;
    QLabel* LabelFrequency = nullptr;
    QLabel* LabelGain = nullptr;

public slots:
    void FormCreate();
    void labknobFreqChange(TLabeledKnob* Sender);
    void labknobGainChange(TLabeledKnob* Sender);

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The write of KNOB's entry: every real entry, nothing for an input that
    // entered nothing (a plain click, Enter on a box left as given).
    void write(TLabeledKnob* knob, int which, int (ISineDevice::*set)(int32_t));
    void report(int result);
    ISineDevice* device_;
    Options options_;
};
