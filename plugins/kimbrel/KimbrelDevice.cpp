/*
 * Turns panel values into the unit's 32-bit coefficient words and back, and maps each model's DSP
 * block parameters to the registers the writes and reads name. The KimbrelWords encoders wrap the
 * coefficient library. Its decoders start from the library's inverse, then search for the value
 * with the fewest decimals that encodes to the same word. TKimbrelDeviceBase holds the mixer, link
 * and sine registers and the helpers that build one-, two- and partner-word writes for core_. The
 * two derived devices list their own channel blocks in channelLookups. Each constructor opens the
 * session, starts the poll thread, and only then has core_.Resolve fill every register string from
 * the description file, so no write or read may run before construction ends.
 */
#include "KimbrelDevice.h"

#include "DevicePollThread.h"
#include "PluginEntry.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <algorithm>
#include <cmath>

namespace {
// An infinite coefficient fails the write like NaN does: held at the word's
// end it would reach the unit as full scale.
std::optional<int32_t> toWord(double v) {
    // Returns none for NaN and for both infinities; a finite value gets whatever cruncher::toWord
    // gives, which may also be none.
    return std::isfinite(v) ? cruncher::toWord(v) : std::nullopt;
}
}  // namespace
using Item = TDspDeviceCore::Item;

namespace KimbrelWords {
// Each encoder picks one coefficient of a library block by the selector in its first argument and
// turns it into a word. Any non-finite coefficient gives none, and the setters then carry that
// none into their write.
std::optional<int32_t> ShelfG(bool high, double gain) {
    return toWord(high ? CRUNCHER_HighShelf(0, gain, 0.0) : CRUNCHER_LowShelf(0, gain, 0.0));
}
std::optional<int32_t> ShelfA(bool high, double hz, double gain) {
    return toWord(high ? CRUNCHER_HighShelf(1, hz, gain) : CRUNCHER_LowShelf(1, hz, gain));
}
std::optional<int32_t> PeqG(double gain) { return toWord(CRUNCHER_ParaEQ(2, 0.0, gain, 0.0)); }
std::optional<int32_t> PeqB(double hz) { return toWord(CRUNCHER_ParaEQ(1, hz, 0.0, 0.0)); }
std::optional<int32_t> PeqA(double hz, double gain, double bw) { return toWord(CRUNCHER_ParaEQ(0, hz, gain, bw)); }
// The library takes the threshold shifted by 23 dB; ThresholdOf subtracts the same 23, so the pair
// stays inverse.
std::optional<int32_t> Threshold(double dB) { return toWord(CRUNCHER_Compressor(2, dB + 23.0)); }
std::optional<int32_t> Ratio(double r) { return toWord(CRUNCHER_Compressor(4, r)); }
std::optional<int32_t> Attack(double s) { return toWord(CRUNCHER_Compressor(0, s)); }
std::optional<int32_t> Release(double s) { return toWord(CRUNCHER_Compressor(1, s)); }
std::optional<int32_t> Delay(double ms) { return toWord(CRUNCHER_Delay(1, 0, ms)); }
std::optional<int32_t> SineOmega(double hz) { return toWord(CRUNCHER_SineWaveGenerator(1, hz)); }
std::optional<int32_t> SineGain(double dB) { return toWord(CRUNCHER_SineWaveGenerator(0, dB)); }

// Finds the closed range of inputs within MIN..MAX that all encode to WORD, searching from GUESS.
// Gives none for a NaN guess, for bounds that are reversed or NaN, when the clamped guess has no
// word, and when the search crosses WORD without ever landing on it.
std::optional<Span> SpanOf(const Encoder& encode, int32_t word, double guess, double min, double max) {
    // Written as a negation so that a NaN bound also fails.
    if (std::isnan(guess) || !(min <= max))
        return std::nullopt;
    // A guess outside the range starts from the nearest end, so a decoder answer a little past the
    // range can still be searched.
    guess = std::clamp(guess, min, max);
    // Where X's word lies from WORD: -1 below, 0 on it, 1 above; none outside
    // MIN..MAX or without a word.
    auto side = [&](double x) -> std::optional<int> {
        // Negated so that a NaN x counts as outside, like a value beyond the bounds.
        if (!(x >= min && x <= max))
            return std::nullopt;
        const std::optional<int32_t> w = encode(x);
        if (!w)
            return std::nullopt;
        return *w < word ? -1 : *w > word ? 1 : 0;
    };
    // The first step scales with x, e.g. 1e-13 at x = 1000, and is floored at 1e-22 so a search
    // from zero still moves; doubling it 200 times covers any finite range.
    auto firstStep = [](double x) { return std::max(std::abs(x), 1e-6) * 1e-16; };
    const std::optional<int> at = side(guess);
    if (!at)
        return std::nullopt;
    double in = guess;
    // A guess already on WORD skips straight to measuring the span's ends.
    if (*at != 0) {
        // Outward from the guess to the word, or past it; then halved down to
        // it. A word the encoder steps over has no value.
        std::optional<double> found;
        bool skipped = false;
        double step = firstStep(guess);
        // Each doubling of the step tries below the guess, then above, and stops at the first
        // value on WORD or the first crossing.
        for (int k = 0; k < 200 && !found && !skipped; ++k, step *= 2)
            for (double dir : {-1.0, 1.0}) {
                const double x = guess + dir * step;
                const std::optional<int> sx = side(x);
                // No word there, or outside the range: try the other direction or a larger step.
                if (!sx)
                    continue;
                if (*sx == 0) {
                    found = x;
                    break;
                }
                // Still on the guess's side of WORD: the step has not reached it yet.
                if (*sx == *at)
                    continue;
                // Bisection keeps a on the guess's side and b on the far side, so WORD lies
                // between them in encoder order.
                double a = guess, b = x;
                for (int j = 0; j < 2200 && !found; ++j) {
                    const double m = a + (b - a) / 2;
                    const std::optional<int> sm = side(m);
                    // Stops when no double lies between a and b, or when the midpoint has no word
                    // at all.
                    if (m == a || m == b || !sm)
                        break;
                    if (*sm == 0)
                        found = m;
                    else
                        (*sm == *at ? a : b) = m;
                }
                // A crossing that bisection could not land on means the encoder jumps over WORD,
                // so no input gives it; this also ends the outer loop.
                skipped = !found;
                break;
            }
        if (!found)
            return std::nullopt;
        in = *found;
    }
    // The span's ends: outward until the word changes, then halved to the last value on it.
    auto end = [&](double dir) {
        double inside = in, step = firstStep(in);
        for (int k = 0; k < 200; ++k, step *= 2) {
            const double x = in + dir * step;
            const std::optional<int> sx = side(x);
            // Still on WORD: remember this point and try a larger step.
            if (sx && *sx == 0) {
                inside = x;
                continue;
            }
            double a = inside, b = x;
            for (int j = 0; j < 2200; ++j) {
                const double m = a + (b - a) / 2;
                if (m == a || m == b)
                    break;
                const std::optional<int> sm = side(m);
                (sm && *sm == 0 ? a : b) = m;
            }
            // a is always on WORD, so the end returned is the last double found to give it.
            return a;
        }
        // Never left WORD within 200 doublings: the farthest point tried is the end.
        return inside;
    };
    const double lo = end(-1.0), hi = end(1.0);
    return Span{std::min(lo, hi), std::max(lo, hi)};
}

namespace {
// Mostly the decoder's answer is on the word already: the fewest decimals
// near it that stay on it, with no search of the word's span. None when
// GUESS is not on WORD.
std::optional<double> nearGuess(const Encoder& encode, int32_t word, double guess, double min, double max) {
    // A guess off WORD or outside the range gives none, so Exact falls back to the full span
    // search.
    if (std::isnan(guess) || guess < min || guess > max || encode(guess) != word)
        return std::nullopt;
    // Tries 0 to 17 decimals and returns the first rounding still on WORD. Example: a guess of
    // 999.9999999997 whose word 1000 also gives returns 1000 at d = 0.
    for (int d = 0; d <= 17; ++d) {
        const double p = std::pow(10.0, d);
        const double c = std::round(guess * p) / p;
        if (c >= min && c <= max && encode(c) == word)
            return c;
    }
    // No shorter rounding kept the word: the guess itself is on it.
    return guess;
}

// Of S, all of whose values give WORD, the one with the fewest decimals.
double pick(const Encoder& encode, int32_t word, Span s, double guess) {
    // At each decimal count it tries the rounded midpoint, the low end rounded up and the high end
    // rounded down. Example: span 2.4999..2.5003 fails at d = 0 (3, 3, 2) and gives 2.5 at d = 1.
    const double mid = s.lo + (s.hi - s.lo) / 2;
    auto gives = [&](double c) { return c >= s.lo && c <= s.hi && encode(c) == word; };
    for (int d = 0; d <= 17; ++d) {
        const double p = std::pow(10.0, d);
        for (double c : {std::round(mid * p) / p, std::ceil(s.lo * p) / p, std::floor(s.hi * p) / p})
            if (gives(c))
                return c;
    }
    // The midpoint of a span is taken as giving WORD when no rounding did.
    return gives(guess) ? guess : mid;
}
}  // namespace

// Gives the shortest value for WORD when a cheap rounding of the guess works, else the shortest in
// its searched span, and the library's guess unchanged when no span is found.
double Exact(const Encoder& encode, int32_t word, double guess, double min, double max) {
    if (const std::optional<double> near = nearGuess(encode, word, guess, min, max))
        return *near;
    const std::optional<Span> s = SpanOf(encode, word, guess, min, max);
    return s ? pick(encode, word, *s, guess) : guess;
}

// Gain is decoded first because the shelf corner's word depends on it: ShelfCornerOf needs the
// decoded gain.
double ShelfGainOf(bool high, int32_t g) {
    const double guess = high ? UNCRUNCH_HighShelf(0, g, 0.0) : UNCRUNCH_LowShelf(0, g, 0.0);
    return Exact([high](double x) { return ShelfG(high, x); }, g, guess);
}
double ShelfCornerOf(bool high, int32_t a, double gain) {
    const double guess = high ? UNCRUNCH_HighShelf(1, a, gain) : UNCRUNCH_LowShelf(1, a, gain);
    // The corner search is bounded to 0 to 24000 Hz; gain is captured so the encoder rebuilds the
    // same word.
    return Exact([high, gain](double x) { return ShelfA(high, x, gain); }, a, guess, 0.0, 24000.0);
}
// Frequency decodes alone, but bandwidth needs both the band's frequency and gain, so decode those
// first.
double PeqGainOf(int32_t g) { return Exact(PeqG, g, UNCRUNCH_ParaEQ(2, g, 0.0, 0.0)); }
double PeqFreqOf(int32_t b) { return Exact(PeqB, b, UNCRUNCH_ParaEQ(3, b, 0.0, 0.0), 0.0, 24000.0); }
// Unlike Exact, gives none when no bandwidth in 1e-6 to 1000 encodes to the word, so the caller
// can show the knob's end instead of a wrong width.
std::optional<double> PeqBandwidthOf(int32_t a, double hz, double gain) {
    const Encoder encode = [hz, gain](double x) { return PeqA(hz, gain, x); };
    // The coefficient library's own decoder stops at 0.1 and 3 octaves, a
    // thousandth below the band: only a start.
    const double guess = UNCRUNCH_ParaEQ(4, a, hz, gain);
    if (const std::optional<double> near = nearGuess(encode, a, guess, 1e-6, 1000.0))
        return near;
    // One search of the word's span: none, and no bandwidth gives the word.
    const std::optional<Span> s = SpanOf(encode, a, guess, 1e-6, 1000.0);
    if (!s)
        return std::nullopt;
    return pick(encode, a, *s, guess);
}
// Each decoder refines the library's inverse; the positive lower bounds of ratio, attack and
// release keep the search above zero.
double ThresholdOf(int32_t w) { return Exact(Threshold, w, UNCRUNCH_Compressor(2, w) - 23.0); }
double RatioOf(int32_t w) { return Exact(Ratio, w, UNCRUNCH_Compressor(4, w), 1e-9); }
double AttackOf(int32_t w) { return Exact(Attack, w, UNCRUNCH_Compressor(0, w), 1e-12); }
double ReleaseOf(int32_t w) { return Exact(Release, w, UNCRUNCH_Compressor(1, w), 1e-12); }
double DelayOf(int32_t w) { return Exact(Delay, w, UNCRUNCH_Delay(1, 0, w)); }
}  // namespace KimbrelWords

