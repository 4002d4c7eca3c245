// The paging override test: the datagrams byte for byte, the target address,
// and the dialog sending start and stop over loopback to a test port.
#include "LummetOverride.h"
#include "tests/norrik/OutputTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QUdpSocket>

#include <sys/socket.h>

using namespace outputtest;
using LummetOverride::Request;

namespace {

// Thirty-four zero bytes: the whole stop datagram, and the base that every expected start datagram
// is written over.
QByteArray zeros() { return QByteArray(34, '\0'); }

// Each pair sets one byte at its offset. char(v) keeps only the low eight bits, so 0xA1 is stored
// as that byte.
QByteArray with(std::initializer_list<std::pair<int, int>> bytes) {
    QByteArray d = zeros();
    for (auto [off, v] : bytes)
        d[off] = char(v);
    return d;
}

QNetworkAddressEntry entry(const char* ip, const char* mask) {
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(QString::fromLatin1(ip)));
    e.setNetmask(QHostAddress(QString::fromLatin1(mask)));
    return e;
}

// A receiver on a loopback address and a free port.
struct Catcher {
    QUdpSocket socket;
    // Port 0 lets the system pick a free port. Callers read it back through socket.localPort().
    explicit Catcher(const char* address = "127.0.0.1") {
        EXPECT_TRUE(socket.bind(QHostAddress(QString::fromLatin1(address)), 0));
    }
    // Keeps draining every pending datagram until n have arrived or time runs out. It returns
    // whatever came, so callers check the size themselves. With n of 0 it waits only 100 ms, which
    // is enough to show that nothing was sent.
    std::vector<QByteArray> take(size_t n) {
        std::vector<QByteArray> got;
        waitUntil([&] {
            while (socket.hasPendingDatagrams()) {
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                got.push_back(d);
            }
            return got.size() >= n;
        }, std::chrono::milliseconds(n == 0 ? 100 : 3000));
        return got;
    }
};

}  // namespace

// Groups go little-endian in bytes 10-11: 1<<2 gives 0x04 in byte 10, and 0x8001 gives 0x01 then
// 0x80. Bundle 4001 (0x0FA1) fills bytes 12-13 as A1 0F. The submap goes in byte 14 and the volume
// in 15. The tag starts at 0 and the 16-letter name fills 16-31.
TEST(LummetOverride, StartDatagramBytes) {
    Request g3;
    g3.groups = 1 << 2;
    Request edges;
    edges.tag = QStringLiteral("EMERGENCY");
    edges.groups = 0x8001;
    edges.bundle = QStringLiteral("4001");
    edges.submap = 8;
    edges.volume = 24;
    edges.name = QStringLiteral("ABCDEFGHIJKLMNOP");
    QByteArray full = with({{10, 0x01}, {11, 0x80}, {12, 0xA1}, {13, 0x0F}, {14, 8}, {15, 24}});
    memcpy(full.data(), "EMERGENCY", 9);
    memcpy(full.data() + 16, "ABCDEFGHIJKLMNOP", 16);
    Request emergencyOnly;
    emergencyOnly.tag = QStringLiteral("EMERGENCY");
    QByteArray emergency = zeros();
    memcpy(emergency.data(), "EMERGENCY", 9);
    struct Case {
        const char* what;
        Request r;
        QByteArray bytes;
    } cases[] = {
        {"group 3, every default", g3, with({{10, 0x04}})},
        {"every field", edges, full},
        {"EMERGENCY with no group", emergencyOnly, emergency},
    };
    for (const Case& c : cases) {
        const auto d = LummetOverride::StartDatagram(c.r);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->toHex(), c.bytes.toHex()) << c.what;
    }
    EXPECT_EQ(LummetOverride::StopDatagram(), zeros());
}

// A bundle must be a whole number from 0 to 65535. A name must fit in 16 characters, and a euro
// sign is refused as well.
TEST(LummetOverride, FieldsThatCannotBeSentAreRefused) {
    for (const char* bundle : {"abc", "", "65536", "-1", "4.5"}) {
        Request r;
        r.groups = 1;
        r.bundle = QString::fromLatin1(bundle);
        EXPECT_FALSE(LummetOverride::StartDatagram(r)) << bundle;
    }
    Request name;
    name.name = QStringLiteral("ABCDEFGHIJKLMNOPQ");
    EXPECT_FALSE(LummetOverride::StartDatagram(name));
    name.name = QStringLiteral("\u20ac");
    EXPECT_FALSE(LummetOverride::StartDatagram(name));
}

