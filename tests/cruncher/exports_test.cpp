// The library shows exactly its C interface and nothing else: no C++ names,
// no helpers, no version node.
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The forty-two C entry points, the generator, compressor and meter families each as a
// CRUNCHER/UNCRUNCH pair, with the version function and the high/low pass unpaired.
const std::set<std::string> kExpected = {
    "CRUNCHER_DLLVersion",
    "CRUNCHER_Gain", "UNCRUNCH_Gain",
    "CRUNCHER_LowShelf", "UNCRUNCH_LowShelf",
    "CRUNCHER_HighShelf", "UNCRUNCH_HighShelf",
    "CRUNCHER_ParaEQ", "UNCRUNCH_ParaEQ",
    "CRUNCHER_HP_LP_Filter",
    "CRUNCHER_AllPass1stOrderFilter", "UNCRUNCH_AllPass1stOrderFilter",
    "CRUNCHER_AllPass2ndOrderFilter", "UNCRUNCH_AllPass2ndOrderFilter",
    "CRUNCHER_AllPassTelescopedFilter", "UNCRUNCH_AllPassTelescopedFilter",
    "CRUNCHER_FIRFilter", "UNCRUNCH_FIRFilter",
    "CRUNCHER_Compressor", "UNCRUNCH_Compressor",
    "CRUNCHER_Ducker", "UNCRUNCH_Ducker",
    "CRUNCHER_GateZeroCross", "UNCRUNCH_GateZeroCross",
    "CRUNCHER_HardLimiter", "UNCRUNCH_HardLimiter",
    "CRUNCHER_Delay", "UNCRUNCH_Delay",
    "CRUNCHER_SignalPresenceDetector", "UNCRUNCH_SignalPresenceDetector",
    "CRUNCHER_SineWaveGenerator", "UNCRUNCH_SineWaveGenerator",
    "CRUNCHER_QuadratureGenerator", "UNCRUNCH_QuadratureGenerator",
    "CRUNCHER_DCGenerator", "UNCRUNCH_DCGenerator",
    "CRUNCHER_PinkNoiseGenerator", "UNCRUNCH_PinkNoiseGenerator",
    "CRUNCHER_WhiteNoiseGenerator", "UNCRUNCH_WhiteNoiseGenerator",
    "CRUNCHER_TruePeakandRMSMeter", "UNCRUNCH_TruePeakandRMSMeter",
};

TEST(CruncherExports, ExactlyTheFortyTwoCNames)
{
    // Guards the list itself, so a name dropped or duplicated here is caught before it is compared
    // with the library.
    ASSERT_EQ(kExpected.size(), 42u);
    QProcess nm;
    // The dynamic symbol table, defined symbols only, in the POSIX layout of name, type, value and
    // size on each line.
    nm.start("nm", {"-D", "--defined-only", "--format=posix", HALVANE_BIN_DIR "/libcruncher.so"});
    ASSERT_TRUE(nm.waitForFinished(60000)) << "nm did not run";
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::set<std::string> found;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(fields.size(), 2) << line.toStdString();
        // Type T means the symbol is in the text section; an exported data object shows any other
        // letter.
        EXPECT_EQ(fields[1], "T") << line.toStdString() << " is not a function";
        found.insert(fields[0].toStdString());
    }
    // Set equality fails on any extra export, such as a C++ name or a helper, as well as on a
    // missing one.
    EXPECT_EQ(found, kExpected);
}

} // namespace
