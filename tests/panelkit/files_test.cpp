// The settings-file core: fields at fixed offsets in little-endian order,
// the header rule, field checks, atomic saving and whole-file loading; and
// the Tessaro files built on it (round trip, and a refusal for every kind of
// bad field naming its section).
#include "SettingsFile.h"
#include "TessaroRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/resource.h>

using namespace SettingsFile;
using TessaroFile::Section;

namespace {

// Builds expected bytes from int literals, each cut to a char, so values such as 0xFE can be
// written as plain numbers.
QByteArray bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b)
        out.append(static_cast<char>(v));
    return out;
}

// Gives an empty array when the file cannot be opened, so a missing file never equals a non-empty
// expectation.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing ASSERT_TRUE here returns only from this helper, so the calling test keeps running.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

TEST(SettingsFileCore, FieldsAreLittleEndianAtTheirOffsets) {
    Writer w(24);
    // At(2) sets a base that later offsets are added to: I32(0) fills bytes 2 to 5, U8(4) byte 6,
    // and F64(6) bytes 8 to 15.
    w.At(2).I32(0, -2);
    w.U8(4, 1);
    w.F64(6, 1.0);
    // With the base of 2, this field would take bytes 23 to 26 of a 24-byte buffer; the check on
    // bytes 16 onward shows no part of it was written either.
    w.I32(21, 5);   // would run past the end: not written
    EXPECT_EQ(w.Data().mid(2, 5), bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x01}));
    // 1.0 as an IEEE double has 0x3F and 0xF0 as its two high bytes, so little-endian order puts
    // them last.
    EXPECT_EQ(w.Data().mid(8, 8), bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(w.Data().size(), 24);
    EXPECT_EQ(w.Data().mid(16), QByteArray(8, '\0'));
    // The reader takes the same base, so I32(20) would need bytes 22 to 25 of 24.
    Reader r(w.Data());
    r.At(2);
    EXPECT_EQ(r.I32(0), -2);
    EXPECT_EQ(r.U8(4), 1);
    EXPECT_EQ(r.F64(6), 1.0);
    EXPECT_EQ(r.I32(20), 0);   // past the end reads 0
}

