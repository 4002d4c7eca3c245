// The Pravik settings records and files: layouts at their offsets, round
// trips, and the refusals that keep a bad file from changing anything.
#include "PravikRecords.h"

#include "IoWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Sizes follow from these entries: header 45 bytes, then the general bytes, then one record per
// channel, 152 bytes without the reserved range and 216 with it. For example, the K8 gives 45 + 8
// + 8 * 152 = 1269.
const TPravikFileModel kK8{"Quenlor Vida PravikK8", 8, 8, false, 10};
const TPravikFileModel kV2{"Quenlor Vida PravikV2", 0, 2, true, 50};
const TPravikFileModel kJ3{"Quenlor Vida PravikJ3", 4, 5, true, 10};

// Values depend on c so that records differ: channel 1 gets bypass 1, threshold -11.5 and ratio 3.
TPravikCtrlData sample(int c) {
    TPravikCtrlData d;
    d.CompBypass = c % 2;
    d.CompThreshold = -10.5 - c;
    d.CompRatio = 2 + c;
    d.CompAttack = 0.02;
    d.CompRelease = 0.3;
    d.HighPassBypass = 1;
    d.HighPassFreq = 80;
    d.LowShelfFreq = 400;
    d.LowShelfGain = -6;
    d.EQGain = 3;
    d.EQBandwidth = 1.5;
    d.EQFreq = 1200;
    d.HighShelfFreq = 3000;
    d.HighShelfGain = 2;
    d.LowPassBypass = 0;
    d.LowPassFreq = 12000;
    d.Gain = -20;
    d.Mute = 1;
    d.Invert = 0;
    d.Delay = 3.3;
    return d;
}

PravikFile::Settings settings(const TPravikFileModel& m) {
    PravikFile::Settings s;
    // General bytes run 1, 0, 0, 1, 0, 0 and so on, so the section is not all zero.
    for (int k = 0; k < m.generalBytes; ++k)
        s.general.push_back(k % 3 == 0);
    for (int c = 0; c < m.channels; ++c)
        s.channels.push_back(sample(c));
    return s;
}

// Reads eight raw bytes as a double, without any byte-order conversion.
double f64(const QByteArray& b, int off) {
    double v;
    std::memcpy(&v, b.constData() + off, 8);   // the machines we build for are little-endian
    return v;
}

}  // namespace

// Record offsets are taken from channel 2's record (index 1), starting at 45 + generalBytes +
// RecordSize(), which is 205 for the K8.
TEST(PravikRecords, SizesAndFieldOffsets) {
    EXPECT_EQ(kK8.Size(), 1269);
    EXPECT_EQ(kV2.Size(), 477);
    EXPECT_EQ(kJ3.Size(), 1129);
    struct Case {
        const TPravikFileModel* m;
        int delayAt, hpFreqAt, muteAt, lpBypassAt;
    };
    for (const Case& c : {Case{&kK8, 144, 48, 136, 112}, Case{&kJ3, 208, 80, 200, 176}, Case{&kV2, 208, 80, 200, 176}}) {
        const QByteArray f = PravikFile::Encode(*c.m, settings(*c.m));
        ASSERT_EQ(f.size(), c.m->Size());
        // "Quenlor Vida Pravik" is 19 characters, so the first 21 bytes hold the whole product
        // text ending in the model code.
        EXPECT_EQ(QByteArray(f.constData(), 21), QByteArray("Quenlor Vida Pravik") + c.m->product.substr(19, 2).c_str());
        EXPECT_EQ(QByteArray(f.constData() + 40, 4), QByteArray("1.0\0", 4));
        const int rec1 = 45 + c.m->generalBytes + c.m->RecordSize();   // channel 2
        EXPECT_DOUBLE_EQ(f64(f, rec1 + c.delayAt), 3.3);
        EXPECT_DOUBLE_EQ(f64(f, rec1 + c.hpFreqAt), 80);
        // Channel 1's threshold is -10.5 - 1 = -11.5, stored at offset 8 in both record layouts.
        EXPECT_DOUBLE_EQ(f64(f, rec1 + 8), -11.5);
        EXPECT_EQ(f[rec1 + c.muteAt], 1);
        EXPECT_EQ(f[rec1 + c.lpBypassAt], 0);
        // CompBypass of channel 1 is 1 % 2 = 1, the byte at offset 0; bytes 1 to 7 after it are
        // padding.
        EXPECT_EQ(f[rec1 + 0], 1);
        // Padding and reserved ranges are zero.
        for (int k = 1; k < 8; ++k)
            EXPECT_EQ(f[rec1 + k], 0);
        // The 216-byte layout keeps bytes 40 to 71 zero, which shifts the high-pass fields and
        // everything after them by 32.
        if (c.m->reserved) {
            for (int k = 40; k < 72; ++k)
                EXPECT_EQ(f[rec1 + k], 0) << k;
        }
        // Past the header's texts, only zeros.
        for (int k = 21; k < 40; ++k)
            EXPECT_EQ(f[k], 0);
        // The header is 45 bytes: product text at 0 to 20, zeros to 39, "1.0" with its terminating
        // zero at 40 to 43, and a zero at 44.
        EXPECT_EQ(f[44], 0);
    }
}

