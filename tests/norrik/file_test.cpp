// The Norrik settings files: byte-exact golden files of both models, and
// what a load refuses or brings into the panel's limits.
#include "NorrikFile.h"

#include <gtest/gtest.h>

namespace {

// Builds a 45-byte file header: the product name from offset 0, zero-padded, and "1.0" at offsets
// 40 to 42, with bytes 43 and 44 left zero.
QByteArray header(const char* product) {
    QByteArray h(45, '\0');
    memcpy(h.data(), product, strlen(product));
    memcpy(h.data() + 40, "1.0", 3);
    return h;
}

// Keeps only the low 8 bits of each int, so a test can write a signed volume such as -20 as 0xEC.
QByteArray bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b)
        out.append(char(uint8_t(v)));
    return out;
}

// Four (volume, input1, mute) channels plus the master, with negative volumes so the signed byte
// shows; -60 is stored as 0xC4.
TNorrikSettings q4Settings() {
    TNorrikSettings s;
    s.channels = {{-20, true, false}, {0, false, true}, {-60, true, true}, {-6, false, false}};
    s.masterVolume = 9;
    s.masterMute = true;
    return s;
}

}  // namespace

// The size is 45 header bytes plus 4 channels of 3 bytes plus the master volume and mute: 45 + 12
// + 2 = 59.
TEST(NorrikFile, GoldenQ4FileOf59Bytes) {
    const QByteArray expected =
        header("Quenlor Vida Norrik Q4") + bytes({0xEC, 1, 0, 0, 0, 1, 0xC4, 1, 1, 0xFA, 0, 0, 9, 1});
    const QByteArray f = NorrikFile::Encode(TNorrikModel::Q4(), q4Settings());
    ASSERT_EQ(f.size(), 59);
    EXPECT_EQ(f.toHex(), expected.toHex());
    // The third argument is the master's maximum; 20 leaves the stored 9 alone, so re-encoding
    // must give back the same bytes.
    const auto d = NorrikFile::Decode(TNorrikModel::Q4(), f, 20);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->channels[0].volume, -20);
    EXPECT_TRUE(d.settings->channels[2].mute);
    EXPECT_EQ(d.settings->masterVolume, 9);
    EXPECT_EQ(NorrikFile::Encode(TNorrikModel::Q4(), *d.settings), f);
}

// The size is 45 + 8 × 3 + 2 = 71.
TEST(NorrikFile, GoldenQ8FileOf71Bytes) {
    // Every volume its own (channel 8's 100 is not the master's 95), and the
    // master's mute unlike channel 8's.
    TNorrikSettings s;
    // Channel c gets volume c*10+30 (30 to 100), input1 on even channels, and a mute only on
    // channel 8.
    for (int c = 0; c < 8; ++c)
        s.channels.push_back({int8_t(c * 10 + 30), c % 2 == 0, c == 7});
    s.masterVolume = 95;
    QByteArray body;
    for (int c = 0; c < 8; ++c)
        body += bytes({c * 10 + 30, c % 2 == 0 ? 1 : 0, c == 7 ? 1 : 0});
    const QByteArray expected = header("Quenlor Vida Norrik Q8") + body + bytes({95, 0});
    const QByteArray f = NorrikFile::Encode(TNorrikModel::Q8(), s);
    ASSERT_EQ(f.size(), 71);
    EXPECT_EQ(f.toHex(), expected.toHex());
    // And read back from the hand-made bytes.
    const NorrikFile::Decoded d = NorrikFile::Decode(TNorrikModel::Q8(), expected, 100);
    ASSERT_TRUE(d.settings);
    ASSERT_EQ(d.settings->channels.size(), 8u);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(d.settings->channels[c].volume, c * 10 + 30) << c;
        EXPECT_EQ(d.settings->channels[c].input1, c % 2 == 0) << c;
        EXPECT_EQ(d.settings->channels[c].mute, c == 7) << c;
    }
    EXPECT_EQ(d.settings->masterVolume, 95);
    EXPECT_FALSE(d.settings->masterMute);
}

TEST(NorrikFile, RefusesShortForeignAndTruncatedFiles) {
    const QByteArray good = NorrikFile::Encode(TNorrikModel::Q4(), q4Settings());
    struct Case {
        const char* what;
        QByteArray file;
        NorrikFile::Refusal refusal;
    } cases[] = {
        {"header cut", good.left(44), NorrikFile::Refusal::Header},
        {"other model", header("Quenlor Vida Norrik Q8") + good.mid(45), NorrikFile::Refusal::Header},
        {"other version", header("Quenlor Vida Norrik Q4").replace(40, 3, "2.0") + good.mid(45),
         NorrikFile::Refusal::Header},
        {"cut in a channel", good.left(50), NorrikFile::Refusal::Records},
        {"cut in the master record", good.left(58), NorrikFile::Refusal::Records},
    };
    // A file of 44 bytes ends inside the header; 50 bytes end inside channel 2 (offsets 48 to 50);
    // 58 bytes lack the master mute at offset 58.
    for (const Case& c : cases) {
        const auto d = NorrikFile::Decode(TNorrikModel::Q4(), c.file, 20);
        EXPECT_FALSE(d.settings) << c.what;
        EXPECT_EQ(d.refusal, c.refusal) << c.what;
    }
    // Bytes past the master record are not read: the file loads as its blocks say.
    const auto exact = NorrikFile::Decode(TNorrikModel::Q4(), good, 20);
    // The extra 0xFF would be out of range if it were read as a volume, so equal results show it
    // is ignored.
    const auto longer = NorrikFile::Decode(TNorrikModel::Q4(), good + bytes({0xFF, 1, 2}), 20);
    ASSERT_TRUE(exact.settings);
    ASSERT_TRUE(longer.settings);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(longer.settings->channels[c].volume, exact.settings->channels[c].volume) << c;
        EXPECT_EQ(longer.settings->channels[c].input1, exact.settings->channels[c].input1) << c;
        EXPECT_EQ(longer.settings->channels[c].mute, exact.settings->channels[c].mute) << c;
    }
    EXPECT_EQ(longer.settings->masterVolume, exact.settings->masterVolume);
    EXPECT_EQ(longer.settings->masterMute, exact.settings->masterMute);
}

