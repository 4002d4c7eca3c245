/*
 * Turns strip values in dB, Hz and seconds into DSP words and reads or writes them by object
 * identifier through the owner's TDspDeviceCore. The constructor sizes the input and output tables
 * once. AddInput, AddOutput and AddCrosspoints then push lookups that pair a block and parameter
 * name with the address of the Input or Output string holding that object's identifier, so in_ and
 * out_ must not be resized afterwards. Each read or write first checks the strip index and returns
 * kNoIdentifier when it is out of range. A word that cannot be encoded makes one() refuse before
 * sending.
 */
#include "StripUnit.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <optional>

using cruncher::toWord;
using Item = TDspDeviceCore::Item;

namespace {

std::string num(int n) { return std::to_string(n); }
// Any non-zero flag gives 536870912 and zero gives 5368. There is always a value; the optional
// only lets the result pass through one().
std::optional<int32_t> nomWord(int32_t on) { return on ? 536870912 : 5368; }
bool inRange(int v, int count) { return v >= 0 && v < count; }

// A write of one object goes as the unit's single-object request; a value
// with no word is refused before anything is sent.
int one(TDspDeviceCore& core, const std::string& oid, std::optional<int32_t> word) {
    // When toWord gave no word, nothing is sent and kRefusedWord comes back in place of the core's
    // result.
    return word ? core.SetInteger(oid, *word) : kRefusedWord;
}

}  // namespace

TStripUnit::TStripUnit(TDspDeviceCore& core, int inputs, int outputs, int mixerInputs)
    : in_(static_cast<std::size_t>(inputs)), out_(static_cast<std::size_t>(outputs)), strips_(core) {
    // Every output gets one crosspoint identifier per mixer input, so SetCrosspoint's bound is
    // mixerInputs.
    for (Output& o : out_)
        o.xp.resize(static_cast<std::size_t>(mixerInputs));
}

// ---- lookup order ------------------------------------------------------------

void TStripUnit::AddInput(Lookups& o, int c, const Param& gain, const std::string& block, const Param& nom) {
    // The thirteen entries are pushed in the unit's lookup order, which differs from the read
    // order of GetInputStripWords.
    Input& in = in_[c];
    o.push_back({gain.block, gain.name, &in.gain});
    o.push_back({block + "/High Pass", "a_1", &in.hpA1});
    o.push_back({block + "/High Pass", "b_1", &in.hpB1});
    o.push_back({block + "/High Pass", "c_1", &in.hpC1});
    o.push_back({block + "/High Pass", "k", &in.hpK});
    o.push_back({block + "/High Pass Settings", "user_int_1", &in.hpBypass});
    o.push_back({block + "/High Pass Settings", "user_int_2", &in.hpFreq});
    o.push_back({block + "/AutoMix/2 CH Automixer", "dsp_bypass", &in.amMode});
    o.push_back({nom.block, nom.name, &in.nom});
    o.push_back({block + "/Low Shelf", "a", &in.lsA});
    o.push_back({block + "/Low Shelf", "g", &in.lsG});
    o.push_back({block + "/High Shelf", "a", &in.hsA});
    o.push_back({block + "/High Shelf", "g", &in.hsG});
}

void TStripUnit::AddOutput(Lookups& o, int output, const std::string bands[2], const std::string& limiter,
                           const Param& gain) {
    // Eleven entries: a, b and g for band 0 then band 1, the four limiter objects, and the gain.
    Output& z = out_[output];
    for (int b = 0; b < 2; ++b) {
        o.push_back({bands[b], "a", &z.peqA[b]});
        o.push_back({bands[b], "b", &z.peqB[b]});
        o.push_back({bands[b], "g", &z.peqG[b]});
    }
    o.push_back({limiter, "dsp_bypass", &z.limBypass});
    o.push_back({limiter, "threshold", &z.limThresh});
    o.push_back({limiter, "dsp_attack", &z.limAttack});
    o.push_back({limiter, "dsp_release", &z.limRelease});
    o.push_back({gain.block, gain.name, &z.gain});
}

void TStripUnit::AddCrosspoints(Lookups& o, int output, const std::string& mixer) {
    Output& z = out_[output];
    // For mixer input index 0 into output index 2, the parameter name is "input_1_output_3_send".
    for (std::size_t i = 0; i < z.xp.size(); ++i)
        o.push_back({mixer, "input_" + num(static_cast<int>(i) + 1) + "_output_" + num(output + 1) + "_send", &z.xp[i]});
}

// ---- reads -------------------------------------------------------------------

int TStripUnit::GetInputStripWords(int c, int32_t w[11]) {
    if (!inputOk(c))
        return kNoIdentifier;
    const Input& i = in_[c];
    // Eleven words in the header's read order. The high pass's a_1 and b_1 come last, in w[9] and
    // w[10]; c_1 and k are not read.
    return strips_.Get(
        {&i.gain, &i.hpBypass, &i.hpFreq, &i.amMode, &i.nom, &i.lsA, &i.lsG, &i.hsA, &i.hsG, &i.hpA1, &i.hpB1}, w);
}