TEST(PravikRecords, RoundTripsEveryModel) {
    for (const TPravikFileModel* m : {&kK8, &kV2, &kJ3}) {
        const auto s = settings(*m);
        const auto d = PravikFile::Decode(*m, PravikFile::Encode(*m, s));
        ASSERT_TRUE(d.settings) << m->product;
        EXPECT_EQ(d.settings->general, s.general);
        ASSERT_EQ(d.settings->channels.size(), s.channels.size());
        for (size_t c = 0; c < s.channels.size(); ++c) {
            // Comparing the threshold's bytes checks that the double survives bit for bit.
            EXPECT_EQ(std::memcmp(&d.settings->channels[c].CompThreshold, &s.channels[c].CompThreshold, 8), 0);
            EXPECT_EQ(d.settings->channels[c].Delay, s.channels[c].Delay);
            EXPECT_EQ(d.settings->channels[c].Mute, s.channels[c].Mute);
            EXPECT_EQ(d.settings->channels[c].EQBandwidth, s.channels[c].EQBandwidth);
        }
    }
}

TEST(PravikRecords, BadFilesAreRefusedNamingTheirSection) {
    using S = PravikFile::Section;
    const QByteArray good = PravikFile::Encode(kK8, settings(kK8));
    struct Case {
        const char* name;
        QByteArray file;
        S failed;
    };
    auto patched = [&good](int off, const QByteArray& bytes) {
        QByteArray b = good;
        b.replace(off, bytes.size(), bytes);
        return b;
    };
    auto real = [&patched](int off, double v) {
        QByteArray b(8, '\0');
        std::memcpy(b.data(), &v, 8);
        return patched(off, b);
    };
    // 45 + 8 + 4 * 152 = 661, the start of the fifth record (channel 5 in the list, index 4) of a
    // K8 file.
    const int ch5 = 45 + 8 + 4 * 152;
    const Case cases[] = {
        {"J3 file", PravikFile::Encode(kJ3, settings(kJ3)), S::Control},
        {"version 1.1", patched(40, QByteArray("1.1")), S::Control},
        {"empty", QByteArray(), S::Control},
        {"header only", good.left(45), S::General},
        {"cut inside record 5", good.left(ch5 + 100), S::Channels},
        {"flag 2", patched(45 + 1, QByteArray(1, '\2')), S::General},
        {"NaN threshold", real(ch5 + 8, std::nan("")), S::Channels},
        {"delay 1000 ms", real(ch5 + 144, 1000), S::Channels},
        {"ratio 0", real(ch5 + 16, 0), S::Channels},
        {"bandwidth 0", real(ch5 + 80, 0), S::Channels},
        {"gain +20 dB", real(ch5 + 128, 20), S::Channels},
        {"infinite shelf", real(ch5 + 56, INFINITY), S::Channels},
        {"mute 7", patched(ch5 + 136, QByteArray(1, '\7')), S::Channels},
    };
    for (const Case& c : cases) {
        const auto d = PravikFile::Decode(kK8, c.file);
        EXPECT_FALSE(d.settings) << c.name;
        EXPECT_EQ(d.failed, c.failed) << c.name;
    }
    // Bytes after the last record are ignored.
    const auto longer = PravikFile::Decode(kK8, good + QByteArray("\nxyz"));
    ASSERT_TRUE(longer.settings);
    EXPECT_EQ(PravikFile::Encode(kK8, *longer.settings), good);
    EXPECT_EQ(PravikFile::LoadErrorText(S::Control), QStringLiteral("File does not match device"));
    EXPECT_EQ(PravikFile::LoadErrorText(S::General), QStringLiteral("Load Error: Cannot load General data"));
    EXPECT_EQ(PravikFile::LoadErrorText(S::Channels), QStringLiteral("Load Error: Cannot load Local Channel data"));
    // The V2 has no general data: its records follow the header.
    const QByteArray v2 = PravikFile::Encode(kV2, settings(kV2));
    EXPECT_TRUE(PravikFile::Decode(kV2, v2).settings);
    // With no general section, a 100-byte V2 file holds the header and 55 bytes of its first
    // 216-byte record, so the refusal names the channels.
    EXPECT_EQ(PravikFile::Decode(kV2, v2.left(100)).failed, S::Channels);
}