using namespace KimbrelWords;

namespace {

std::string num(int n) { return std::to_string(n); }

std::optional<int32_t> flag(bool b) { return b ? 1 : 0; }
// Mute is bit 0 and invert bit 1: mute alone gives 1, both give 3. Never none, so these registers
// always get a word.
std::optional<int32_t> muteInvert(bool mute, bool invert) { return (mute ? 1 : 0) + (invert ? 2 : 0); }

}  // namespace

// Returns kNoIdentifier from the enclosing setter before any word is built when the channel or the
// partner index fails its check.
#define KIMBREL_CHECK(c, p)                   \
    if (!channelOk(c) || !partnerOk(p))       \
        return kNoIdentifier;

// ---- the shared part -----------------------------------------------------------

TKimbrelDeviceBase::TKimbrelDeviceBase(const std::string& address, TDspDeviceCore::LookupFailText failText,
                                       Settings& settings)
    : core_({address, settings.demo, settings.folder.isEmpty() ? PluginEntry::PluginFolder() : settings.folder,
             std::move(settings.fatal), 75, 1, std::move(failText)}) {}

TKimbrelDeviceBase::~TKimbrelDeviceBase() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

// The poll thread reports the unit's description and MAC through SetDeviceInfo, and on failure
// abandons the core with the text it gives.
void TKimbrelDeviceBase::StartPollThread(bool asked, bool demo, const std::string& address, const char* plugin) {
    pollThread_ = TDevicePollThread::StartFor(
        asked, demo, address, plugin,
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { core_.Abandon(t); });
}