TEST(NorrikFile, AVolumeTheUnitCannotHoldIsRefusedAndTheMasterKeepsItsLimit) {
    // (offset, byte, master maximum) -> refused at offset, or the volume and
    // master decoded. A Q4 volume below the fader (down to the unit's -76
    // dB) is the unit's own and loads as it is; the master above the
    // present limit is brought to it.
    struct Case {
        const char* what;
        // Channel c's volume is at 45 + 3c, its input at +1 and its mute at +2; the Q4 master
        // volume is at 57.
        std::size_t offset;
        int byte, maximum;
        bool refused;
        int8_t wantVolume, wantMaster;
    } q4[] = {
        {"-76 dB channel", 45, 0xB4, 20, false, -76, 9},
        {"-77 dB channel", 45, 0xB3, 20, true, 0, 0},
        {"+1 dB channel", 48, 1, 20, true, 0, 0},
        {"-128 dB channel", 54, 0x80, 20, true, 0, 0},
        {"+24 V file on a PoE unit", 57, 20, 6, false, -20, 6},
        {"+20 dB master on a 24 V unit", 57, 20, 20, false, -20, 20},
        {"+21 dB master", 57, 21, 20, true, 0, 0},
        {"-76 dB master", 57, 0xB4, 20, false, -20, -76},
        {"-100 dB master", 57, 0x9C, 20, true, 0, 0},
    };
    // Each case patches a fresh copy of the q4Settings file.
    for (const Case& c : q4) {
        QByteArray f = NorrikFile::Encode(TNorrikModel::Q4(), q4Settings());
        f[46] = char(7);   // any non-zero byte is "lit"
        // Channel 1 is unmuted in q4Settings, so reading mute as true shows that a 2 counts as
        // set.
        f[47] = char(2);
        f[c.offset] = char(c.byte);
        const auto d = NorrikFile::Decode(TNorrikModel::Q4(), f, c.maximum);
        if (c.refused) {
            EXPECT_FALSE(d.settings) << c.what;
            EXPECT_EQ(d.refusal, NorrikFile::Refusal::Records) << c.what;
            // A refusal reports where it happened and the signed byte found there, e.g. 0xB3 is
            // reported as -77.
            EXPECT_EQ(d.offset, c.offset) << c.what;
            EXPECT_EQ(d.value, int8_t(c.byte)) << c.what;
            continue;
        }
        ASSERT_TRUE(d.settings) << c.what;
        EXPECT_EQ(d.settings->channels[0].volume, c.wantVolume) << c.what;
        EXPECT_TRUE(d.settings->channels[0].input1);
        EXPECT_TRUE(d.settings->channels[0].mute);
        EXPECT_EQ(d.settings->masterVolume, c.wantMaster) << c.what;
    }
    QByteArray f8 = NorrikFile::Encode(TNorrikModel::Q8(), {});
    // A Q8 volume below zero is refused at its own offset.
    f8[45] = char(0xFF);   // -1
    EXPECT_EQ(NorrikFile::Decode(TNorrikModel::Q8(), f8, 100).offset, 45u);
    f8[45] = char(100);
    // Offset 69 = 45 + 24 is the Q8 master; 101 is over the maximum of 100 and is refused, while
    // 100 itself loads.
    f8[69] = char(101);
    EXPECT_EQ(NorrikFile::Decode(TNorrikModel::Q8(), f8, 100).offset, 69u);
    f8[69] = char(100);
    ASSERT_TRUE(NorrikFile::Decode(TNorrikModel::Q8(), f8, 100).settings);
    EXPECT_EQ(NorrikFile::Decode(TNorrikModel::Q8(), f8, 100).settings->masterVolume, 100);
    // What a refusal names.
    EXPECT_EQ(NorrikFile::FieldName(TNorrikModel::Q4(), 48), QStringLiteral("the volume of Ch2"));
    // 56 = 45 + 3 × 3 + 2, the mute byte of the fourth channel.
    EXPECT_EQ(NorrikFile::FieldName(TNorrikModel::Q4(), 56), QStringLiteral("the mute of Ch4"));
    EXPECT_EQ(NorrikFile::FieldName(TNorrikModel::Q4(), 57), QStringLiteral("the master volume"));
    EXPECT_EQ(NorrikFile::FieldName(TNorrikModel::Q8(), 69), QStringLiteral("the master volume"));
    // 67 = 45 + 7 × 3 + 1, the input byte of the eighth channel.
    EXPECT_EQ(NorrikFile::FieldName(TNorrikModel::Q8(), 67), QStringLiteral("the input of Ch8"));
}
