// The dialog's rules on their own: mode-rate table, subformat texts, typing
// checks, submap ranges and receive-status colours.
#include "BundleRules.h"
#include "ColoredGrid.h"

#include <gtest/gtest.h>

using namespace bundles;

// Each case checks both directions: a mode-rate value maps to its table index, and that index maps
// to the subformat Apply writes. Values not in the table, such as 0, 0x123 and 0x700, give index
// -1, and index -1 gives subformat 0, so an unknown value never lands on a neighbouring row.
TEST(BundleRules, ModeRateTableRoundTrips) {
    struct Case { int32_t value; int index; int32_t subformat; };
    const Case cases[] = {
        {0x701, 0, 0x148000}, {0x600, 1, 0x44000}, {0x601, 2, 0x144000},
        {0x500, 3, 0x42000}, {0x501, 4, 0x142000}, {0x400, 5, 0x41000},
        {0, -1, 0}, {0x123, -1, 0}, {0x700, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ModeRateIndex(c.value), c.index);
        EXPECT_EQ(ModeRateSubformat(c.index), c.subformat);
    }
    // Index 6 is one past the six listed rows, so an index out of range also yields 0 instead of
    // reading past the table.
    EXPECT_EQ(ModeRateSubformat(6), 0);
}

TEST(BundleRules, EveryModeRateSubformatIsA16BitCodeTheGridKnows) {
    // What Apply writes must be readable back as a depth by the grid.
    for (const auto& m : kModeRates) {
        // ORing 0x10000 or 0x20000 onto a row's subformat must move the grid's reading from 16 to
        // 20 or 24 bits. That only works if every table subformat has those depth bits clear.
        EXPECT_EQ(TColoredGrid::DecipherBitDepth(m.subformat), 16) << m.text;
        EXPECT_EQ(TColoredGrid::DecipherBitDepth(m.subformat | 0x10000), 20) << m.text;
        EXPECT_EQ(TColoredGrid::DecipherBitDepth(m.subformat | 0x20000), 24) << m.text;
    }
}

TEST(BundleRules, SubformatText) {
    struct Case { int32_t word; const char* text; };
    const Case cases[] = {
        {0x64000, "24-bit, 48kHz, 5.33ms"},
        {0x54000, "20-bit, 48kHz, 5.33ms"},
        {0x41000, "16-bit, 48kHz, 1.33ms"},
        {0x42001, "16-bit, 48kHz, 2.66ms"},   // bit 0 (in use) changes nothing
        {0x164001, "24-bit, 96kHz, 2.66ms"},
        {0x148000, "16-bit, 96kHz, 5.33ms"},
        {0x152000, "20-bit, 96kHz, 1.33ms"},
        {0x74000, "?, 48kHz, 5.33ms"},        // depth code 3 names nothing
        {0x60001, "24-bit, 48kHz, ?"},         // no latency bits
        {0x14C000, "16-bit, 96kHz, ?"},       // two latencies at once
        {0x101000, "16-bit, 96kHz, ?"},       // 1.33 ms exists at 96 kHz only as 0x102000
        {0x4000, "16-bit, 48kHz, 5.33ms"},
    };
    // Depth, rate and latency are each decided on their own, so an unknown field shows as "?" in
    // its own slot while the other two still read. The depth code 3 case and the cases with no
    // latency bit or two latency bits show this.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(SubformatText(c.word), QString(c.text));
    }
}

// The text is checked as it is typed, so "" and "0" pass both sides. "1" to "32" fit transmit
// only, and "33" to "64" fit receive only. "3" and "6" also pass receive, which matches accepting
// a prefix that can still grow into 33..64. Signs, letters and a number too long for an int are
// refused by both.
TEST(BundleRules, TypingChecks) {
    struct Case { const char* text; bool tx; bool rx; };
    const Case cases[] = {
        {"", true, true},   {"0", true, true},   {"1", true, false},  {"2", true, false},
        {"3", true, true},  {"6", true, true},   {"7", true, false},  {"10", true, false},
        {"32", true, false}, {"33", false, true}, {"64", false, true}, {"65", false, false},
        {"-", false, false}, {"-1", false, false}, {"a", false, false}, {"3a", false, false},
        {"99999999999", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TxTypingAccepted(c.text), c.tx);
        EXPECT_EQ(RxTypingAccepted(c.text), c.rx);
    }
}

TEST(BundleRules, SubmapRanges) {
    // Sweeping -2..70 covers both ends of each range and a few values past them; receive accepts 0
    // besides 33..64.
    for (int v = -2; v <= 70; ++v) {
        EXPECT_EQ(TxSubmapValid(v), v >= 0 && v <= 32) << v;
        EXPECT_EQ(RxSubmapValid(v), v == 0 || (v >= 33 && v <= 64)) << v;
    }
}

TEST(BundleRules, NumbersAreWholeDecimals) {
    // The result tests false when there is no number. Surrounding spaces are trimmed and a leading
    // minus is kept, but a blank string, a hex prefix, a fraction or an inner space gives nothing.
    EXPECT_EQ(ParseNumber(" 42 "), 42);
    EXPECT_EQ(ParseNumber("-7"), -7);
    EXPECT_FALSE(ParseNumber(""));
    EXPECT_FALSE(ParseNumber("   "));
    EXPECT_FALSE(ParseNumber("0x10"));
    EXPECT_FALSE(ParseNumber("1.5"));
    EXPECT_FALSE(ParseNumber("4 2"));
}

TEST(BundleRules, UnicastModeValues) {
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(UnicastIndexFromValue(i), i);
        EXPECT_EQ(UnicastValueFromIndex(i), i);
    }
    // Index 5 is the one irregular entry, standing for 0x7FFFFF, so the value 5 and negative
    // values have no index and give -1.
    EXPECT_EQ(UnicastIndexFromValue(0x7FFFFF), 5);
    EXPECT_EQ(UnicastValueFromIndex(5), 0x7FFFFF);
    EXPECT_EQ(UnicastIndexFromValue(5), -1);
    EXPECT_EQ(UnicastIndexFromValue(-1), -1);
}

TEST(BundleRules, ReceiveStatusColours) {
    struct Case { int32_t status; int32_t s; std::optional<VclColor> color; };
    const Case cases[] = {
        {0, 0x44000, std::nullopt},
        {0x44001, 0x44000, clLime},
        {0x12345, 0x44000, clLime},       // in use whatever its format
        {0x44000, 0x44000, clYellow},
        {0x64000, 0x44000, clYellow},     // depth does not count
        {0x42000, 0x44000, clRed},
        {0x144000, 0x44000, clRed},       // 96 kHz against a 48 kHz mode rate
        {0x44000, 0, clRed},              // no mode rate selected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Any status with bit 0 set is lime whatever its format. An idle status is yellow when its
        // rate and latency match s, with depth ignored, and red otherwise, including when s is 0.
        // A status of exactly 0 gets no colour.
        EXPECT_EQ(ReceiveStatusColor(c.status, c.s), c.color);
    }
}