TEST(LummetOverride, TargetAddress) {
    const QList<QNetworkAddressEntry> interfaces = {entry("10.0.0.5", "255.0.0.0"),
                                                    entry("192.168.1.7", "255.255.255.0")};
    struct Case {
        const char* device;
        const char* mask;
        const char* target;
    } cases[] = {
        {"192.168.1.20", "255.255.255.0", "192.168.1.255"},   // a mask given
        {"192.168.1.20", "", "192.168.1.255"},                // the interface holding the device
        {"10.20.30.40", "", "10.255.255.255"},
        {"172.16.0.9", "", "172.16.0.9"},                     // no interface holds it: the device itself
        {"127.0.0.1", "255.255.255.255", "127.0.0.1"},
        {"192.168.1.20", "not a mask", "192.168.1.255"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LummetOverride::Target(QHostAddress(QString::fromLatin1(c.device)), QString::fromLatin1(c.mask),
                                         interfaces),
                  QHostAddress(QString::fromLatin1(c.target)))
            << c.device << " " << c.mask;
}

// The dialog sends to loopback at the Catcher's port, so every datagram can be read back and
// checked byte for byte.
TEST(LummetOverride, StartStopAndCloseOverLoopback) {
    app();
    Catcher rx;
    Dialogs::Recorder rec;
    {
        TLummetOverrideTestFrm f(nullptr, QHostAddress::LocalHost, rx.socket.localPort());
        f.show();
        EXPECT_EQ(f.size(), QSize(514, 329));
        // Nothing chosen: a warning and no datagram.
        f.btnStart->click();
        EXPECT_EQ(texts(rec), QStringList{QStringLiteral("No tag/Groups selected")});
        EXPECT_TRUE(rx.take(0).empty());
        f.CheckBox[2]->setChecked(true);
        // A bundle that is not a number keeps the dialog idle.
        f.cbDefaultBundle->click();
        EXPECT_TRUE(f.btnOverrideBundle->isEnabled());
        f.stxtOverrideBundle->setText(QStringLiteral("12x"));
        rec.Clear();
        f.btnStart->click();
        EXPECT_EQ(texts(rec), QStringList{QStringLiteral("Invalid Entry")});
        EXPECT_FALSE(f.Running());
        EXPECT_TRUE(f.btnStart->isEnabled());
        EXPECT_TRUE(rx.take(0).empty());
        f.stxtOverrideBundle->setText(QStringLiteral("4001"));
        f.cbDefaultVolume->click();
        EXPECT_TRUE(f.tbOverrideVolume->isEnabled());
        f.tbOverrideVolume->setValue(7);
        f.btnStart->click();
        ASSERT_TRUE(f.Running());
        EXPECT_FALSE(f.btnStart->isEnabled());
        EXPECT_TRUE(f.btnStop->isEnabled());
        EXPECT_FALSE(f.gbOptions->isEnabled());
        auto got = rx.take(1);
        ASSERT_EQ(got.size(), 1u);
        // Group 3 gives 0x04, bundle 4001 gives A1 0F, and volume 7 goes in byte 15. The untouched
        // submap and name leave their bytes zero.
        EXPECT_EQ(got[0].toHex(), with({{10, 0x04}, {12, 0xA1}, {13, 0x0F}, {15, 7}}).toHex());
        f.grab().save(screenshotPath(QStringLiteral("lummet_override_test")));
        f.btnStop->click();
        EXPECT_FALSE(f.Running());
        got = rx.take(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], zeros());
        // Closed while running: the stop goes out first.
        f.btnStart->click();
        ASSERT_TRUE(f.Running());
        f.close();
        got = rx.take(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], zeros());
        // Destroyed while running, by any other path: the stop still goes out.
        f.show();
        f.btnStart->click();
        ASSERT_TRUE(f.Running());
        EXPECT_EQ(rx.take(1).size(), 1u);
    }
    const auto last = rx.take(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], zeros());
    // After the Clear, only "Invalid Entry" was recorded. No other send, close or destruction
    // along the way raised a box.
    EXPECT_EQ(rec.Requests().size(), 1u);
}

TEST(LummetOverride, ASendThatFailsKeepsTheDialogIdle) {
    app();
    Dialogs::Recorder rec;
    // A null address cannot be sent to, so Start must show "Unable to send" and leave the dialog
    // idle.
    TLummetOverrideTestFrm f(nullptr, QHostAddress(), 4120);   // no address: nothing can be sent
    f.show();
    // Item 1 of the tag list gives Start something chosen, so it does not stop at the "nothing
    // chosen" warning.
    f.comboTag->setCurrentIndex(1);
    f.btnStart->click();
    EXPECT_FALSE(f.Running());
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_TRUE(rec.Requests()[0].text.startsWith(QStringLiteral("Unable to send")));
}

TEST(LummetOverride, AStopThatFailsOnCloseWarnsOnceAndCloses) {
    app();
    Dialogs::Recorder rec;
    // Loopback's broadcast address: reachable only while the socket may
    // broadcast, so the stop can be made to fail after a good start.
    TLummetOverrideTestFrm f(nullptr, QHostAddress(QStringLiteral("127.255.255.255")), 4120);
    f.show();
    f.comboTag->setCurrentIndex(1);
    f.btnStart->click();
    ASSERT_TRUE(f.Running()) << texts(rec).join("|").toStdString();
    auto* socket = f.findChild<QUdpSocket*>();
    ASSERT_TRUE(socket);
    const int off = 0;
    // Turns SO_BROADCAST off on the dialog's own socket after the start succeeded. The stop to the
    // broadcast address then fails, and close must still hide the dialog after one warning.
    ASSERT_EQ(::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &off, sizeof off), 0);
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("Unable to send the stop to 127.255.255.255")});
}