int TStripUnit::GetOutputStripWords(int o, int32_t w[11]) {
    return outputOk(o) ? strips_.Get(outputReadIds(o), w) : kNoIdentifier;
}

std::vector<const std::string*> TStripUnit::outputReadIds(int o) const {
    // Per band the read order is g, b, a, the reverse of outputItems' a, b, g, so w[0] is band 0's
    // g word.
    const Output& z = out_[o];
    return {&z.peqG[0],   &z.peqB[0],   &z.peqA[0],   &z.peqG[1],    &z.peqB[1], &z.peqA[1],
            &z.limBypass, &z.limThresh, &z.limAttack, &z.limRelease, &z.gain};
}

// ---- single writes -----------------------------------------------------------

int TStripUnit::SetInputGain(int c, double dB) {
    return inputOk(c) ? one(strips_, in_[c].gain, toWord(CRUNCHER_Gain(dB))) : kNoIdentifier;
}

int TStripUnit::SetAutoMixerMode(int c, uint8_t mode) {
    // The mode byte goes out as the word with no encoding.
    return inputOk(c) ? strips_.SetInteger(in_[c].amMode, mode) : kNoIdentifier;
}

int TStripUnit::SetNOMSend(int c, int32_t flag) {
    return inputOk(c) ? one(strips_, in_[c].nom, nomWord(flag)) : kNoIdentifier;
}

int TStripUnit::SetCrosspoint(int input, int o, int32_t word) {
    // An input index outside this output's crosspoint table is refused like a bad output index.
    if (!outputOk(o) || !inRange(input, static_cast<int>(out_[o].xp.size())))
        return kNoIdentifier;
    return strips_.SetInteger(out_[o].xp[input], word);
}

int TStripUnit::SetParametricEQQ(int o, int band, double gain, double freq, double q, std::optional<int32_t> a) {
    if (!outputOk(o) || !inRange(band, 2))
        return kNoIdentifier;
    // Only the "a" word changes. When A is given, it is sent unchanged, so the unit keeps a word
    // that no bandwidth search reproduces.
    return one(strips_, out_[o].peqA[band], a ? a : toWord(CRUNCHER_ParaEQ(0, freq, gain, q)));
}

int TStripUnit::SetLimiterBypass(int o, int32_t flag) {
    return outputOk(o) ? strips_.SetInteger(out_[o].limBypass, flag) : kNoIdentifier;
}

int TStripUnit::SetLimiterThreshold(int o, double dB) {
    // The threshold is shifted by +23 dB before encoding; -10 dB is encoded as 13. The read-back
    // subtracts the 23 again.
    return outputOk(o) ? one(strips_, out_[o].limThresh, toWord(CRUNCHER_Compressor(2, dB + 23.0))) : kNoIdentifier;
}

int TStripUnit::SetLimiterAttack(int o, double s) {
    return outputOk(o) ? one(strips_, out_[o].limAttack, toWord(CRUNCHER_Compressor(0, s))) : kNoIdentifier;
}

int TStripUnit::SetLimiterRelease(int o, double s) {
    return outputOk(o) ? one(strips_, out_[o].limRelease, toWord(CRUNCHER_Compressor(1, s))) : kNoIdentifier;
}

int TStripUnit::SetOutputGain(int o, double dB) {
    return outputOk(o) ? one(strips_, out_[o].gain, toWord(CRUNCHER_Gain(dB))) : kNoIdentifier;
}

// ---- linked writes -----------------------------------------------------------

int TStripUnit::SetInHighPass(int c, double hz, uint8_t bypass) {
    if (!inputOk(c))
        return kNoIdentifier;
    const Input& i = in_[c];
    // Bypass is normalised to 0 or 1 because it is also sent as the bypass word itself.
    const uint8_t b = bypass ? 1 : 0;
    // The four filter coefficients, the bypass flag and the frequency register all go in one Set.
    // All of them depend on the frequency or the bypass, so the unit never holds a mix of old and
    // new words.
    return strips_.Set({{&i.hpA1, toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, hz, 0.0, b))},
                        {&i.hpB1, toWord(CRUNCHER_HP_LP_Filter(2, 2, 2, hz, 0.0, b))},
                        {&i.hpC1, toWord(CRUNCHER_HP_LP_Filter(4, 2, 2, hz, 0.0, b))},
                        {&i.hpK, toWord(CRUNCHER_HP_LP_Filter(6, 2, 2, hz, 0.0, b))},
                        {&i.hpBypass, b},
                        {&i.hpFreq, toWord(hz)}});
}

int TStripUnit::SetInLowShelf(int c, double gain, double hz) {
    if (!inputOk(c))
        return kNoIdentifier;
    // The "g" word depends on the gain alone, but the "a" word depends on both frequency and gain.
    // A gain change must therefore rewrite both words.
    return strips_.Set({{&in_[c].lsG, toWord(CRUNCHER_LowShelf(0, gain, 0.0))},
                        {&in_[c].lsA, toWord(CRUNCHER_LowShelf(1, hz, gain))}});
}