TEST(PravikRecords, EveryFieldAtItsOffset) {
    // field, offset in the 152-byte record, offset in the 216-byte one; each
    // field gets a value no other field has.
    struct Field {
        const char* name;
        bool flag;
        int k8At, j3At;
        double TPravikCtrlData::*real;
        uint8_t TPravikCtrlData::*bit;
    };
    using D = TPravikCtrlData;
    const Field fields[] = {
        {"CompBypass", true, 0, 0, nullptr, &D::CompBypass},
        {"CompThreshold", false, 8, 8, &D::CompThreshold, nullptr},
        {"CompRatio", false, 16, 16, &D::CompRatio, nullptr},
        {"CompAttack", false, 24, 24, &D::CompAttack, nullptr},
        {"CompRelease", false, 32, 32, &D::CompRelease, nullptr},
        {"HighPassBypass", true, 40, 72, nullptr, &D::HighPassBypass},
        {"HighPassFreq", false, 48, 80, &D::HighPassFreq, nullptr},
        {"LowShelfFreq", false, 56, 88, &D::LowShelfFreq, nullptr},
        {"LowShelfGain", false, 64, 96, &D::LowShelfGain, nullptr},
        {"EQGain", false, 72, 104, &D::EQGain, nullptr},
        {"EQBandwidth", false, 80, 112, &D::EQBandwidth, nullptr},
        {"EQFreq", false, 88, 120, &D::EQFreq, nullptr},
        {"HighShelfFreq", false, 96, 128, &D::HighShelfFreq, nullptr},
        {"HighShelfGain", false, 104, 136, &D::HighShelfGain, nullptr},
        {"LowPassBypass", true, 112, 176, nullptr, &D::LowPassBypass},
        {"LowPassFreq", false, 120, 184, &D::LowPassFreq, nullptr},
        {"Gain", false, 128, 192, &D::Gain, nullptr},
        {"Mute", true, 136, 200, nullptr, &D::Mute},
        {"Invert", true, 137, 201, nullptr, &D::Invert},
        {"Delay", false, 144, 208, &D::Delay, nullptr},
    };
    // In range for every control, distinct across fields and channels.
    auto value = [](int field, int c) { return 1.0 + field + 0.125 * c; };
    // Flag K (in field order) of channel C is bit C of its column: no two
    // flag fields alike over the channels.
    auto flagOf = [&fields](int field, int c) {
        // Five fields are flags. flagOf counts the flag fields before this field to pick its
        // column, so HighPassBypass (one flag before it) uses 0x92, and on channel 1 it reads
        // (0x92 >> 1) & 1 = 1.
        static const int columns[5] = {0x23, 0x92, 0xD9, 0xCE, 0xC4};
        int k = 0;
        for (int f = 0; f < field; ++f)
            k += fields[f].flag ? 1 : 0;
        return uint8_t((columns[k] >> c) & 1);
    };
    auto realRange = [](const char* name) -> std::pair<double, double> {
        const std::string n = name;
        if (n == "CompThreshold") return {-100, 0};
        if (n == "CompRatio") return {1, 100};
        if (n == "CompAttack") return {0.001, 1};
        if (n == "CompRelease") return {0.01, 30};
        if (n == "HighPassFreq") return {20, 300};
        if (n == "LowShelfGain" || n == "EQGain" || n == "HighShelfGain") return {-12, 12};
        if (n == "EQBandwidth") return {0.1, 3};
        if (n == "EQFreq") return {300, 3000};
        if (n == "LowPassFreq") return {2000, 20000};
        if (n == "Gain") return {-100, 12};
        if (n == "Delay") return {0.5, 10};   // never 0, which an unwritten field reads as
        return {20, 20000};
    };
    // The value of field F on channel C, inside that field's range.
    auto inRange = [&](int f, int c) {
        const auto [lo, hi] = realRange(fields[f].name);
        // Folds the value into the field's range: CompThreshold is field 1, so on channel 2 its
        // value is 1 + 1 + 0.25 = 2.25, giving -100 + 2.25 = -97.75.
        return lo + std::fmod(value(f, c), hi - lo);
    };
    for (const TPravikFileModel* m : {&kK8, &kV2, &kJ3}) {
        SCOPED_TRACE(m->product);
        PravikFile::Settings s;
        for (int k = 0; k < m->generalBytes; ++k)
            s.general.push_back(uint8_t(k % 2));
        for (int c = 0; c < m->channels; ++c) {
            D d;
            for (size_t f = 0; f < std::size(fields); ++f) {
                if (fields[f].flag)
                    d.*fields[f].bit = flagOf(int(f), c);
                else
                    d.*fields[f].real = inRange(int(f), c);
            }
            s.channels.push_back(d);
        }
        const QByteArray file = PravikFile::Encode(*m, s);
        ASSERT_EQ(file.size(), m->Size());
        for (int k = 0; k < m->generalBytes; ++k)
            EXPECT_EQ(file[45 + k], k % 2) << k;
        // Written at its offset, and read back from there.
        const auto d = PravikFile::Decode(*m, file);
        ASSERT_TRUE(d.settings);
        EXPECT_EQ(d.settings->general, s.general);
        for (int c = 0; c < m->channels; ++c) {
            const int rec = 45 + m->generalBytes + c * m->RecordSize();
            const D& back = d.settings->channels[c];
            for (size_t f = 0; f < std::size(fields); ++f) {
                SCOPED_TRACE(std::string(fields[f].name) + " channel " + std::to_string(c));
                // Models with the reserved range use the 216-byte offsets; the K8 uses the
                // 152-byte ones.
                const int at = rec + (m->reserved ? fields[f].j3At : fields[f].k8At);
                const double want = fields[f].flag ? flagOf(int(f), c) : inRange(int(f), c);
                // A flag byte is compared as a number against want, which is a double, so both
                // kinds of field share one check.
                EXPECT_EQ(fields[f].flag ? uint8_t(file[at]) : f64(file, at), want);
                EXPECT_EQ(fields[f].flag ? back.*fields[f].bit : back.*fields[f].real, want);
            }
        }
    }
}

