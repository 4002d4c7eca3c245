// The device objects of the two Kimbrel panels: TKimbrelPoEDevice (four input
// and four output chains) and TKimbrelDevice (four chains). What both share,
// the matrix mixer, the link register and the sine generator, is the base
// TKimbrelDeviceBase. User values become DSP words here; crosspoint words
// come composed by the caller. Every operation is one PDU and returns 0 or a
// failure status; a read fills its array only on success.
#pragma once

#include "DspDeviceCore.h"
#include "KimbrelRecords.h"
#include "ToneForm.h"

class TDevicePollThread;

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TKimbrelDeviceBase : public ISineDevice {
public:
    struct Settings {
        bool demo = false;       // no session: nothing is ever sent
        QString folder;          // of the description file; empty: the plug-in's folder
        TFatalReporter fatal;    // the panel's TerminateApp
    };

    struct THighPassType {
        std::string A1, B1, C1, K, UserInt1, UserInt2;
    };
    using TLowPassType = THighPassType;
    struct TShelfEQType {
        std::string G, A;
    };
    struct TParametricEQType {
        std::string G, A, B;
    };
    struct TCompressorType {
        std::string Threshold, Attack, Release, Ratio, Bypass;
    };
    struct TGainType {
        std::string G, UserInt1, UserInt2;
    };
    struct TMixerType {
        std::string Send[kMatrixInputs][kMatrixOutputs], Level[kMatrixInputs][kMatrixOutputs];
        std::string InputLevel[kMatrixInputs], OutputLevel[kMatrixOutputs];
        std::string InputButton[kMatrixInputs], OutputButton[kMatrixOutputs];
    };
    struct TSineType {
        std::string Omega, Gain;
    };

    ~TKimbrelDeviceBase() override;

    std::string GetIPAddress() const { return core_.Address(); }
    bool Abandoned() const { return core_.Abandoned(); }

    // One INTEGER to one object: the agent's status, 5 when the request
    // itself fails, nonzero without sending for an empty identifier.
    int SetIntegerOID(const std::string& oid, int32_t value);

    // General and sine generator: [0] link word, [1] omega, [2] gain.
    int GetGeneralData(int32_t w[3]);
    virtual int SetGeneralData(const TGeneralData& d);
    int SetStereoLink(int32_t word);
    int SetSineOmega(int32_t word);
    int SetSineGain(int32_t word);
    int GetSineWaveData(int32_t w[2]) override;
    int SetSineFrequency(int32_t word) override { return SetSineOmega(word); }
    int SetSineLevel(int32_t word) override { return SetSineGain(word); }

    // Matrix mixer. Groups 0-3 cover outputs 3g..3g+2 with all 13 inputs.
    int GetCrosspointGroup(int32_t out[39], int group, bool sends);
    // BUF holds 156 words: sends [output][input], levels [input][output].
    int SetCrosspointGroup(const int32_t buf[kCrosspoints], int group, bool sends);
    int GetMatrixFaderData(int32_t w[25]);
    int SetMatrixFaderData(const int32_t w[25]);
    int GetMatrixButtonData(int32_t w[25]);
    int SetMatrixButtonData(const uint8_t bytes[kMatrixButtonBytes]);
    int SetMatrixInputButtons(int input, int32_t buttons, const int32_t sends[kMatrixOutputs]);
    int SetMatrixInputFader(int input, int32_t level, const int32_t sends[kMatrixOutputs]);
    int SetMatrixOutputButtons(int output, int32_t buttons, const int32_t sends[kMatrixInputs]);
    int SetMatrixOutputFader(int output, int32_t level, const int32_t sends[kMatrixInputs]);
    int SetCrosspoint(int input, int output, int32_t level, int32_t send);

    void SetDeviceInfo(std::string description, std::string mac);
    const std::string& Description() const { return Description_; }
    const std::string& Mac() const { return MACAddress_; }

    // Every identifier in lookup order (for checks).
    std::vector<std::string> Table();
    // The words of a gain block: the gain word (zero when muted, negative
    // when inverted) and the two registers.
    static std::optional<int32_t> GainWord(double dB, bool mute, bool invert);
    // A linked partner's own part of its gain strip. A gain write does not
    // set the partner's mute and invert, nor a mute or invert write its
    // gain: its gain word is made of what it keeps, so that its word and
    // its registers play the same gain.
    struct PartnerGain {
        double dB;
        bool mute, invert;
    };

    // Per control, both models: channel first, partner (or -1) last.
    int SetCompressorBypass(int c, uint8_t flag, int p);
    int SetCompressorThreshold(int c, double dB, int p);
    int SetCompressorRatio(int c, double ratio, int p);
    int SetCompressorAttack(int c, double s, int p);
    int SetCompressorRelease(int c, double s, int p);
    int SetLimiterBypass(int c, uint8_t flag, int p = -1);
    int SetLimiterThreshold(int c, double dB, int p = -1);
    int SetLimiterAttack(int c, double s, int p = -1);
    int SetLimiterRelease(int c, double s, int p = -1);

    TMixerType Mixer;
    TSineType Sine;
    std::string StereoLink;
    std::array<TCompressorType, 4> Compressor;
    std::array<TCompressorType, 4> Limiter;

protected:
    using Item = TDspDeviceCore::Item;
    using Lookup = TDspDeviceCore::Lookup;
    TKimbrelDeviceBase(const std::string& address, TDspDeviceCore::LookupFailText failText, Settings& settings);

    virtual std::vector<Lookup> channelLookups() = 0;
    std::vector<Lookup> sharedLookups();
    static bool channelOk(int c) { return c >= 0 && c < 4; }
    static bool partnerOk(int p) { return p >= -1 && p < 4; }

    // The three shapes of a per-control write; the partner's identifiers are
    // null when there is none.
    int oneWord(const std::string& oid, const std::string* partner, std::optional<int32_t> w);
    int oneWordList(const std::string& oid, const std::string* partner, std::optional<int32_t> w);
    int twoWords(const std::string& o1, const std::string& o2, std::optional<int32_t> w1, std::optional<int32_t> w2,
                 const std::string* p1, const std::string* p2);
    // a_1, b_1, c_1, k, user_int_2 = Hz, user_int_1 = bypass.
    int filterSix(const THighPassType& ch, const THighPassType* partner, int order, double hz, uint8_t bypass);
    static std::vector<Item> filterItems(const THighPassType& f, int order, double hz, uint8_t bypass);
    int compressorOne(const std::array<TCompressorType, 4>& block, std::string TCompressorType::*field, int c,
                      std::optional<int32_t> w, int p);
    // The gain word with user_int_1 (dB) or, for MI, user_int_2 (mute and
    // invert); the partner's gain word from its own strip where given (else
    // the channel's word).
    int gainTwo(const std::array<TGainType, 4>& block, bool mi, int c, double dB, bool mute, bool invert, int p,
                std::optional<PartnerGain> own = std::nullopt);
    int shelfGain(const TShelfEQType& s, const TShelfEQType* partner, bool high, double gain, double hz);
    // A: the band's "a" word as the unit holds it, sent in place of one made
    // from the width (a word no width gives).
    int peqGain(const TParametricEQType& q, const TParametricEQType* partner, double gain, double hz, double bw,
                std::optional<int32_t> a = {});
    int peqFreq(const TParametricEQType& q, const TParametricEQType* partner, double gain, double hz, double bw,
                std::optional<int32_t> a = {});
    // One word of a parametric band: its gain (with a), frequency (a, b) or bandwidth (a alone).
    enum class BandWord { Gain, Freq, Bandwidth };
    template <size_t N>
    int bandWrite(const std::array<std::array<TParametricEQType, N>, 4>& block, BandWord what, int c, int band,
                  double gain, double hz, double bw, int p, std::optional<int32_t> a = {}) {
        if (!channelOk(c) || !partnerOk(p) || band < 0 || band >= static_cast<int>(N))
            return kNoIdentifier;
        return bandWord(block[c][band], p < 0 ? nullptr : &block[p][band], what, gain, hz, bw, a);
    }
    int bandWord(const TParametricEQType& q, const TParametricEQType* partner, BandWord what, double gain, double hz,
                 double bw, std::optional<int32_t> a = {});
    // The words of a whole channel's blocks, in the unit's order.
    static void compressorItems(std::vector<Item>& items, const TCompressorType& k, bool bypass, double dB,
                                double ratio, double attack, double release);
    static void limiterItems(std::vector<Item>& items, const TCompressorType& l, bool bypass, double dB,
                             double attack, double release);
    static void peqItems(std::vector<Item>& items, const TParametricEQType& q, double gain, double hz, double bw);
    static void gainItems(std::vector<Item>& items, const TGainType& g, double dB, bool mute, bool invert);
    // Lookups of the blocks both models have.
    static void compressorLookups(std::vector<Lookup>& o, const std::string& block, TCompressorType& k, bool limiter);
    static void peqLookups(std::vector<Lookup>& o, const std::string& block, TParametricEQType& q);

    TDspDeviceCore core_;
    // The device poll thread, when the constructor's flag asks for it.
    void StartPollThread(bool asked, bool demo, const std::string& address, const char* plugin);

private:
    // A row's or a column's sends, then the one register that changed.
    int sendsThen(bool row, int k, const int32_t* sends, const std::string& reg, int32_t value);
    std::string Description_ = "0";
    std::string MACAddress_;
    std::unique_ptr<TDevicePollThread> pollThread_;
};