TEST(SettingsFileCore, ChecksOfEveryFieldKind) {
    // Fields are packed with no alignment: the int sits at 17 and the double after it at 21.
    Writer w(40);
    w.F64(0, 5.0);
    w.F64(8, std::numeric_limits<double>::quiet_NaN());
    w.U8(16, 2);
    w.I32(17, 9);
    w.F64(21, 2.999);
    w.F64(29, -std::numeric_limits<double>::infinity());
    Reader r(w.Data());
    struct Case {
        std::function<void(Check&)> check;
        bool ok;
    };
    // A Flag at 0 passes because the lowest byte of 5.0 is zero, while byte 16 holds 2; Code(17,
    // 0, 9) passes and (0, 8) fails, so both bounds are inclusive.
    const Case cases[] = {
        {[](Check& c) { c.Real(0, -12, 12); }, true},
        {[](Check& c) { c.Real(0, -12, 4.9); }, false},
        {[](Check& c) { c.Real(8, -1e300, 1e300); }, false},   // NaN
        {[](Check& c) { c.Real(29, -1e308, 0); }, false},      // -inf
        {[](Check& c) { c.Flag(16); }, false},
        {[](Check& c) { c.Flag(0); }, true},
        {[](Check& c) { c.Code(17, 0, 8); }, false},
        {[](Check& c) { c.Code(17, 0, 9); }, true},
        {[](Check& c) { c.RealIndex(21, 3); }, true},          // 2.999 is item 2
        {[](Check& c) { c.RealIndex(0, 3); }, false},
        {[](Check& c) { c.RealIndex(8, 3); }, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets a fresh Check, so one case's failure cannot leak into the next.
        Check k(r);
        c.check(k);
        EXPECT_EQ(k.Ok(), c.ok) << "case " << i;
        ++i;
    }
    Check k(r);
    // Real(0) passes, Flag(16) fails, and Code(17, 0, 1) fails too, yet the offset kept is 16.
    k.Real(0, -12, 12).Flag(16).Code(17, 0, 1);
    EXPECT_FALSE(k.Ok());
    EXPECT_EQ(k.FailedOffset(), 16u);   // the first failure is kept
}

TEST(SettingsFileCore, HeaderRule) {
    const auto h = MakeHeader("Quenlor Vida Tessaro Rev 2", "2.31");
    // The header is 45 bytes: the product text in bytes 0 to 39 and the version in 40 to 44, each
    // field ending in a zero byte.
    QByteArray file(reinterpret_cast<const char*>(h.data()), 45);
    // The last field allows a version prefix: "2.31" passes under "2.3" with it and fails as an
    // exact match.
    const HeaderRule rev2{"Quenlor Vida Tessaro Rev 2", {"2.2", "2.3"}, true};
    const HeaderRule exact{"Quenlor Vida Tessaro Rev 2", {"2.2", "2.3"}, false};
    EXPECT_TRUE(HeaderMatches(file, rev2));     // the firmware check's prefix rule
    EXPECT_FALSE(HeaderMatches(file, exact));
    // One byte short of the header is refused before any text is compared.
    EXPECT_FALSE(HeaderMatches(file.left(44), rev2));
    // The product must fill its whole field up to the zero byte, and the case of each letter
    // counts.
    EXPECT_FALSE(HeaderMatches(file, {"Quenlor Vida Tessaro", {"2.2", "2.3"}, true}));
    EXPECT_FALSE(HeaderMatches(file, {"quenlor vida tessaro rev 2", {"2.2", "2.3"}, true}));
    const auto h24 = MakeHeader("Quenlor Vida Tessaro Rev 2", "2.4");
    EXPECT_FALSE(HeaderMatches(QByteArray(reinterpret_cast<const char*>(h24.data()), 45), rev2));
    // A product field without its zero byte does not end inside its field.
    QByteArray full = file;
    // Filling all 40 product bytes overwrites byte 39, so the field has no terminator.
    for (int i = 0; i < 40; ++i)
        full[i] = 'Q';
    EXPECT_FALSE(HeaderMatches(full, {std::string(40, 'Q'), {"2.3"}, true}));
    // Over-long texts are cut to their fields; byte 39 and 44 stay zero.
    const auto cut = MakeHeader(std::string(50, 'x'), "2.100");
    EXPECT_EQ(cut[39], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.data()) + 40, 4), "2.10");
    EXPECT_EQ(cut[44], 0);
}

TEST(SettingsFileCore, AFailedSaveLeavesTheOldFileByteForByte) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/old.dcf");
    const QByteArray old(1309, 'o');
    writeAll(path, old);
    // A file system that takes no more than 512 bytes (root writes anywhere,
    // so the limit stands in for a full or read-only disk).
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the
    // process; the limit and handler are put back right after the save, so the later writes here
    // are not limited.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult r = SaveAtomically(path, QByteArray(1309, 'n'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(r.Ok());
    // The save got as far as opening its file but failed writing; the old content and a folder
    // holding only old.dcf show the partly written file was removed.
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.dcf")});   // no leftovers

    // A folder that does not exist: nothing is created.
    const SaveResult none = SaveAtomically(dir.path() + QStringLiteral("/no/such/f.dcf"), old);
    // When the folder is missing, opened stays false, which tells this case apart from a failed
    // write.
    EXPECT_FALSE(none.opened);
    EXPECT_FALSE(none.Ok());

    // And a good save replaces the file whole.
    ASSERT_TRUE(SaveAtomically(path, QByteArray(1309, 'n')).Ok());
    EXPECT_EQ(readAll(path), QByteArray(1309, 'n'));
}

TEST(SettingsFileCore, LoadingReadsNoMoreThanOneByteOverTheSize) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/big.dcf");
    writeAll(path, QByteArray(100000, 'x'));
    // Reading stops at size + 1 bytes: the 100000-byte file gives 1310 for 1309, enough to tell an
    // oversize file from an exact one.
    const auto data = LoadWhole(path, 1309);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 1310);
    EXPECT_FALSE(LoadWhole(dir.path() + QStringLiteral("/missing.dcf"), 1309));
    EXPECT_FALSE(LoadWhole(dir.path(), 1309));   // a folder
}

