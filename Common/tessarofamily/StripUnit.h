// The strips of a Tessaro or Sollux unit as its device object sees them:
// each input's and output's identifiers, their reads and their writes. The
// device object derives from it, hands it its TDspDeviceCore, and places the
// strips' identifiers in its lookup order with AddInput/AddOutput. User
// values (dB, Hz, s) become DSP words here; every operation is one PDU and
// returns 0 or an error code; a read fills its array only on success.
#pragma once

#include "DspDeviceCore.h"
#include "ChannelRecords.h"
#include "StripRecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TStripUnit {
public:
    // Reads: an input's eleven words (gain, HP bypass and Hz, automixer
    // mode, NOM, shelves a and g, then the high pass's "a_1" and cosine
    // ("b_1"), which hold the part of a hertz its frequency word cuts off),
    // an output's eleven (bands g, b, a; limiter bypass, threshold, attack,
    // release; gain).
    int GetInputStripWords(int channel, int32_t w[11]);
    int GetOutputStripWords(int output, int32_t w[11]);

    // Single writes.
    int SetInputGain(int channel, double dB);
    int SetAutoMixerMode(int channel, uint8_t mode);
    int SetNOMSend(int channel, int32_t flag);
    int SetCrosspoint(int input, int output, int32_t word);
    int SetParametricEQQ(int output, int band, double gain, double freq, double q, std::optional<int32_t> a = {});
    int SetLimiterBypass(int output, int32_t flag);
    int SetLimiterThreshold(int output, double dB);
    int SetLimiterAttack(int output, double s);
    int SetLimiterRelease(int output, double s);
    int SetOutputGain(int output, double dB);

    // Linked writes, one SET each. A: the band's "a" word as the unit holds
    // it, carried unchanged where no bandwidth gives it (none: from Q).
    int SetInHighPass(int channel, double hz, uint8_t bypass);
    int SetInLowShelf(int channel, double gain, double hz);
    int SetInHighShelf(int channel, double gain, double hz);
    int SetParametricEQGain(int output, int band, double gain, double freq, double q, std::optional<int32_t> a = {});
    int SetParametricEQFreq(int output, int band, double gain, double freq, double q, std::optional<int32_t> a = {});

    // Whole-record writes, one SET each.
    int SetInputChannelData(const TInputChannelData& d, int channel);
    int SetOutputChannelData(const TOutputChannelData& d, int output);   // the 96-byte record's words

protected:
    struct Input {
        std::string gain, hpA1, hpB1, hpC1, hpK, hpBypass, hpFreq, amMode, nom, lsA, lsG, hsA, hsG;
    };
    struct Output {
        std::string peqA[2], peqB[2], peqG[2];
        std::string limBypass, limThresh, limAttack, limRelease, gain;
        std::vector<std::string> xp;   // crosspoint of mixer input i into this output
    };
    using Lookups = std::vector<TDspDeviceCore::Lookup>;
    // One parameter: its block and name.
    struct Param {
        std::string block, name;
    };

    // CORE is the owner's (it may not be built yet; it is only used later).
    TStripUnit(TDspDeviceCore& core, int inputs, int outputs, int mixerInputs);
    ~TStripUnit() = default;

    // Input C's thirteen objects in the unit's order: gain, high pass
    // (under BLOCK), automixer, NOM, shelves.
    void AddInput(Lookups& o, int c, const Param& gain, const std::string& block, const Param& nom);
    // Output O's bands (BANDS[b]), limiter (under LIMITER) and gain.
    void AddOutput(Lookups& o, int output, const std::string bands[2], const std::string& limiter, const Param& gain);
    // Output O's crosspoints from mixer input 1 up, in MIXER.
    void AddCrosspoints(Lookups& o, int output, const std::string& mixer);

    bool inputOk(int c) const { return c >= 0 && c < static_cast<int>(in_.size()); }
    bool outputOk(int o) const { return o >= 0 && o < static_cast<int>(out_.size()); }
    // The output's eleven words, as read and as written.
    std::vector<const std::string*> outputReadIds(int output) const;
    std::vector<TDspDeviceCore::Item> outputItems(const TOutputChannelData& d, int output) const;

    std::vector<Input> in_;
    std::vector<Output> out_;

private:
    TDspDeviceCore& strips_;
};