class TKimbrelPoEDevice : public TKimbrelDeviceBase {
public:
    static constexpr char kDescriptionFile[] = "KimbrelPoE[DSP].xml";
    static constexpr int kTableSize = 593;
    TKimbrelPoEDevice(const std::string& address, bool startPollThread, Settings settings);

    int SetGeneralData(const TGeneralData& d) override;

    // Whole channels.
    int GetLocalInputChannelData(int32_t w[19], int c);
    int GetLocalOutputChannelData(int32_t w[25], int c);
    int SetLocalInputChannelData(const TLocalInputChannelData& d, int c, std::optional<int32_t> link = {});
    int SetLocalOutputChannelData(const TLocalOutputChannelData& d, int c, std::optional<int32_t> link = {});

    // Per control: channel first, partner (or -1) last.
    int SetInHighPass(int c, double hz, uint8_t bypass, int p);
    int SetInLowPass(int c, double hz, uint8_t bypass, int p);
    int SetOutHighPass(int c, double hz, uint8_t bypass, int p);
    int SetInLowShelfGain(int c, double gain, double hz, int p);
    int SetInHighShelfGain(int c, double gain, double hz, int p);
    int SetInParametricEQGain(int c, double gain, double hz, double bw, int p);
    int SetInParametricEQFreq(int c, double gain, double hz, double bw, int p);
    // A: the band's "a" word as the unit holds it (a word no width gives).
    int SetOutParametricEQGain(int c, int band, double gain, double hz, double bw, int p, std::optional<int32_t> a = {});
    int SetOutParametricEQFreq(int c, int band, double gain, double hz, double bw, int p, std::optional<int32_t> a = {});
    int SetOutParametricEQBandwidth(int c, int band, double gain, double hz, double bw, int p);
    int SetInGain(int c, double dB, bool mute, bool invert, int p,
                  std::optional<PartnerGain> own = std::nullopt);
    int SetInGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                            std::optional<PartnerGain> own = std::nullopt);
    int SetOutGain(int c, double dB, bool mute, bool invert, int p,
                   std::optional<PartnerGain> own = std::nullopt);
    int SetOutGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                             std::optional<PartnerGain> own = std::nullopt);
    // MS becomes the delay the unit really applies (whole samples).
    int SetOutDelay(int c, double& ms, int p);

    std::array<THighPassType, 4> InHighPass;
    std::array<TShelfEQType, 4> InLowShelf;
    std::array<TParametricEQType, 4> InParametricEQ;
    std::array<TShelfEQType, 4> InHighShelf;
    std::array<TLowPassType, 4> InLowPass;
    std::array<TGainType, 4> InGain;
    std::array<std::array<TParametricEQType, 5>, 4> OutParametricEQ;
    std::array<THighPassType, 4> OutHighPass;
    std::array<TGainType, 4> OutGain;
    std::array<std::string, 4> OutDelay;