// The gain word folds mute and invert into one coefficient: mute multiplies it by 0, invert
// negates it. Example: word w inverted is -w; INT32_MIN inverted clamps to INT32_MAX.
std::optional<int32_t> TKimbrelDeviceBase::GainWord(double dB, bool mute, bool invert) {
    const auto w = toWord(CRUNCHER_Gain(dB));
    if (!w)
        return std::nullopt;
    // In 64 bits: the negated word of a saturated gain would not fit.
    const int64_t v = static_cast<int64_t>(*w) * (mute ? 0 : 1) * (invert ? -1 : 1);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Block and parameter names are looked up in the description file. The mixer's settings registers
// are numbered one after another in output-major order.
std::vector<TDspDeviceCore::Lookup> TKimbrelDeviceBase::sharedLookups() {
    std::vector<Lookup> o;
    o.reserve(365);
    for (int out = 1; out <= kMatrixOutputs; ++out) {
        for (int in = 1; in <= kMatrixInputs; ++in) {
            o.push_back({"Crosspoint Mixer", "input_" + num(in) + "_output_" + num(out) + "_send",
                         &Mixer.Send[in - 1][out - 1]});
            // Example: input 2 to output 3 is user_int_(2 * kMatrixInputs + 2).
            o.push_back({"Matrix Levels", "user_int_" + num((out - 1) * kMatrixInputs + in), &Mixer.Level[in - 1][out - 1]});
        }
        o.push_back({"Output Levels", "user_int_" + num(out), &Mixer.OutputLevel[out - 1]});
        o.push_back({"Output Buttons", "user_int_" + num(out), &Mixer.OutputButton[out - 1]});
    }
    for (int in = 1; in <= kMatrixInputs; ++in) {
        o.push_back({"Input Levels", "user_int_" + num(in), &Mixer.InputLevel[in - 1]});
        o.push_back({"Input Buttons", "user_int_" + num(in), &Mixer.InputButton[in - 1]});
    }
    o.push_back({"StereoLink", "user_int_1", &StereoLink});
    o.push_back({"Sine", "omega", &Sine.Omega});
    o.push_back({"Sine", "gain", &Sine.Gain});
    return o;
}

// Lists the register names Resolve filled, channel blocks first, then shared ones, in lookup
// order; a parameter the file lacked appears as it was left.
std::vector<std::string> TKimbrelDeviceBase::Table() {
    std::vector<std::string> out;
    for (const auto& l : channelLookups())
        out.push_back(*l.dest);
    for (const auto& l : sharedLookups())
        out.push_back(*l.dest);
    return out;
}

int TKimbrelDeviceBase::SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }

// Without a partner, a missing word is refused here with kRefusedWord and nothing is sent; with
// one, the word, missing or not, goes to SetWithPartner with the partner's register.
int TKimbrelDeviceBase::oneWord(const std::string& oid, const std::string* partner, std::optional<int32_t> w) {
    if (!partner) {
        if (!w)
            return kRefusedWord;
        return SetIntegerOID(oid, *w);
    }
    return core_.SetWithPartner({{&oid, w}}, {partner});
}

// Differs from oneWord only without a partner: the single word goes through core_.Set as a list,
// so a missing word meets Set's rule instead of kRefusedWord.
int TKimbrelDeviceBase::oneWordList(const std::string& oid, const std::string* partner, std::optional<int32_t> w) {
    if (!partner)
        return core_.Set({{&oid, w}});
    return core_.SetWithPartner({{&oid, w}}, {partner});
}

// Both partner registers are needed to link; with either missing only the channel's own two words
// are written. Linked, each word goes to the channel and then to its partner before the next word.
int TKimbrelDeviceBase::twoWords(const std::string& o1, const std::string& o2, std::optional<int32_t> w1,
                                 std::optional<int32_t> w2, const std::string* p1, const std::string* p2) {
    if (!p1 || !p2)
        return core_.Set({{&o1, w1}, {&o2, w2}});
    return core_.Set({{&o1, w1}, {p1, w1}, {&o2, w2}, {p2, w2}});
}

// Four coefficients from the library's selectors 0, 2, 4 and 6 come first, then the frequency and
// bypass registers; the channel-data writes copy only the first four and add those two registers
// themselves. Any nonzero bypass bypasses both the coefficients and the flag.
std::vector<Item> TKimbrelDeviceBase::filterItems(const THighPassType& f, int order, double hz, uint8_t bypass) {
    auto coef = [&](int sel) { return toWord(CRUNCHER_HP_LP_Filter(sel, order, order, hz, 0.0, bypass ? 1 : 0)); };
    return {{&f.A1, coef(0)}, {&f.B1, coef(2)}, {&f.C1, coef(4)}, {&f.K, coef(6)},
            {&f.UserInt2, toWord(hz)}, {&f.UserInt1, flag(bypass != 0)}};
}

// The partner's six registers are listed in the same order as the channel's items, so
// SetWithPartner can pair them one for one.
int TKimbrelDeviceBase::filterSix(const THighPassType& ch, const THighPassType* partner, int order, double hz,
                                  uint8_t bypass) {
    const auto items = filterItems(ch, order, hz, bypass);
    if (!partner)
        return core_.Set(items);
    std::vector<const std::string*> p;
    for (const auto& it : filterItems(*partner, order, hz, bypass))
        p.push_back(it.first);
    return core_.SetWithPartner(items, p);
}

// W receives the link word, then the sine's omega and gain.
int TKimbrelDeviceBase::GetGeneralData(int32_t w[3]) { return core_.Get({&StereoLink, &Sine.Omega, &Sine.Gain}, w); }

int TKimbrelDeviceBase::SetGeneralData(const TGeneralData& d) {
    // InLink1 is bit 0, InLink2 bit 1, OutLink1 bit 2, OutLink2 bit 3; InLink1 with OutLink2 gives
    // 9.
    const int32_t link = (d.InLink1 ? 1 : 0) + (d.InLink2 ? 2 : 0) + (d.OutLink1 ? 4 : 0) + (d.OutLink2 ? 8 : 0);
    return core_.Set({{&StereoLink, link}, {&Sine.Omega, SineOmega(d.SineFreq)}, {&Sine.Gain, SineGain(d.SineGain)}});
}

int TKimbrelDeviceBase::SetStereoLink(int32_t word) { return SetIntegerOID(StereoLink, word); }
int TKimbrelDeviceBase::SetSineOmega(int32_t word) { return SetIntegerOID(Sine.Omega, word); }
int TKimbrelDeviceBase::SetSineGain(int32_t word) { return SetIntegerOID(Sine.Gain, word); }
// The tone dialog reads the unit the way the panel reads its general record.
int TKimbrelDeviceBase::GetSineWaveData(int32_t w[2]) {
    int32_t g[3];
    const int r = GetGeneralData(g);
    // W is written only on success, so a failed read leaves the caller's words unchanged.
    if (r == 0) {
        w[0] = g[1];
        w[1] = g[2];
    }
    return r;
}