// ---- the Tessaro files -----------------------------------------------------

namespace {

// Values differ per channel and zone, so a round trip that moved or swapped a field would not give
// them back.
TTessaroSettings sample(const TTessaroFileModel& m) {
    TTessaroSettings s;
    for (int c = 0; c < 8; ++c) {
        s.inputs[c].Gain = -c * 1.5;
        s.inputs[c].HighPassBypass = c % 2;
        s.inputs[c].HighPassFreq = 20 + c * 10;
        s.inputs[c].AutoMixerMode = c % 2;
        s.inputs[c].NOMSend = 1 - c % 2;
        s.inputs[c].LowShelfGain = c - 4;
        s.inputs[c].HighShelfGain = 4 - c;
    }
    // Outputs follow the model's zone count and the crosspoints its Crosspoints(), so one sample
    // fits both models.
    s.outputs.resize(m.zones);
    for (int z = 0; z < m.zones; ++z) {
        auto& o = s.outputs[z];
        o.ParaGain[1] = -z;
        o.ParaQ[0] = 0.5 + z * 0.5;
        o.ParaFreq[1] = 250 * (z + 1);
        o.LimiterBypass = z % 2;
        o.LimiterThreshold = -z * 10;
        o.OutputGain = -z;
        o.DuckerPrimary = z;
        // Zone 0 gets 0; any other zone z gets 8 - z, so zone 3 gets 5.
        o.DuckerSecondary = z ? 8 - z : 0;
        // Zone 3 gets 12 - 3 = 9, the value checked after the Rev 2 round trip.
        o.OutputSource = 12 - z;
    }
    s.nonDsp.MicGain[1] = 1.9;
    s.nonDsp.LogicInput[7] = 28;
    s.nonDsp.MuteCobraNetOut[1][5] = 1;
    s.crosspoints.assign(m.Crosspoints(), 0);
    s.crosspoints[m.Crosspoints() - 1] = -123456;
    return s;
}

// replace with a same-length array overwrites in place, so the file keeps its size.
void put(QByteArray& f, int off, const QByteArray& b) { f.replace(off, b.size(), b); }
// Spoilt values go through Writer, so they use the file's own little-endian layout.
QByteArray f64(double v) {
    Writer w(8);
    w.F64(0, v);
    return w.Data();
}
QByteArray i32(int32_t v) {
    Writer w(4);
    w.I32(0, v);
    return w.Data();
}

}  // namespace

TEST(TessaroFiles, RoundTripAndSizes) {
    for (const TTessaroFileModel* m : {&TTessaroFileModel::TessaroRev2(), &TTessaroFileModel::Tessaro()}) {
        const TTessaroSettings s = sample(*m);
        const QByteArray file = TessaroFile::Encode(*m, m->rev2 ? "2.3" : "1.1", s);
        // Rev 2 files are 1309 bytes and the older model's 901, the sizes LoadWhole and the
        // truncation cases rely on.
        EXPECT_EQ(file.size(), m->rev2 ? 1309 : 901);
        const auto d = TessaroFile::Decode(*m, file);
        ASSERT_TRUE(d.settings) << m->product;
        // Encoding the decoded settings gives back the same bytes, so decoding drops nothing that
        // encoding wrote.
        EXPECT_EQ(TessaroFile::Encode(*m, m->rev2 ? "2.3" : "1.1", *d.settings), file);
        EXPECT_EQ(d.settings->nonDsp.MicGain[1], 1.9);
        EXPECT_EQ(d.settings->crosspoints.back(), -123456);
        if (m->rev2)
            EXPECT_EQ(d.settings->outputs[3].OutputSource, 9);
        else
            EXPECT_EQ(d.settings->nonDsp.MuteCobraNetOut[1][5], 1);
    }
    // One model's file is foreign to the other.
    const auto& rev2 = TTessaroFileModel::TessaroRev2();
    const auto& old = TTessaroFileModel::Tessaro();
    // Each model refuses the other's file; which check refuses it is left to the decoder.
    EXPECT_FALSE(TessaroFile::Decode(rev2, TessaroFile::Encode(old, "1.1", sample(old))).settings);
    EXPECT_FALSE(TessaroFile::Decode(old, TessaroFile::Encode(rev2, "2.3", sample(rev2))).settings);
}