protected:
    std::vector<Lookup> channelLookups() override;

};

class TKimbrelDevice : public TKimbrelDeviceBase {
public:
    static constexpr char kDescriptionFile[] = "Kimbrel[DSP].xml";
    static constexpr int kTableSize = 529;
    TKimbrelDevice(const std::string& address, bool startPollThread, Settings settings);

    int SetGeneralData(const TGeneralData& d) override;

    int GetLocalChannelData(int32_t w[39], int c);
    int SetLocalChannelData(const TLocalChannelData& d, int c, bool withLimiter, int32_t link);

    int SetLowShelfGain(int c, double gain, double hz, int p);
    int SetLowShelfFreq(int c, double gain, double hz, int p);
    // A: the band's "a" word as the unit holds it (a word no width gives).
    int SetParametricEQGain(int c, int band, double gain, double hz, double bw, int p, std::optional<int32_t> a = {});
    int SetParametricEQFreq(int c, int band, double gain, double hz, double bw, int p, std::optional<int32_t> a = {});
    int SetParametricEQBandwidth(int c, int band, double gain, double hz, double bw, int p);
    int SetHighShelfGain(int c, double gain, double hz, int p);
    int SetHighShelfFreq(int c, double gain, double hz, int p);
    int SetInputGain(int c, double dB, bool mute, bool invert, int p,
                     std::optional<PartnerGain> own = std::nullopt);
    int SetInputGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                               std::optional<PartnerGain> own = std::nullopt);
    // The limiters have no partner: the base's writes with none.

    std::array<TShelfEQType, 4> LowShelf;
    std::array<std::array<TParametricEQType, 8>, 4> ParametricEQ;
    std::array<TShelfEQType, 4> HighShelf;
    std::array<TGainType, 4> Gain;

