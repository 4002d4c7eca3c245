// Every export against values computed from the formulas at 50 digits
// (gen_reference.py, data/reference.txt).
#include "cruncher/cruncher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<double>;
using Call = std::function<double(const Args&)>;

// Truncates toward zero, because selector and unit arguments reach the table as doubles. A
// reference field of 2 is read as 2.0 and passed on as 2.
int32_t sel(double x) { return static_cast<int32_t>(x); }

// Maps each export name, spelled as in the reference file, to a lambda that takes the row's
// arguments in order. Because the lambdas use `at`, a row with too few arguments throws
// std::out_of_range instead of reading past the vector, and gtest reports the throw as a failure
// of the test.
const std::map<std::string, Call>& exports()
{
    // The function-local static is built once, on the first call. Every later call returns the
    // same map, so comparing `find` against `end()` on separate calls is valid.
    static const std::map<std::string, Call> table = {
        {"CRUNCHER_Gain", [](const Args& a) { return CRUNCHER_Gain(a.at(0)); }},
        {"UNCRUNCH_Gain", [](const Args& a) { return UNCRUNCH_Gain(a.at(0)); }},
        {"CRUNCHER_LowShelf", [](const Args& a) { return CRUNCHER_LowShelf(sel(a.at(0)), a.at(1), a.at(2)); }},
        {"CRUNCHER_HighShelf", [](const Args& a) { return CRUNCHER_HighShelf(sel(a.at(0)), a.at(1), a.at(2)); }},
        {"UNCRUNCH_LowShelf", [](const Args& a) { return UNCRUNCH_LowShelf(sel(a.at(0)), a.at(1), a.at(2)); }},
        {"UNCRUNCH_HighShelf", [](const Args& a) { return UNCRUNCH_HighShelf(sel(a.at(0)), a.at(1), a.at(2)); }},
        {"CRUNCHER_ParaEQ", [](const Args& a) { return CRUNCHER_ParaEQ(sel(a.at(0)), a.at(1), a.at(2), a.at(3)); }},
        {"UNCRUNCH_ParaEQ", [](const Args& a) { return UNCRUNCH_ParaEQ(sel(a.at(0)), a.at(1), a.at(2), a.at(3)); }},
        {"CRUNCHER_HP_LP_Filter",
         [](const Args& a) {
             // Three selector arguments are truncated to int32_t, and the sixth field is narrowed
             // to unsigned char.
             return CRUNCHER_HP_LP_Filter(sel(a.at(0)), sel(a.at(1)), sel(a.at(2)), a.at(3), a.at(4),
                                          static_cast<unsigned char>(a.at(5)));
         }},
        {"CRUNCHER_AllPass1stOrderFilter", [](const Args& a) { return CRUNCHER_AllPass1stOrderFilter(a.at(0)); }},
        {"CRUNCHER_AllPass2ndOrderFilter",
         [](const Args& a) { return CRUNCHER_AllPass2ndOrderFilter(sel(a.at(0)), a.at(1), a.at(2)); }},
        {"CRUNCHER_AllPassTelescopedFilter", [](const Args& a) { return CRUNCHER_AllPassTelescopedFilter(a.at(0)); }},
        {"CRUNCHER_FIRFilter", [](const Args& a) { return CRUNCHER_FIRFilter(a.at(0)); }},
        {"CRUNCHER_Compressor", [](const Args& a) { return CRUNCHER_Compressor(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_Compressor", [](const Args& a) { return UNCRUNCH_Compressor(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_Ducker", [](const Args& a) { return CRUNCHER_Ducker(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_Ducker", [](const Args& a) { return UNCRUNCH_Ducker(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_GateZeroCross", [](const Args& a) { return CRUNCHER_GateZeroCross(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_GateZeroCross", [](const Args& a) { return UNCRUNCH_GateZeroCross(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_HardLimiter", [](const Args& a) { return CRUNCHER_HardLimiter(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_HardLimiter", [](const Args& a) { return UNCRUNCH_HardLimiter(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_Delay", [](const Args& a) { return CRUNCHER_Delay(sel(a.at(0)), sel(a.at(1)), a.at(2)); }},
        {"UNCRUNCH_Delay", [](const Args& a) { return UNCRUNCH_Delay(sel(a.at(0)), sel(a.at(1)), a.at(2)); }},
        {"CRUNCHER_SignalPresenceDetector",
         [](const Args& a) { return CRUNCHER_SignalPresenceDetector(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_SignalPresenceDetector",
         [](const Args& a) { return UNCRUNCH_SignalPresenceDetector(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_SineWaveGenerator", [](const Args& a) { return CRUNCHER_SineWaveGenerator(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_SineWaveGenerator", [](const Args& a) { return UNCRUNCH_SineWaveGenerator(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_QuadratureGenerator",
         [](const Args& a) { return CRUNCHER_QuadratureGenerator(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_QuadratureGenerator",
         [](const Args& a) { return UNCRUNCH_QuadratureGenerator(sel(a.at(0)), a.at(1)); }},
        {"CRUNCHER_DCGenerator", [](const Args& a) { return CRUNCHER_DCGenerator(a.at(0)); }},
        {"UNCRUNCH_DCGenerator", [](const Args& a) { return UNCRUNCH_DCGenerator(a.at(0)); }},
        {"CRUNCHER_PinkNoiseGenerator", [](const Args& a) { return CRUNCHER_PinkNoiseGenerator(a.at(0)); }},
        {"UNCRUNCH_PinkNoiseGenerator", [](const Args& a) { return UNCRUNCH_PinkNoiseGenerator(a.at(0)); }},
        {"CRUNCHER_WhiteNoiseGenerator", [](const Args& a) { return CRUNCHER_WhiteNoiseGenerator(a.at(0)); }},
        {"UNCRUNCH_WhiteNoiseGenerator", [](const Args& a) { return UNCRUNCH_WhiteNoiseGenerator(a.at(0)); }},
        {"CRUNCHER_TruePeakandRMSMeter",
         [](const Args& a) { return CRUNCHER_TruePeakandRMSMeter(sel(a.at(0)), a.at(1)); }},
        {"UNCRUNCH_TruePeakandRMSMeter",
         [](const Args& a) { return UNCRUNCH_TruePeakandRMSMeter(sel(a.at(0)), a.at(1)); }},
    };
    return table;
}

// One data line of the reference file, parsed into the export it names, how the result is
// compared, the expected number and the call's arguments.
struct Row {
    // The 1-based position in the file, counting blank and '#' lines too, so a failure message
    // points at the actual file line.
    int line;
    std::string name;
    // Word and NearWord compare truncated words. Value, the default, compares with a relative
    // tolerance.
    enum class Kind { Word, NearWord, Value } kind;
    double expected;
    Args args;
    // The raw line, kept so a failure trace can show it whole.
    std::string text;
};

// Each data line holds whitespace-separated fields: name, kind, expected, then numeric arguments
// up to the first field that is not a number. If the file cannot be opened, getline fails at once
// and the result is empty, which the caller's size assertion catches.
std::vector<Row> readReference()
{
    // The path is the HALVANE_SOURCE_DIR macro joined to a string literal at compile time, so the
    // test reads the file from the source tree.
    std::ifstream in(HALVANE_SOURCE_DIR "/tests/cruncher/data/reference.txt");
    std::vector<Row> rows;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        // Blank and '#' lines are skipped, but they have already been counted in `line`.
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        Row row{line, {}, Row::Kind::Value, 0.0, {}, text};
        std::string kind, expected;
        fields >> row.name >> kind >> expected;
        // Any kind token other than "word" or "near-word" leaves the row as a Value.
        if (kind == "word")
            row.kind = Row::Kind::Word;
        else if (kind == "near-word")
            row.kind = Row::Kind::NearWord;
        // With a null end pointer there is no parse check, so a field strtod cannot read becomes
        // 0.0.
        row.expected = std::strtod(expected.c_str(), nullptr);
        double arg;
        // Extraction stops at the first field that is not a number, so trailing text after the
        // arguments is ignored.
        while (fields >> arg)
            row.args.push_back(arg);
        rows.push_back(row);
    }
    return rows;
}

// A coefficient word passes when its truncation is the truncation of the
// exact value. Where the exact value sits on an integer boundary (within
// kBoundary of a whole number) the two may fall on either side, so one unit
// of the word is allowed there; also for the few rows the generator marks as
// ill-conditioned in double (the first-order section at the frequency floor).
constexpr double kBoundary = 1e-3;
// A user value (dB, Hz, s, octaves) must agree to nine significant digits.
constexpr double kValueTolerance = 1e-9;

TEST(CruncherReference, EveryExportMatchesTheFormulasOverTheGrid)
{
    const auto rows = readReference();
    // A missing file yields zero rows and would otherwise pass the test vacuously.
    ASSERT_GT(rows.size(), 1000u) << "reference data missing";
    // Counts rows per export, so the final check can confirm that every entry of the table was
    // exercised at least once.
    std::map<std::string, int> covered;
    for (const Row& row : rows) {
        auto it = exports().find(row.name);
        ASSERT_NE(it, exports().end()) << "line " << row.line << ": unknown export " << row.name;
        const double got = it->second(row.args);
        ++covered[row.name];
        // The trace attaches the line number and raw text to every expectation that fails below it
        // in this iteration.
        SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.text);
        // Worked example: if expected is 1234.9995, the nearest whole number is 1235, and 0.0005 <
        // kBoundary makes the row a boundary case. A result of 1235.0001 truncates to 1235, one
        // unit from want = 1234, and passes. If expected is 1234.4, the truncations must be equal
        // exactly.
        if (row.kind != Row::Kind::Value) {
            const double want = std::trunc(row.expected);
            const double nearest = std::round(row.expected);
            const bool onBoundary = std::fabs(row.expected - nearest) < kBoundary;
            if (onBoundary || row.kind == Row::Kind::NearWord)
                EXPECT_LE(std::fabs(std::trunc(got) - want), 1.0) << "got " << got;
            else
                EXPECT_EQ(std::trunc(got), want) << "got " << got;
        } else {
            // The tolerance is relative above magnitude 1 and absolute below it. An expected 20000
            // allows 2e-5, while an expected 0.5 allows 1e-9.
            EXPECT_LE(std::fabs(got - row.expected), kValueTolerance * std::fmax(1.0, std::fabs(row.expected)))
                << "got " << got;
        }
    }
    // Every export but the version and the searched inverses is in the grid.
    EXPECT_EQ(covered.size(), exports().size());
}

} // namespace