// Group G covers outputs 3G to 3G+2 (0-based), so groups 0 to 3 reach 12 outputs. OUT is filled
// output by output, each with every input: out[k * kMatrixInputs + i].
int TKimbrelDeviceBase::GetCrosspointGroup(int32_t out[39], int group, bool sends) {
    if (group < 0 || group > 3)
        return kNoIdentifier;
    std::vector<const std::string*> ids;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kMatrixInputs; ++i)
            ids.push_back(sends ? &Mixer.Send[i][3 * group + k] : &Mixer.Level[i][3 * group + k]);
    return core_.Get(ids, out);
}

// BUF holds the whole table, not just the group, and its two layouts differ: sends are indexed
// output-major (o * kMatrixInputs + i), levels input-major (i * kMatrixOutputs + o).
int TKimbrelDeviceBase::SetCrosspointGroup(const int32_t buf[kCrosspoints], int group, bool sends) {
    if (group < 0 || group > 3)
        return kNoIdentifier;
    std::vector<Item> items;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kMatrixInputs; ++i) {
            const int o = 3 * group + k;
            if (sends)
                items.emplace_back(&Mixer.Send[i][o], buf[o * kMatrixInputs + i]);
            else
                items.emplace_back(&Mixer.Level[i][o], buf[i * kMatrixOutputs + o]);
        }
    return core_.Set(items);
}

// W holds every input level, then every output level, in the same layout SetMatrixFaderData
// writes.
int TKimbrelDeviceBase::GetMatrixFaderData(int32_t w[25]) {
    std::vector<const std::string*> ids;
    for (auto& s : Mixer.InputLevel)
        ids.push_back(&s);
    for (auto& s : Mixer.OutputLevel)
        ids.push_back(&s);
    return core_.Get(ids, w);
}

int TKimbrelDeviceBase::SetMatrixFaderData(const int32_t w[25]) {
    std::vector<Item> items;
    for (int i = 0; i < kMatrixInputs; ++i)
        items.emplace_back(&Mixer.InputLevel[i], w[i]);
    for (int o = 0; o < kMatrixOutputs; ++o)
        items.emplace_back(&Mixer.OutputLevel[o], w[kMatrixInputs + o]);
    return core_.Set(items);
}

int TKimbrelDeviceBase::GetMatrixButtonData(int32_t w[25]) {
    std::vector<const std::string*> ids;
    for (auto& s : Mixer.InputButton)
        ids.push_back(&s);
    for (auto& s : Mixer.OutputButton)
        ids.push_back(&s);
    return core_.Get(ids, w);
}

// Input i packs bytes i, 13+i and 26+i into bits 0, 1 and 2 of its word; output o packs bytes 39+o
// and 51+o into bits 0 and 1. Example: b[0] and b[26] set make input 0's word 5.
int TKimbrelDeviceBase::SetMatrixButtonData(const uint8_t b[kMatrixButtonBytes]) {
    std::vector<Item> items;
    for (int i = 0; i < kMatrixInputs; ++i)
        items.emplace_back(&Mixer.InputButton[i], (b[i] ? 1 : 0) + (b[13 + i] ? 2 : 0) + (b[26 + i] ? 4 : 0));
    for (int o = 0; o < kMatrixOutputs; ++o)
        items.emplace_back(&Mixer.OutputButton[o], (b[39 + o] ? 1 : 0) + (b[51 + o] ? 2 : 0));
    return core_.Set(items);
}

namespace {
bool inputOk(int i) { return i >= 0 && i < kMatrixInputs; }
bool outputOk(int o) { return o >= 0 && o < kMatrixOutputs; }
}  // namespace

// ROW writes input K's send to every output, otherwise every input's send to output K; the button
// or level register goes last in the same write.
int TKimbrelDeviceBase::sendsThen(bool row, int k, const int32_t* sends, const std::string& reg, int32_t value) {
    std::vector<Item> items;
    for (int j = 0; j < (row ? kMatrixOutputs : kMatrixInputs); ++j)
        items.emplace_back(row ? &Mixer.Send[k][j] : &Mixer.Send[j][k], sends[j]);
    items.emplace_back(&reg, value);
    return core_.Set(items);
}

// An index outside the matrix returns kNoIdentifier before anything is sent; the output setters
// below do the same.
int TKimbrelDeviceBase::SetMatrixInputButtons(int in, int32_t buttons, const int32_t sends[kMatrixOutputs]) {
    return inputOk(in) ? sendsThen(true, in, sends, Mixer.InputButton[in], buttons) : kNoIdentifier;
}

int TKimbrelDeviceBase::SetMatrixInputFader(int in, int32_t level, const int32_t sends[kMatrixOutputs]) {
    return inputOk(in) ? sendsThen(true, in, sends, Mixer.InputLevel[in], level) : kNoIdentifier;
}

int TKimbrelDeviceBase::SetMatrixOutputButtons(int out, int32_t buttons, const int32_t sends[kMatrixInputs]) {
    return outputOk(out) ? sendsThen(false, out, sends, Mixer.OutputButton[out], buttons) : kNoIdentifier;
}

int TKimbrelDeviceBase::SetMatrixOutputFader(int out, int32_t level, const int32_t sends[kMatrixInputs]) {
    return outputOk(out) ? sendsThen(false, out, sends, Mixer.OutputLevel[out], level) : kNoIdentifier;
}

// The send is listed before the level, both in one write.
int TKimbrelDeviceBase::SetCrosspoint(int in, int out, int32_t level, int32_t send) {
    if (!inputOk(in) || !outputOk(out))
        return kNoIdentifier;
    return core_.Set({{&Mixer.Send[in][out], send}, {&Mixer.Level[in][out], level}});
}

// Runs on the poll thread through the callback StartPollThread gives it.
void TKimbrelDeviceBase::SetDeviceInfo(std::string description, std::string mac) {
    Description_ = std::move(description);
    MACAddress_ = std::move(mac);
}

// The member pointer picks the same register in the channel and in its partner, so one helper
// serves every compressor and limiter parameter; a negative P means no partner.
int TKimbrelDeviceBase::compressorOne(const std::array<TCompressorType, 4>& block,
                                      std::string TCompressorType::*field, int c, std::optional<int32_t> w, int p) {
    KIMBREL_CHECK(c, p)
    return oneWord(block[c].*field, p < 0 ? nullptr : &(block[p].*field), w);
}