protected:
    std::vector<Lookup> channelLookups() override;

};

// Word conversions both models share.
namespace KimbrelWords {
std::optional<int32_t> ShelfG(bool high, double gain);
std::optional<int32_t> ShelfA(bool high, double hz, double gain);
std::optional<int32_t> PeqG(double gain);
std::optional<int32_t> PeqB(double hz);
std::optional<int32_t> PeqA(double hz, double gain, double bw);
std::optional<int32_t> Threshold(double dB);
std::optional<int32_t> Ratio(double r);
std::optional<int32_t> Attack(double s);
std::optional<int32_t> Release(double s);
std::optional<int32_t> Delay(double ms);
std::optional<int32_t> SineOmega(double hz);
std::optional<int32_t> SineGain(double dB);

// And back: the value a word stands for, as one that gives exactly that word
// again (a read value that re-encodes one word off would change the unit on
// the next write or Save and Load), with the fewest decimals of those (what
// a user typed comes back as typed).
using Encoder = std::function<std::optional<int32_t>(double)>;
// The values around GUESS, within MIN..MAX, whose word is WORD.
struct Span {
    double lo, hi;
};
std::optional<Span> SpanOf(const Encoder& encode, int32_t word, double guess, double min = -HUGE_VAL,
                           double max = HUGE_VAL);
// The value of that span with the fewest decimals; GUESS when no value gives WORD.
double Exact(const Encoder& encode, int32_t word, double guess, double min = -HUGE_VAL, double max = HUGE_VAL);
double ShelfGainOf(bool high, int32_t g);
double ShelfCornerOf(bool high, int32_t a, double gain);
double PeqGainOf(int32_t g);
double PeqFreqOf(int32_t b);
// A band's width from its "a" word with the band's frequency and gain, over
// far more than the knobs' 0.1 to 3 octaves; none when no width gives the word.
std::optional<double> PeqBandwidthOf(int32_t a, double hz, double gain);
double ThresholdOf(int32_t w);
double RatioOf(int32_t w);
double AttackOf(int32_t w);
double ReleaseOf(int32_t w);
// The delay of a word of whole samples, in milliseconds.
double DelayOf(int32_t w);
}  // namespace KimbrelWords
