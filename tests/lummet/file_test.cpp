// The Lummet settings file: a byte-exact golden file of 478 bytes, and every
// way a file is refused before anything of it is used.
#include "LummetFile.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

// Sixteen channels: 1–8 on bundle 301 and 9–16 on 302, with submaps cycling 1..8; name 3 fills a
// slot and name 4 needs a Latin-1 octet.
TLummetSettings sample() {
    TLummetSettings s;
    for (int c = 0; c < 16; ++c) {
        s.names[c] = QStringLiteral("Ch %1").arg(c + 1);
        s.bundles[c] = c < 8 ? 301 : 302;
        s.submaps[c] = c % 8 + 1;
    }
    s.names[3] = QStringLiteral("ABCDEFGHIJKLMNOP");
    s.names[4] = QStringLiteral("Caf\u00e9");
    s.overrideName = QStringLiteral("** Override **");
    s.override_ = {65535, 2, 24, 0x8001};
    return s;
}

// Writes a 32-bit little-endian integer at a byte offset, as the file stores every number.
void put32(QByteArray& b, int off, int32_t v) { qToLittleEndian<int32_t>(v, b.data() + off); }

}  // namespace

TEST(LummetFile, GoldenFileOf478Bytes) {
    // Layout: product name at 0, version at 40, sixteen 17-byte name slots from 45, override name
    // at 317, sixteen 8-byte channel records from 334, and the override record from 462 to 478.
    QByteArray expected(478, '\0');
    memcpy(expected.data(), "Quenlor Vida Lummet", 19);
    memcpy(expected.data() + 40, "1.0", 3);
    for (int c = 0; c < 16; ++c) {
        const QByteArray n = QStringLiteral("Ch %1").arg(c + 1).toLatin1();
        // Slot c starts at 45 + 17·c, so channel 4's name begins at 113; the unused bytes stay
        // zero.
        memcpy(expected.data() + 45 + 17 * c, n.constData(), n.size());
    }
    // These slots are zeroed before writing so that no byte of the generic name remains.
    memset(expected.data() + 45 + 17 * 3, 0, 17);
    memcpy(expected.data() + 45 + 17 * 3, "ABCDEFGHIJKLMNOP", 16);
    memset(expected.data() + 45 + 17 * 4, 0, 17);
    memcpy(expected.data() + 45 + 17 * 4, "Caf\xe9", 4);
    memcpy(expected.data() + 317, "** Override **", 14);
    for (int c = 0; c < 16; ++c) {
        // Channel c's bundle is at 334 + 8·c and its submap four bytes later; channel 5's bundle
        // is at 374.
        put32(expected, 334 + 8 * c, c < 8 ? 301 : 302);
        put32(expected, 338 + 8 * c, c % 8 + 1);
    }
    put32(expected, 462, 65535);
    put32(expected, 466, 2);
    put32(expected, 470, 24);
    put32(expected, 474, 0x8001);
    const auto f = LummetFile::Encode(sample());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 478);
    EXPECT_EQ(f->toHex(), expected.toHex());
    const auto d = LummetFile::Decode(*f);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->names[4], QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(d.settings->names[3], QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(d.settings->override_.groups, 0x8001);
    // Encoding the decoded settings gives the same bytes again.
    EXPECT_EQ(LummetFile::Encode(*d.settings), f);
}

TEST(LummetFile, RefusesWhatItCannotUseWhole) {
    const QByteArray good = *LummetFile::Encode(sample());
    auto with = [&good](int off, int32_t v) {
        QByteArray b = good;
        put32(b, off, v);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray file;
        LummetFile::Refusal refusal;
    } cases[] = {
        {"header cut", good.left(30), LummetFile::Refusal::Header},
        {"other product", QByteArray(good).replace(13, 6, "Norrik"), LummetFile::Refusal::Header},
        {"name block short", good.left(45 + 288), LummetFile::Refusal::Contents},
        {"cut in the channel records", good.left(400), LummetFile::Refusal::Contents},
        {"cut in the override record", good.left(470), LummetFile::Refusal::Contents},
        {"bundle 65536", with(334 + 8 * 5, 65536), LummetFile::Refusal::Contents},
        {"bundle -1", with(334, -1), LummetFile::Refusal::Contents},
        {"submap 0", with(338 + 8 * 15, 0), LummetFile::Refusal::Contents},
        {"submap 9", with(466, 9), LummetFile::Refusal::Contents},
        {"volume 25", with(470, 25), LummetFile::Refusal::Contents},
        {"mask of 17 groups", with(474, 0x10000), LummetFile::Refusal::Contents},
    };
    // Each case must be refused with no settings produced, and with the expected kind of refusal.
    for (const Case& c : cases) {
        const auto d = LummetFile::Decode(c.file);
        EXPECT_FALSE(d.settings) << c.what;
        EXPECT_EQ(d.refusal, c.refusal) << c.what;
    }
    // Bytes past the last block are not read: the file loads as its blocks say.
    const auto longer = LummetFile::Decode(good + QByteArray(3, '\x7f'));
    ASSERT_TRUE(longer.settings);
    EXPECT_EQ(longer.settings->names, LummetFile::Decode(good).settings->names);
    EXPECT_EQ(longer.settings->bundles, LummetFile::Decode(good).settings->bundles);
    EXPECT_EQ(longer.settings->override_.groups, LummetFile::Decode(good).settings->override_.groups);
    EXPECT_EQ(longer.settings->overrideName, LummetFile::Decode(good).settings->overrideName);
    // A name slot without its terminator is read as its first sixteen octets.
    QByteArray full = good;
    // All 17 bytes of the first slot, terminator included, are set to 'x'.
    memset(full.data() + 45, 'x', 17);
    const auto d = LummetFile::Decode(full);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->names[0], QString(16, QLatin1Char('x')));
}

TEST(LummetFile, NamesWithoutLatin1OctetsAreNotWritten) {
    TLummetSettings s = sample();
    s.names[7] = QStringLiteral("\u20ac 5");
    // Encoding fails as a whole when one name has no Latin-1 form.
    EXPECT_FALSE(LummetFile::Encode(s));
}