int TKimbrelDeviceBase::SetCompressorBypass(int c, uint8_t f, int p) {
    return compressorOne(Compressor, &TCompressorType::Bypass, c, flag(f != 0), p);
}
int TKimbrelDeviceBase::SetCompressorThreshold(int c, double dB, int p) {
    return compressorOne(Compressor, &TCompressorType::Threshold, c, Threshold(dB), p);
}
int TKimbrelDeviceBase::SetCompressorRatio(int c, double r, int p) {
    return compressorOne(Compressor, &TCompressorType::Ratio, c, Ratio(r), p);
}
int TKimbrelDeviceBase::SetCompressorAttack(int c, double s, int p) {
    return compressorOne(Compressor, &TCompressorType::Attack, c, Attack(s), p);
}
int TKimbrelDeviceBase::SetCompressorRelease(int c, double s, int p) {
    return compressorOne(Compressor, &TCompressorType::Release, c, Release(s), p);
}
int TKimbrelDeviceBase::SetLimiterBypass(int c, uint8_t f, int p) {
    return compressorOne(Limiter, &TCompressorType::Bypass, c, flag(f != 0), p);
}
int TKimbrelDeviceBase::SetLimiterThreshold(int c, double dB, int p) {
    return compressorOne(Limiter, &TCompressorType::Threshold, c, Threshold(dB), p);
}
int TKimbrelDeviceBase::SetLimiterAttack(int c, double s, int p) {
    return compressorOne(Limiter, &TCompressorType::Attack, c, Attack(s), p);
}
int TKimbrelDeviceBase::SetLimiterRelease(int c, double s, int p) {
    return compressorOne(Limiter, &TCompressorType::Release, c, Release(s), p);
}

// MI picks which settings register the write sets: UserInt2 holds the mute and invert bits,
// UserInt1 the gain's own word. G always gets the combined word from GainWord.
int TKimbrelDeviceBase::gainTwo(const std::array<TGainType, 4>& block, bool mi, int c, double dB, bool mute,
                                bool invert, int p, std::optional<PartnerGain> own) {
    KIMBREL_CHECK(c, p)
    const auto& g = block[c];
    const std::string TGainType::*reg = mi ? &TGainType::UserInt2 : &TGainType::UserInt1;
    const std::optional<int32_t> word = GainWord(dB, mute, invert);
    const std::optional<int32_t> value = mi ? muteInvert(mute, invert) : toWord(dB);
    if (p < 0)
        return twoWords(g.G, g.*reg, word, value, nullptr, nullptr);
    const auto& pg = block[p];
    // Without OWN the partner gets exactly the channel's words.
    if (!own)
        return twoWords(g.G, g.*reg, word, value, &pg.G, &(pg.*reg));
    // The partner takes the register the write sets; its gain word is made
    // with what it keeps of the rest.
    const std::optional<int32_t> theirs = mi ? GainWord(own->dB, mute, invert) : GainWord(dB, own->mute, own->invert);
    return core_.Set({{&g.G, word}, {&pg.G, theirs}, {&(g.*reg), value}, {&(pg.*reg), value}});
}

// Both words are written because the corner's word depends on the gain as well.
int TKimbrelDeviceBase::shelfGain(const TShelfEQType& s, const TShelfEQType* ps, bool high, double gain, double hz) {
    return twoWords(s.G, s.A, ShelfG(high, gain), ShelfA(high, hz, gain), ps ? &ps->G : nullptr,
                    ps ? &ps->A : nullptr);
}

// A given A is the unit's kept word and is sent as it is instead of being rebuilt from the width,
// since a rebuilt word could differ.
int TKimbrelDeviceBase::peqGain(const TParametricEQType& q, const TParametricEQType* pq, double gain, double hz,
                                double bw, std::optional<int32_t> a) {
    return twoWords(q.G, q.A, PeqG(gain), a ? a : PeqA(hz, gain, bw), pq ? &pq->G : nullptr, pq ? &pq->A : nullptr);
}

int TKimbrelDeviceBase::peqFreq(const TParametricEQType& q, const TParametricEQType* pq, double gain, double hz,
                                double bw, std::optional<int32_t> a) {
    return twoWords(q.A, q.B, a ? a : PeqA(hz, gain, bw), PeqB(hz), pq ? &pq->A : nullptr, pq ? &pq->B : nullptr);
}

// A bandwidth write re-encodes A from the width shown and never uses a kept word.
int TKimbrelDeviceBase::bandWord(const TParametricEQType& q, const TParametricEQType* pq, BandWord what, double gain,
                                 double hz, double bw, std::optional<int32_t> a) {
    switch (what) {
    case BandWord::Gain: return peqGain(q, pq, gain, hz, bw, a);
    case BandWord::Freq: return peqFreq(q, pq, gain, hz, bw, a);
    case BandWord::Bandwidth: break;
    }
    return oneWord(q.A, pq ? &pq->A : nullptr, PeqA(hz, gain, bw));
}

// Registers are written in the order the items are added; the limiter's items have no ratio.
void TKimbrelDeviceBase::compressorItems(std::vector<Item>& items, const TCompressorType& k, bool bypass, double dB,
                                         double ratio, double attack, double release) {
    items.emplace_back(&k.Bypass, flag(bypass));
    items.emplace_back(&k.Threshold, Threshold(dB));
    items.emplace_back(&k.Ratio, Ratio(ratio));
    items.emplace_back(&k.Attack, Attack(attack));
    items.emplace_back(&k.Release, Release(release));
}

void TKimbrelDeviceBase::limiterItems(std::vector<Item>& items, const TCompressorType& l, bool bypass, double dB,
                                      double attack, double release) {
    items.emplace_back(&l.Bypass, flag(bypass));
    items.emplace_back(&l.Threshold, Threshold(dB));
    items.emplace_back(&l.Attack, Attack(attack));
    items.emplace_back(&l.Release, Release(release));
}

void TKimbrelDeviceBase::peqItems(std::vector<Item>& items, const TParametricEQType& q, double gain, double hz,
                                  double bw) {
    items.emplace_back(&q.A, PeqA(hz, gain, bw));
    items.emplace_back(&q.B, PeqB(hz));
    items.emplace_back(&q.G, PeqG(gain));
}

void TKimbrelDeviceBase::gainItems(std::vector<Item>& items, const TGainType& g, double dB, bool mute, bool invert) {
    items.emplace_back(&g.G, GainWord(dB, mute, invert));
    items.emplace_back(&g.UserInt1, toWord(dB));
    items.emplace_back(&g.UserInt2, muteInvert(mute, invert));
}

void TKimbrelDeviceBase::compressorLookups(std::vector<Lookup>& o, const std::string& block, TCompressorType& k,
                                           bool limiter) {
    // The two blocks list their parameters in different orders.
    if (limiter)
        for (auto [p, d] : {std::pair{"dsp_bypass", &k.Bypass}, {"threshold", &k.Threshold}, {"dsp_ratio", &k.Ratio},
                            {"dsp_attack", &k.Attack}, {"dsp_release", &k.Release}})
            o.push_back({block, p, d});
    else
        for (auto [p, d] : {std::pair{"dsp_bypass", &k.Bypass}, {"threshold", &k.Threshold}, {"dsp_attack", &k.Attack},
                            {"dsp_release", &k.Release}, {"dsp_ratio", &k.Ratio}})
            o.push_back({block, p, d});
}

// Each band has three registers named a, b and g in its block.
void TKimbrelDeviceBase::peqLookups(std::vector<Lookup>& o, const std::string& block, TParametricEQType& q) {
    o.push_back({block, "a", &q.A});
    o.push_back({block, "b", &q.B});
    o.push_back({block, "g", &q.G});
}

// ---- KimbrelPoE ----------------------------------------------------------------