TEST(TessaroFiles, EveryBadFieldIsRefusedNamingItsSection) {
    const auto& m = TTessaroFileModel::TessaroRev2();
    const QByteArray good = TessaroFile::Encode(m, "2.31", sample(m));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Input records are 64 bytes each (in + 64 * 7 + 56 is in the eighth) and output records 128
    // (out + 128 * 3 is the fourth zone).
    const int in = m.InputsOffset(), out = m.OutputsOffset(), nd = m.NonDspOffset();
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> spoil;
        Section section;
    };
    const Case cases[] = {
        {"44 bytes", [](QByteArray& f) { f.truncate(44); }, Section::Header},
        {"version 2.4", [](QByteArray& f) { f[42] = '4'; }, Section::Header},
        {"product case", [](QByteArray& f) { f[0] = 'q'; }, Section::Header},
        {"ends in the inputs", [](QByteArray& f) { f.truncate(45 + 100); }, Section::Inputs},
        {"ends in the outputs", [&](QByteArray& f) { f.truncate(out + 10); }, Section::Outputs},
        {"ends in the non-DSP record", [&](QByteArray& f) { f.truncate(nd + 95); }, Section::NonDsp},
        {"ends in the crosspoints", [](QByteArray& f) { f.truncate(1308); }, Section::Crosspoints},
        {"gain +20 dB", [&](QByteArray& f) { put(f, in + 64 * 3, f64(20)); }, Section::Inputs},
        {"gain NaN", [&](QByteArray& f) { put(f, in, f64(nan)); }, Section::Inputs},
        {"bypass 2", [&](QByteArray& f) { f[in + 8] = 2; }, Section::Inputs},
        {"automixer mode 2", [&](QByteArray& f) { put(f, in + 24, i32(2)); }, Section::Inputs},
        {"low-shelf corner 0", [&](QByteArray& f) { put(f, in + 40, f64(0)); }, Section::Inputs},
        {"high-shelf corner inf", [&](QByteArray& f) { put(f, in + 64 * 7 + 56, f64(inf)); }, Section::Inputs},
        {"Q 0", [&](QByteArray& f) { put(f, out + 16, f64(0)); }, Section::Outputs},
        {"limiter attack 2 s", [&](QByteArray& f) { put(f, out + 128 + 64, f64(2)); }, Section::Outputs},
        {"ducker primary 9", [&](QByteArray& f) { put(f, out + 112, i32(9)); }, Section::Outputs},
        {"output source -1", [&](QByteArray& f) { put(f, out + 128 * 3 + 120, i32(-1)); }, Section::Outputs},
        {"mic gain 3.0", [&](QByteArray& f) { put(f, nd + 8, f64(3.0)); }, Section::NonDsp},
        {"phantom power 2", [&](QByteArray& f) { put(f, nd + 32, i32(2)); }, Section::NonDsp},
        {"logic input 29", [&](QByteArray& f) { put(f, nd + 64 + 4 * 7, i32(29)); }, Section::NonDsp},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy of the good file, so at most one fault is present at a
        // time.
        QByteArray f = good;
        c.spoil(f);
        const auto d = TessaroFile::Decode(m, f);
        EXPECT_FALSE(d.settings) << c.what;
        // Sections are compared as ints, so a mismatch prints as a number.
        EXPECT_EQ(static_cast<int>(d.failed), static_cast<int>(c.section)) << c.what;
    }
    // Spare and padding bytes are not looked at, nor bytes after the last record.
    const auto longer = TessaroFile::Decode(m, good + QByteArray("\n"));
    ASSERT_TRUE(longer.settings);
    EXPECT_EQ(TessaroFile::Encode(m, "2.31", *longer.settings), good);
    QByteArray f = good;
    // Bytes in + 9 and out + 124 are left unchecked by the decoder, so these changes still decode.
    f[in + 9] = 0x55;
    f[out + 124] = 0x55;
    EXPECT_TRUE(TessaroFile::Decode(m, f).settings);
    EXPECT_EQ(TessaroFile::LoadErrorText(Section::NonDsp), QStringLiteral("Load Error: Cannot load Arm Control data"));
}