int TStripUnit::SetInHighShelf(int c, double gain, double hz) {
    if (!inputOk(c))
        return kNoIdentifier;
    return strips_.Set({{&in_[c].hsG, toWord(CRUNCHER_HighShelf(0, gain, 0.0))},
                        {&in_[c].hsA, toWord(CRUNCHER_HighShelf(1, hz, gain))}});
}

int TStripUnit::SetParametricEQGain(int o, int band, double gain, double freq, double q, std::optional<int32_t> a) {
    if (!outputOk(o) || !inRange(band, 2))
        return kNoIdentifier;
    const Output& z = out_[o];
    // A gain change rewrites g and a. The b word depends on frequency only, so it is left as the
    // unit holds it.
    return strips_.Set({{&z.peqG[band], toWord(CRUNCHER_ParaEQ(2, 0.0, gain, 0.0))},
                        {&z.peqA[band], a ? a : toWord(CRUNCHER_ParaEQ(0, freq, gain, q))}});
}

int TStripUnit::SetParametricEQFreq(int o, int band, double gain, double freq, double q, std::optional<int32_t> a) {
    if (!outputOk(o) || !inRange(band, 2))
        return kNoIdentifier;
    const Output& z = out_[o];
    // A frequency change rewrites a and b. The g word depends on gain only, so it is not sent.
    return strips_.Set({{&z.peqA[band], a ? a : toWord(CRUNCHER_ParaEQ(0, freq, gain, q))},
                        {&z.peqB[band], toWord(CRUNCHER_ParaEQ(1, freq, 0.0, 0.0))}});
}

// ---- whole-record writes -----------------------------------------------------

int TStripUnit::SetInputChannelData(const TInputChannelData& d, int c) {
    if (!inputOk(c))
        return kNoIdentifier;
    const Input& i = in_[c];
    const uint8_t bypass = d.HighPassBypass ? 1 : 0;
    // All thirteen input objects go in one Set. The high-pass coefficients use the same normalised
    // bypass that is written to the bypass word.
    return strips_.Set({{&i.gain, toWord(CRUNCHER_Gain(d.Gain))},
                        {&i.hpA1, toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, d.HighPassFreq, 0.0, bypass))},
                        {&i.hpB1, toWord(CRUNCHER_HP_LP_Filter(2, 2, 2, d.HighPassFreq, 0.0, bypass))},
                        {&i.hpC1, toWord(CRUNCHER_HP_LP_Filter(4, 2, 2, d.HighPassFreq, 0.0, bypass))},
                        {&i.hpK, toWord(CRUNCHER_HP_LP_Filter(6, 2, 2, d.HighPassFreq, 0.0, bypass))},
                        {&i.hpBypass, bypass},
                        {&i.hpFreq, toWord(d.HighPassFreq)},
                        {&i.amMode, d.AutoMixerMode},
                        {&i.nom, nomWord(d.NOMSend)},
                        {&i.lsA, toWord(CRUNCHER_LowShelf(1, d.LowShelfFreq, d.LowShelfGain))},
                        {&i.lsG, toWord(CRUNCHER_LowShelf(0, d.LowShelfGain, 0.0))},
                        {&i.hsA, toWord(CRUNCHER_HighShelf(1, d.HighShelfFreq, d.HighShelfGain))},
                        {&i.hsG, toWord(CRUNCHER_HighShelf(0, d.HighShelfGain, 0.0))}});
}

int TStripUnit::SetOutputChannelData(const TOutputChannelData& d, int o) {
    return outputOk(o) ? strips_.Set(outputItems(d, o)) : kNoIdentifier;
}

std::vector<Item> TStripUnit::outputItems(const TOutputChannelData& d, int o) const {
    const Output& z = out_[o];
    std::vector<Item> items;
    for (int b = 0; b < 2; ++b) {
        // The bands go in the order a, b, g. Each word uses the same encoder as the single and
        // linked band writes.
        items.push_back({&z.peqA[b], toWord(CRUNCHER_ParaEQ(0, d.ParaFreq[b], d.ParaGain[b], d.ParaQ[b]))});
        items.push_back({&z.peqB[b], toWord(CRUNCHER_ParaEQ(1, d.ParaFreq[b], 0.0, 0.0))});
        items.push_back({&z.peqG[b], toWord(CRUNCHER_ParaEQ(2, 0.0, d.ParaGain[b], 0.0))});
    }
    // Any non-zero LimiterBypass is sent as 1.
    items.push_back({&z.limBypass, d.LimiterBypass ? 1 : 0});
    items.push_back({&z.limThresh, toWord(CRUNCHER_Compressor(2, d.LimiterThreshold + 23.0))});
    items.push_back({&z.limAttack, toWord(CRUNCHER_Compressor(0, d.LimiterAttack))});
    items.push_back({&z.limRelease, toWord(CRUNCHER_Compressor(1, d.LimiterRelease))});
    items.push_back({&z.gain, toWord(CRUNCHER_Gain(d.OutputGain))});
    return items;
}