TKimbrelPoEDevice::TKimbrelPoEDevice(const std::string& address, bool startPollThread, Settings settings)
    : TKimbrelDeviceBase(address, TDspDeviceCore::StandardLookupFailText, settings) {
    // The session is opened before the poll thread starts and before Resolve fills the registers.
    core_.OpenSession(QStringLiteral("KimbrelPoEDevice constructor error: SnmpMgrOpen"));
    StartPollThread(startPollThread, settings.demo, address, "KimbrelPoE");
    // Every channel parameter is required; the mixer, link and sine are not.
    core_.Resolve(kDescriptionFile, channelLookups(), sharedLookups());
}

// Reserves 57 per channel: 27 input registers (6 high pass, 2 low shelf, 3 band, 2 high shelf, 6
// low pass, 5 compressor, 3 gain) and 30 output ones (15 band, 6 high pass, 5 limiter, 3 gain, 1
// delay).
std::vector<TDspDeviceCore::Lookup> TKimbrelPoEDevice::channelLookups() {
    std::vector<Lookup> o;
    o.reserve(57 * 4);
    auto hp = [&o](const std::string& b, THighPassType& f) {
        for (auto [p, d] : {std::pair{"a_1", &f.A1}, {"b_1", &f.B1}, {"c_1", &f.C1}, {"k", &f.K}})
            o.push_back({b, p, d});
        o.push_back({b + " Settings", "user_int_1", &f.UserInt1});
        o.push_back({b + " Settings", "user_int_2", &f.UserInt2});
    };
    auto gain = [&o](const std::string& b, TGainType& g) {
        o.push_back({b, "g", &g.G});
        o.push_back({b + " Settings", "user_int_1", &g.UserInt1});
        o.push_back({b + " Settings", "user_int_2", &g.UserInt2});
    };
    for (int c = 0; c < 4; ++c) {
        const std::string in = "CH" + num(c + 1) + " Input Processing/";
        hp(in + "High Pass", InHighPass[c]);
        o.push_back({in + "Low Shelf", "a", &InLowShelf[c].A});
        o.push_back({in + "Low Shelf", "g", &InLowShelf[c].G});
        peqLookups(o, in + "Parametric 1", InParametricEQ[c]);
        o.push_back({in + "High Shelf", "a", &InHighShelf[c].A});
        o.push_back({in + "High Shelf", "g", &InHighShelf[c].G});
        hp(in + "Low Pass", InLowPass[c]);
        compressorLookups(o, in + "Compressor/Compressor", Compressor[c], false);
        gain(in + "Gain", InGain[c]);
    }
    for (int c = 0; c < 4; ++c) {
        const std::string out = "CH" + num(c + 1) + " Output Processing/";
        for (int b = 0; b < 5; ++b)
            peqLookups(o, out + "Parametric " + num(b + 1), OutParametricEQ[c][b]);
        hp(out + "High Pass", OutHighPass[c]);
        compressorLookups(o, out + "Limiter/Compressor", Limiter[c], true);
        gain(out + "Gain", OutGain[c]);
        o.push_back({out + "Delay 20ms", "delay_1", &OutDelay[c]});
    }
    return o;
}

// Passes the record unchanged, so this model's word carries the output link bits too.
int TKimbrelPoEDevice::SetGeneralData(const TGeneralData& d) { return TKimbrelDeviceBase::SetGeneralData(d); }

int TKimbrelPoEDevice::GetLocalInputChannelData(int32_t w[19], int c) {
    if (!channelOk(c))
        return kNoIdentifier;
    const auto &hp = InHighPass[c], &lp = InLowPass[c];
    const auto& k = Compressor[c];
    // W's 19 words follow this list's order: a band's gain, frequency and width words come as G, B
    // and A.
    return core_.Get({&hp.UserInt1, &hp.UserInt2, &InLowShelf[c].A, &InLowShelf[c].G, &InParametricEQ[c].G,
                      &InParametricEQ[c].B, &InParametricEQ[c].A, &InHighShelf[c].A, &InHighShelf[c].G, &lp.UserInt1,
                      &lp.UserInt2, &k.Bypass, &k.Threshold, &k.Ratio, &k.Attack, &k.Release, &InGain[c].G,
                      &InGain[c].UserInt1, &InGain[c].UserInt2},
                     w);
}

// 25 words: each of the five bands gives G, B and A, then the ten registers below.
int TKimbrelPoEDevice::GetLocalOutputChannelData(int32_t w[25], int c) {
    if (!channelOk(c))
        return kNoIdentifier;
    std::vector<const std::string*> ids;
    for (const auto& q : OutParametricEQ[c])
        ids.insert(ids.end(), {&q.G, &q.B, &q.A});
    const auto& l = Limiter[c];
    ids.insert(ids.end(), {&OutHighPass[c].UserInt1, &OutHighPass[c].UserInt2, &l.Bypass, &l.Threshold, &l.Attack,
                           &l.Release, &OutGain[c].G, &OutGain[c].UserInt1, &OutGain[c].UserInt2, &OutDelay[c]});
    return core_.Get(ids, w);
}

int TKimbrelPoEDevice::SetLocalInputChannelData(const TLocalInputChannelData& d, int c, std::optional<int32_t> link) {
    if (!channelOk(c))
        return kNoIdentifier;
    std::vector<Item> items;
    const auto hp = filterItems(InHighPass[c], 2, d.HighPassFreq, d.HighPassBypass);
    // Only the four coefficients are copied; the bypass and frequency registers follow in the
    // other order.
    items.insert(items.end(), hp.begin(), hp.begin() + 4);
    items.emplace_back(&InHighPass[c].UserInt1, flag(d.HighPassBypass));
    items.emplace_back(&InHighPass[c].UserInt2, toWord(d.HighPassFreq));
    items.emplace_back(&InLowShelf[c].A, ShelfA(false, d.LowShelfFreq, d.LowShelfGain));
    items.emplace_back(&InLowShelf[c].G, ShelfG(false, d.LowShelfGain));
    items.emplace_back(&InParametricEQ[c].G, PeqG(d.ParametricEQGain));
    items.emplace_back(&InParametricEQ[c].B, PeqB(d.ParametricEQFreq));
    items.emplace_back(&InParametricEQ[c].A, PeqA(d.ParametricEQFreq, d.ParametricEQGain, d.ParametricEQBandwidth));
    items.emplace_back(&InHighShelf[c].A, ShelfA(true, d.HighShelfFreq, d.HighShelfGain));
    items.emplace_back(&InHighShelf[c].G, ShelfG(true, d.HighShelfGain));
    const auto lp = filterItems(InLowPass[c], 1, d.LowPassFreq, d.LowPassBypass);
    items.insert(items.end(), lp.begin(), lp.begin() + 4);
    items.emplace_back(&InLowPass[c].UserInt1, flag(d.LowPassBypass));
    items.emplace_back(&InLowPass[c].UserInt2, toWord(d.LowPassFreq));
    compressorItems(items, Compressor[c], d.CompressorBypass, d.CompressorThreshold, d.CompressorRatio,
                    d.CompressorAttack, d.CompressorRelease);
    gainItems(items, InGain[c], d.Gain, d.GainMute, d.GainInvert);
    // The link word, when given, goes last, in the same write as the channel.
    if (link)
        items.emplace_back(&StereoLink, *link);
    return core_.Set(items);
}