TEST(PravikRecords, AFilesBandIsOneThePanelReadsBackFromTheUnit) {
    // Whatever band a file holds that the decoder accepts, the words its load
    // sends are read back as a band making the same "a" word, with the
    // frequency and gain read from the unit's other words; every band the
    // units' own decoder gives (0.1 to 3 octaves) is accepted; and the very
    // wide bands whose words no search finds again (most of 40 to 50
    // octaves) are refused, naming the field.
    int refused = 0, cases = 0;
    // Hz runs over 28 values from 300 to 2919, times 5 gains and 11 bandwidths, giving 1540 cases.
    for (int hz = 300; hz <= 3000; hz += 97) {
        for (double dB : {-12.0, -6.5, 0.0, 4.5, 12.0}) {
            for (double octaves : {1e-4, 0.1, 1.0, 3.0, 10.0, 30.0, 40.0, 45.0, 50.0, 100.0, 400.0}) {
                ++cases;
                PravikFile::Settings s = settings(kK8);
                s.channels[5].EQFreq = hz;
                s.channels[5].EQGain = dB;
                s.channels[5].EQBandwidth = octaves;
                // Clearing the recorded refusal makes FirstRefused report this decode's offset,
                // not one left over from an earlier case.
                SettingsFile::ResetRefused();
                const PravikFile::Decoded d = PravikFile::Decode(kK8, PravikFile::Encode(kK8, s));
                const int32_t word = *IoWords::BandWord(hz, dB, octaves);
                // The frequency and gain are put through their word encodings and back, as the
                // panel would read them from the unit, so the bandwidth search gets the same
                // inputs the panel would have.
                const double keptHz = IoWords::MidFreq().Value(*IoWords::MidFreq().Word(hz), 300, 3000);
                const double keptDb = IoWords::Level().Value(*IoWords::Level().Word(dB), -12, 12);
                const std::optional<double> found = IoWords::Bandwidth(word, keptHz, keptDb);
                if (!d.settings) {
                    ++refused;
                    // A refused bandwidth must lie outside 0.1 to 3 octaves, the range the unit's
                    // own decoder gives.
                    EXPECT_FALSE(octaves >= 0.1 && octaves <= 3.0) << hz << ' ' << dB << ' ' << octaves;
                    EXPECT_EQ(d.failed, PravikFile::Section::Channels);
                    const SettingsFile::Refused r = SettingsFile::FirstRefused();
                    ASSERT_TRUE(r.set);
                    // Record index 5 is labelled "CH 6": channel names count from one.
                    EXPECT_EQ(PravikFile::FieldName(kK8, r.offset), QStringLiteral("the mid band's bandwidth of CH 6"));
                    continue;
                }
                ASSERT_TRUE(found) << hz << ' ' << dB << ' ' << octaves;
                // For an accepted band, the bandwidth found from the word and the kept values must
                // encode back to the same word.
                EXPECT_EQ(IoWords::BandWord(keptHz, keptDb, *found), word) << hz << ' ' << dB << ' ' << octaves;
            }
        }
    }
    // With 1540 cases, this needs more than 77 refusals.
    EXPECT_GT(refused, cases / 20);
}