int TKimbrelPoEDevice::SetLocalOutputChannelData(const TLocalOutputChannelData& d, int c,
                                                 std::optional<int32_t> link) {
    if (!channelOk(c))
        return kNoIdentifier;
    std::vector<Item> items;
    for (int b = 0; b < 5; ++b)
        peqItems(items, OutParametricEQ[c][b], d.ParametricEQGain[b], d.ParametricEQFreq[b], d.ParametricEQBandwidth[b]);
    // One flag for the coefficients and the register alike (a 0.5 in a file
    // would otherwise bypass the filter and record it as active).
    const bool bypass = d.HighPassBypass != 0.0;
    const auto hp = filterItems(OutHighPass[c], 2, d.HighPassFreq, bypass);
    items.insert(items.end(), hp.begin(), hp.begin() + 4);
    items.emplace_back(&OutHighPass[c].UserInt1, flag(bypass));
    items.emplace_back(&OutHighPass[c].UserInt2, toWord(d.HighPassFreq));
    limiterItems(items, Limiter[c], d.LimiterBypass, d.LimiterThreshold, d.LimiterAttack, d.LimiterRelease);
    gainItems(items, OutGain[c], d.Gain, d.GainMute, d.GainInvert);
    // The delay word is built here without the decoding step SetOutDelay applies.
    items.emplace_back(&OutDelay[c], Delay(d.Delay));
    if (link)
        items.emplace_back(&StereoLink, *link);
    return core_.Set(items);
}

// The input high pass is built at order 2 and the low pass at order 1; the partner, when given,
// gets the same six words.
int TKimbrelPoEDevice::SetInHighPass(int c, double hz, uint8_t bypass, int p) {
    KIMBREL_CHECK(c, p)
    return filterSix(InHighPass[c], p < 0 ? nullptr : &InHighPass[p], 2, hz, bypass);
}

int TKimbrelPoEDevice::SetInLowPass(int c, double hz, uint8_t bypass, int p) {
    KIMBREL_CHECK(c, p)
    return filterSix(InLowPass[c], p < 0 ? nullptr : &InLowPass[p], 1, hz, bypass);
}

int TKimbrelPoEDevice::SetOutHighPass(int c, double hz, uint8_t bypass, int p) {
    KIMBREL_CHECK(c, p)
    return filterSix(OutHighPass[c], p < 0 ? nullptr : &OutHighPass[p], 2, hz, bypass);
}

int TKimbrelPoEDevice::SetInLowShelfGain(int c, double gain, double hz, int p) {
    KIMBREL_CHECK(c, p)
    return shelfGain(InLowShelf[c], p < 0 ? nullptr : &InLowShelf[p], false, gain, hz);
}

int TKimbrelPoEDevice::SetInHighShelfGain(int c, double gain, double hz, int p) {
    KIMBREL_CHECK(c, p)
    return shelfGain(InHighShelf[c], p < 0 ? nullptr : &InHighShelf[p], true, gain, hz);
}

int TKimbrelPoEDevice::SetInParametricEQGain(int c, double gain, double hz, double bw, int p) {
    KIMBREL_CHECK(c, p)
    return peqGain(InParametricEQ[c], p < 0 ? nullptr : &InParametricEQ[p], gain, hz, bw);
}

int TKimbrelPoEDevice::SetInParametricEQFreq(int c, double gain, double hz, double bw, int p) {
    KIMBREL_CHECK(c, p)
    return peqFreq(InParametricEQ[c], p < 0 ? nullptr : &InParametricEQ[p], gain, hz, bw);
}

int TKimbrelPoEDevice::SetOutParametricEQGain(int c, int band, double gain, double hz, double bw, int p,
                                              std::optional<int32_t> a) {
    return bandWrite(OutParametricEQ, BandWord::Gain, c, band, gain, hz, bw, p, a);
}
int TKimbrelPoEDevice::SetOutParametricEQFreq(int c, int band, double gain, double hz, double bw, int p,
                                              std::optional<int32_t> a) {
    return bandWrite(OutParametricEQ, BandWord::Freq, c, band, gain, hz, bw, p, a);
}
// A bandwidth write takes no kept A word: it always re-encodes from the width.
int TKimbrelPoEDevice::SetOutParametricEQBandwidth(int c, int band, double gain, double hz, double bw, int p) {
    return bandWrite(OutParametricEQ, BandWord::Bandwidth, c, band, gain, hz, bw, p);
}

int TKimbrelPoEDevice::SetInGain(int c, double dB, bool mute, bool invert, int p, std::optional<PartnerGain> own) {
    return gainTwo(InGain, false, c, dB, mute, invert, p, own);
}
// The MuteInvert setters differ only in writing UserInt2 instead of UserInt1.
int TKimbrelPoEDevice::SetInGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                                           std::optional<PartnerGain> own) {
    return gainTwo(InGain, true, c, dB, mute, invert, p, own);
}
int TKimbrelPoEDevice::SetOutGain(int c, double dB, bool mute, bool invert, int p, std::optional<PartnerGain> own) {
    return gainTwo(OutGain, false, c, dB, mute, invert, p, own);
}
int TKimbrelPoEDevice::SetOutGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                                            std::optional<PartnerGain> own) {
    return gainTwo(OutGain, true, c, dB, mute, invert, p, own);
}

int TKimbrelPoEDevice::SetOutDelay(int c, double& ms, int p) {
    KIMBREL_CHECK(c, p)
    const auto w = Delay(ms);
    // What the word stands for, exactly: the knob then keeps what a read
    // gives back, and a Save and Load write the same word.
    if (w)
        ms = DelayOf(*w);
    return oneWordList(OutDelay[c], p < 0 ? nullptr : &OutDelay[p], w);
}

// ---- Kimbrel -------------------------------------------------------------------

namespace {
// The text names the block and the file's full path; the parameter name is ignored.
TDspDeviceCore::LookupFailText kimbrelFailText(const QString& folder) {
    const QString path = (folder.isEmpty() ? PluginEntry::PluginFolder() : folder) + QStringLiteral("/") +
                         QString::fromLatin1(TKimbrelDevice::kDescriptionFile);
    return [path](const std::string& block, const std::string&) {
        return QStringLiteral("Error retrieving DSP Configuration file...\n") + QString::fromStdString(block) +
               QStringLiteral("\nFile: ") + path + QStringLiteral("\nExiting...");
    };
}
}  // namespace

TKimbrelDevice::TKimbrelDevice(const std::string& address, bool startPollThread, Settings settings)
    : TKimbrelDeviceBase(address, kimbrelFailText(settings.folder), settings) {
    // As in the other model, session, then poll thread, then Resolve.
    core_.OpenSession(QStringLiteral("KimbrelDevice constructor error: CreateSnmpManager"));
    StartPollThread(startPollThread, settings.demo, address, "Kimbrel");
    // Only the file itself is required: a parameter it lacks leaves its field
    // empty, and what needs that field then fails without sending.
    auto order = channelLookups();
    const auto shared = sharedLookups();
    order.insert(order.end(), shared.begin(), shared.end());
    // Channel lookups come first, then the shared ones, the same order Table lists them in.
    core_.Resolve(kDescriptionFile, {}, order);
}

// Reserves 41 per channel: 5 compressor, 2 low shelf, 24 band, 2 high shelf, 3 gain and 5 limiter.
// The gain settings block is named after the channel, and the limiter sits outside the channel's
// input block.
std::vector<TDspDeviceCore::Lookup> TKimbrelDevice::channelLookups() {
    std::vector<Lookup> o;
    o.reserve(41 * 4);
    for (int c = 0; c < 4; ++c) {
        const std::string n = num(c + 1);
        const std::string in = "CH" + n + " Input Processing/";
        compressorLookups(o, in + "Compressor/Compressor", Compressor[c], false);
        o.push_back({in + "Low Shelf", "a", &LowShelf[c].A});
        o.push_back({in + "Low Shelf", "g", &LowShelf[c].G});
        for (int b = 0; b < 8; ++b)
            peqLookups(o, in + "Parametric " + num(b + 1), ParametricEQ[c][b]);
        o.push_back({in + "High Shelf", "a", &HighShelf[c].A});
        o.push_back({in + "High Shelf", "g", &HighShelf[c].G});
        o.push_back({in + "Gain", "g", &Gain[c].G});
        o.push_back({in + "Ch" + n + " Gain", "user_int_1", &Gain[c].UserInt1});
        o.push_back({in + "Ch" + n + " Gain", "user_int_2", &Gain[c].UserInt2});
        compressorLookups(o, "Limiter" + n + "/Compressor", Limiter[c], true);
    }
    return o;
}

int TKimbrelDevice::SetGeneralData(const TGeneralData& d) {
    // This model has no output links: the word never carries bits 2 and 3.
    TGeneralData inputsOnly = d;
    // Example: InLink1 with OutLink1 set sends 1, not 5.
    inputsOnly.OutLink1 = inputsOnly.OutLink2 = false;
    return TKimbrelDeviceBase::SetGeneralData(inputsOnly);
}

// 39 words: 5 compressor, 2 low shelf, 24 band, 2 high shelf, 2 gain settings, 4 limiter. The
// combined gain word G is not read: gain, mute and invert come from the settings registers.
int TKimbrelDevice::GetLocalChannelData(int32_t w[39], int c) {
    if (!channelOk(c))
        return kNoIdentifier;
    const auto& k = Compressor[c];
    std::vector<const std::string*> ids = {&k.Bypass, &k.Threshold, &k.Ratio, &k.Attack, &k.Release,
                                           &LowShelf[c].G, &LowShelf[c].A};
    for (const auto& q : ParametricEQ[c])
        ids.insert(ids.end(), {&q.G, &q.B, &q.A});
    const auto& l = Limiter[c];
    ids.insert(ids.end(), {&HighShelf[c].G, &HighShelf[c].A, &Gain[c].UserInt1, &Gain[c].UserInt2, &l.Bypass,
                           &l.Threshold, &l.Attack, &l.Release});
    return core_.Get(ids, w);
}

int TKimbrelDevice::SetLocalChannelData(const TLocalChannelData& d, int c, bool withLimiter, int32_t link) {
    if (!channelOk(c))
        return kNoIdentifier;
    std::vector<Item> items;
    compressorItems(items, Compressor[c], d.CompressorBypass, d.CompressorThreshold, d.CompressorRatio,
                    d.CompressorAttack, d.CompressorRelease);
    items.emplace_back(&LowShelf[c].G, ShelfG(false, d.LowShelfGain));
    items.emplace_back(&LowShelf[c].A, ShelfA(false, d.LowShelfFreq, d.LowShelfGain));
    for (int b = 0; b < 8; ++b)
        peqItems(items, ParametricEQ[c][b], d.ParametricEQGain[b], d.ParametricEQFreq[b], d.ParametricEQBandwidth[b]);
    items.emplace_back(&HighShelf[c].G, ShelfG(true, d.HighShelfGain));
    items.emplace_back(&HighShelf[c].A, ShelfA(true, d.HighShelfFreq, d.HighShelfGain));
    gainItems(items, Gain[c], d.Gain, d.GainMute, d.GainInvert);
    // One write carries either the limiter or the link word, never both.
    if (withLimiter)
        limiterItems(items, Limiter[c], d.LimiterBypass, d.LimiterThreshold, d.LimiterAttack, d.LimiterRelease);
    else
        items.emplace_back(&StereoLink, link);
    return core_.Set(items);
}

int TKimbrelDevice::SetLowShelfGain(int c, double gain, double hz, int p) {
    KIMBREL_CHECK(c, p)
    return shelfGain(LowShelf[c], p < 0 ? nullptr : &LowShelf[p], false, gain, hz);
}
// Only A is written: the corner's word needs the gain, but the gain's own word does not change.
int TKimbrelDevice::SetLowShelfFreq(int c, double gain, double hz, int p) {
    KIMBREL_CHECK(c, p)
    return oneWord(LowShelf[c].A, p < 0 ? nullptr : &LowShelf[p].A, ShelfA(false, hz, gain));
}
int TKimbrelDevice::SetHighShelfGain(int c, double gain, double hz, int p) {
    KIMBREL_CHECK(c, p)
    return shelfGain(HighShelf[c], p < 0 ? nullptr : &HighShelf[p], true, gain, hz);
}
int TKimbrelDevice::SetHighShelfFreq(int c, double gain, double hz, int p) {
    KIMBREL_CHECK(c, p)
    return oneWord(HighShelf[c].A, p < 0 ? nullptr : &HighShelf[p].A, ShelfA(true, hz, gain));
}

// A is the unit's kept word for this band, sent in place of one rebuilt from the width.
int TKimbrelDevice::SetParametricEQGain(int c, int band, double gain, double hz, double bw, int p,
                                       std::optional<int32_t> a) {
    return bandWrite(ParametricEQ, BandWord::Gain, c, band, gain, hz, bw, p, a);
}
int TKimbrelDevice::SetParametricEQFreq(int c, int band, double gain, double hz, double bw, int p,
                                       std::optional<int32_t> a) {
    return bandWrite(ParametricEQ, BandWord::Freq, c, band, gain, hz, bw, p, a);
}
int TKimbrelDevice::SetParametricEQBandwidth(int c, int band, double gain, double hz, double bw, int p) {
    return bandWrite(ParametricEQ, BandWord::Bandwidth, c, band, gain, hz, bw, p);
}

// Both the gain and the mute/invert setters share gainTwo, so a linked partner's word is built the
// same way in either model.
int TKimbrelDevice::SetInputGain(int c, double dB, bool mute, bool invert, int p, std::optional<PartnerGain> own) {
    return gainTwo(Gain, false, c, dB, mute, invert, p, own);
}
int TKimbrelDevice::SetInputGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                                           std::optional<PartnerGain> own) {
    return gainTwo(Gain, true, c, dB, mute, invert, p, own);
}
