// The Sollux device object against cnsim with both agents: its table, the
// host-processor address and its checks, the words each operation sends
// (one PDU, varbinds in order), the host operations, failures, demo mode;
// the meter thread's Sollux table and the wall-control thread's polling.
#include "tests/support/SilenceListener.h"
#include "PanelMeterThread.h"
#include "Solluxdevice.h"
#include "Solluxremotethread.h"
#include "SolluxTestSupport.h"
#include "models_sollux.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

using namespace solluxtest;
using namespace std::chrono_literals;

namespace {

const std::string kCN = "1.3.6.1.4.1.2680.";
// A host word that stands for the unit's own host processor in a case table.
constexpr int32_t kSelf = -1;

struct Fixture {
    QTemporaryDir dir;
    // The real description file without the entry BLOCK/PARAM (or without the file).
    explicit Fixture(const QString& block = {}, const QString& param = {}, bool noFile = false) {
        if (noFile)
            return;
        QFile in(QStringLiteral(HALVANE_BIN_DIR "/Sollux[DSP].xml"));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        if (!block.isEmpty()) {
            const int b = text.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block.toHtmlEscaped()));
            EXPECT_GE(b, 0) << block.toStdString();
            const int p = text.indexOf(QStringLiteral("<Param name=\"%1\"").arg(param), b);
            const int e = text.indexOf(QLatin1Char('\n'), p);
            text.remove(p, e - p);
        }
        QFile out(dir.path() + QStringLiteral("/Sollux[DSP].xml"));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
};

struct Dev {
    QStringList fatal;
    std::unique_ptr<TSolluxDevice> d;
    Dev(const std::string& address, const QString& folder = QStringLiteral(HALVANE_BIN_DIR), bool demo = false,
        std::vector<TSolluxDevice::Network> local = {}) {
        TSolluxDevice::Settings s;
        s.folder = folder;
        s.demo = demo;
        s.fatal = [this](const QString& t) { fatal << t; };
        if (!local.empty())
            s.localNetworks = [local] { return local; };
        d = std::make_unique<TSolluxDevice>(address, false, s);
    }
};

int32_t w(double v) { return *cruncher::toWord(v); }

uint32_t ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

}  // namespace

TEST(SolluxDevice, ResolvesEveryObjectAndFindsItsHostProcessor) {
    env().unit("127.0.26.2");
    env().agent().clearJournal();
    Dev dev("127.0.26.2");
    EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
    const auto table = dev.d->Table();
    ASSERT_EQ(table.size(), 408u);
    EXPECT_EQ(std::set<std::string>(table.begin(), table.end()).size(), 408u);
    EXPECT_EQ(dev.d->GetArmIPAddress(), "127.0.26.3");
    EXPECT_TRUE(dev.d->HasHostSession());
    // .5 reads 0 (dynamic), so .7 gives the address; the unit's mask is not asked.
    const auto gets = env().journal("127.0.26.2", 0xA0);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].varbinds[0].first, kCN + "1.3.3.3.1.2.5");
    EXPECT_EQ(gets[1].varbinds[0].first, kCN + "1.3.3.3.1.2.7");
}

TEST(SolluxDevice, HostAddressWordAndItsChecks) {
    // Bits 24-31 = 10, 16-23 = 1, 8-15 = 192, 0-7 = 168.
    EXPECT_EQ(TSolluxDevice::HostAddressText((10u << 24) | (1u << 16) | (192u << 8) | 168u), "1.10.168.192");
    using Net = TSolluxDevice::Network;
    const std::vector<Net> lan = {{ip("127.0.0.1"), ip("255.0.0.0")}, {ip("192.168.1.5"), ip("255.255.255.0")}};
    const std::vector<Net> point = {{ip("10.0.0.1"), ip("255.255.255.252")}};
    // Overlapping networks, the wider one first by index: the system routes
    // the unit through the longest prefix that holds it.
    const std::vector<Net> nested = {{ip("10.0.0.1"), ip("255.0.0.0")}, {ip("10.1.2.5"), ip("255.255.255.0")}};
    struct Case {
        const char* host;
        const char* device;
        const std::vector<Net>& local;
        bool ok;
    } cases[] = {
        {"192.168.1.20", "192.168.1.10", lan, true},
        {"192.168.2.20", "192.168.1.10", lan, false},    // outside the interface's network
        {"192.168.1.255", "192.168.1.10", lan, false},   // its broadcast
        {"192.168.1.0", "192.168.1.10", lan, false},     // the network itself
        {"10.0.0.2", "10.0.0.1", point, true},
        {"10.0.0.3", "10.0.0.1", point, false},
        {"172.16.9.9", "10.9.9.9", lan, true},           // no interface holds the unit: unicast alone
        {"255.255.255.255", "10.9.9.9", lan, false},
        {"0.0.0.1", "10.9.9.9", lan, false},
        {"224.0.0.5", "10.9.9.9", lan, false},
        {"127.0.0.3", "127.0.0.2", lan, true},           // a unit on loopback
        {"127.0.0.3", "10.9.9.9", lan, false},           // the local host for a remote unit
        {"127.0.0.3", "192.168.1.10", lan, false},
        {"10.1.2.20", "10.1.2.10", nested, true},
        {"10.1.3.20", "10.1.2.10", nested, false},       // inside the /8, outside the /24 that reaches the unit
        {"10.1.2.255", "10.1.2.10", nested, false},      // the /24's broadcast
        {"10.1.2.0", "10.1.2.10", nested, false},        // the /24 itself
        {"10.7.0.20", "10.9.9.9", nested, true},         // only the /8 holds this unit
        // This computer's own addresses, as its loopback address is.
        {"192.168.1.5", "192.168.1.10", lan, false},
        {"127.0.0.1", "127.0.0.2", lan, false},
        {"10.0.0.1", "10.0.0.2", point, false},
        {"10.1.2.5", "10.1.2.10", nested, false},
        {"10.0.0.1", "10.1.2.10", nested, false},         // an interface that does not reach the unit
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSolluxDevice::HostAddressAccepted(ip(c.host), ip(c.device), c.local), c.ok)
            << c.host << " " << c.device;
    // The reason names the network that judged the address.
    EXPECT_EQ(TSolluxDevice::HostAddressRefusal(ip("10.1.3.20"), ip("10.1.2.10"), nested),
              QStringLiteral("it lies outside the network 10.1.2.0/24 through which this computer reaches the unit"));
    EXPECT_EQ(TSolluxDevice::HostAddressRefusal(ip("10.1.2.255"), ip("10.1.2.10"), nested),
              QStringLiteral("it is the broadcast address of the network 10.1.2.0/24"));
    EXPECT_EQ(TSolluxDevice::HostAddressRefusal(ip("10.1.2.0"), ip("10.1.2.10"), nested),
              QStringLiteral("it is the address of the network 10.1.2.0/24 itself"));
    EXPECT_EQ(TSolluxDevice::HostAddressRefusal(ip("224.0.0.5"), ip("10.9.9.9"), lan),
              QStringLiteral("it is not the address of a single host"));
    EXPECT_EQ(TSolluxDevice::HostAddressRefusal(ip("127.0.0.3"), ip("10.9.9.9"), lan),
              QStringLiteral("it is this computer's own loopback address"));
    EXPECT_EQ(TSolluxDevice::HostAddressRefusal(ip("192.168.1.5"), ip("192.168.1.10"), lan),
              QStringLiteral("it is an address of this computer"));
}

TEST(SolluxDevice, HostConfigurationFailures) {
    const QString kUsable = QStringLiteral("The DSP pages work; the Remote Setup page, the presets and the analog "
                                           "input and output settings need the host processor and are disabled. "
                                           "Settings files can be loaded (without the analog input and output "
                                           "settings) but not saved.");
    // This computer: its loopback interface and one more address of its
    // own, which the simulator serves as a host processor, so that a
    // request the device sent there would be journalled.
    const std::string kOwn = "127.0.27.99";
    const std::vector<TSolluxDevice::Network> local = {{ip("127.0.0.1"), ip("255.0.0.0")},
                                                       {ip(kOwn.c_str()), ip("255.255.255.255")}};
    // A computer that reaches the units through 127.0.27.0/25 only: the
    // simulator serves a host processor beyond it, at kOutside.
    const std::string kOutside = "127.0.27.200";
    const std::vector<TSolluxDevice::Network> narrow = {{ip("127.0.27.1"), ip("255.255.255.128")}};
    for (const std::string& h : {kOwn, kOutside})
        if (!env().agent().unit(h))
            env().agent().addUnit("Sollux 18/6 Host", h);
    auto word = [](const std::string& dotted) { return static_cast<int32_t>(cnsim::solluxHostWord(ip(dotted.c_str()))); };
    struct Case {
        const char* name;
        int32_t staticWord;
        int32_t dynamicWord;
        const char* fatal;
        const char* refusal;   // the panel runs without the host processor
        const std::vector<TSolluxDevice::Network>& local;
    } cases[] = {
        {"static word wins", word("127.0.26.11"), 0, nullptr, nullptr, local},
        {"both zero", 0, 0, "Invalid Sollux IP Configuration", nullptr, local},
        {"this computer's address", 0, word(kOwn), nullptr,
         "The unit's host processor address 127.0.27.99 is not used: it is an address of this computer.", local},
        {"outside the unit's network", 0, word(kOutside), nullptr,
         "The unit's host processor address 127.0.27.200 is not used: it lies outside the network 127.0.27.0/25 "
         "through which this computer reaches the unit.",
         narrow},
        // Never served: only the device's own answer (no request sent) tells.
        {"multicast", 0, word("224.0.0.9"), nullptr,
         "The unit's host processor address 224.0.0.9 is not used: it is not the address of a single host.", local},
    };
    int n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = "127.0.27." + std::to_string(n);
        n += 2;
        auto& u = env().unit(a);
        u.setValue(kCN + "1.3.3.3.1.2.5", cnsim::Value::makeInt(c.staticWord));
        // kSelf: the word of the unit's own host processor, as cnsim serves it.
        if (c.dynamicWord != kSelf)
            u.setValue(kCN + "1.3.3.3.1.2.7", cnsim::Value::makeInt(c.dynamicWord));
        env().agent().clearJournal();
        Dev dev(a, QStringLiteral(HALVANE_BIN_DIR), false, c.local);
        EXPECT_FALSE(dev.d->HostAddressPending());
        if (c.fatal) {
            EXPECT_EQ(dev.fatal, QStringList{QString::fromLatin1(c.fatal)});
        } else {
            EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
        }
        EXPECT_EQ(dev.d->HostRefusal(),
                  c.refusal ? QString::fromLatin1(c.refusal) + QStringLiteral("\n\n") + kUsable : QString())
            << dev.d->HostRefusal().toStdString();
        int32_t got = 0;
        if (c.fatal || c.refusal) {
            EXPECT_FALSE(dev.d->HasHostSession());
            EXPECT_EQ(dev.d->GetArmIPAddress(), "0.0.0.0");
            // Nothing goes to a host processor it did not accept: the device
            // answers itself at once (a request sent would time out, 40).
            EXPECT_EQ(dev.d->GetAudioGain(&got), SNMP_ERRORSTATUS_GENERR);
            EXPECT_EQ(dev.d->SetPreset(1, 1), SNMP_ERRORSTATUS_GENERR);
        } else {
            EXPECT_TRUE(dev.d->HasHostSession());
            EXPECT_EQ(dev.d->GetArmIPAddress(), c.staticWord ? "127.0.26.11" : nextAddress(a));
            if (!c.staticWord) {
                EXPECT_EQ(dev.d->GetAudioGain(&got), 0);
            }
        }
        // Every request of the device's life went to the unit itself (and,
        // when accepted, to its host processor).
        for (const auto& e : env().agent().journal())
            EXPECT_TRUE(e.unitAddress == a || (!c.fatal && !c.refusal && e.unitAddress == dev.d->GetArmIPAddress()))
                << e.unitAddress;
    }
}

TEST(SolluxDevice, AHostAddressReadThatGoesUnansweredIsReadAgain) {
    // A reply lost on the way, or an answer that is no number, is no
    // refusal: no host session yet, nothing sent to any host processor, and
    // the word read again later decides as it would have at construction,
    // but for a unit that names no host processor then: the address stays
    // unknown (never an end of the program) until the unit names one.
    const std::string kOwn = "127.0.27.99";
    const std::vector<TSolluxDevice::Network> local = {{ip("127.0.0.1"), ip("255.0.0.0")},
                                                       {ip(kOwn.c_str()), ip("255.255.255.255")}};
    if (!env().agent().unit(kOwn))
        env().agent().addUnit("Sollux 18/6 Host", kOwn);
    struct Case {
        const char* name;
        const char* dropped;   // the word whose requests are lost
        const char* refused;   // or answered with no number
        int failing;           // what a read gives meanwhile
        int32_t later;         // the dynamic word once it is answered; kSelf: the unit's own host
        const char* refusal;   // then
    } cases[] = {
        {"static word lost, then the unit's host", "1.3.3.3.1.2.5", nullptr, SNMP_MGMTAPI_TIMEOUT, kSelf, nullptr},
        {"dynamic word lost, then the unit's host", "1.3.3.3.1.2.7", nullptr, SNMP_MGMTAPI_TIMEOUT, kSelf, nullptr},
        {"dynamic word no number, then the unit's host", nullptr, "1.3.3.3.1.2.7", SNMP_ERRORSTATUS_GENERR, kSelf,
         nullptr},
        {"lost, then this computer's address", "1.3.3.3.1.2.7", nullptr, SNMP_MGMTAPI_TIMEOUT,
         static_cast<int32_t>(cnsim::solluxHostWord(ip(kOwn.c_str()))),
         "The unit's host processor address 127.0.27.99 is not used: it is an address of this computer."},
        {"lost, then no host at all, then the unit's host", "1.3.3.3.1.2.7", nullptr, SNMP_MGMTAPI_TIMEOUT, 0,
         nullptr},
    };
    int n = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = "127.0.27." + std::to_string(n);
        n += 2;
        auto& u = env().unit(a);
        u.setValue(kCN + "1.3.3.3.1.2.5", cnsim::Value::makeInt(0));
        const std::optional<cnsim::Value> own = u.value(kCN + "1.3.3.3.1.2.7");
        ASSERT_TRUE(own);
        if (c.dropped)
            u.dropRequestsNaming(kCN + c.dropped, true);
        else
            u.wrongTypeFor(kCN + c.refused, true);
        env().agent().clearJournal();
        Dev dev(a, QStringLiteral(HALVANE_BIN_DIR), false, local);
        EXPECT_TRUE(dev.fatal.isEmpty());
        EXPECT_TRUE(dev.d->HostAddressPending());
        EXPECT_TRUE(dev.d->HostRefusal().isEmpty()) << dev.d->HostRefusal().toStdString();
        EXPECT_FALSE(dev.d->HasHostSession());
        EXPECT_EQ(dev.d->GetArmIPAddress(), "0.0.0.0");
        int32_t got = 0;
        EXPECT_EQ(dev.d->GetAudioGain(&got), SNMP_ERRORSTATUS_GENERR);
        // Still not given: still pending.
        EXPECT_EQ(dev.d->ReadHostAddress(), c.failing);
        EXPECT_TRUE(dev.d->HostAddressPending());
        for (const auto& e : env().agent().journal())
            EXPECT_EQ(e.unitAddress, a);

        if (c.later != kSelf)
            u.setValue(kCN + "1.3.3.3.1.2.7", cnsim::Value::makeInt(c.later));
        if (c.dropped)
            u.dropRequestsNaming(kCN + c.dropped, false);
        else
            u.wrongTypeFor(kCN + c.refused, false);
        if (c.later == 0) {
            // Named by neither word: not known, and no end.
            EXPECT_EQ(dev.d->ReadHostAddress(), TSolluxDevice::kNoHostWord);
            EXPECT_TRUE(dev.d->HostAddressPending());
            EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
            EXPECT_TRUE(dev.d->HostRefusal().isEmpty());
            EXPECT_FALSE(dev.d->HasHostSession());
            u.setValue(kCN + "1.3.3.3.1.2.7", *own);
        }
        EXPECT_EQ(dev.d->ReadHostAddress(), 0);
        EXPECT_FALSE(dev.d->HostAddressPending());
        EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
        if (c.refusal) {
            EXPECT_TRUE(dev.d->HostRefusal().startsWith(QString::fromLatin1(c.refusal)))
                << dev.d->HostRefusal().toStdString();
            EXPECT_FALSE(dev.d->HasHostSession());
            EXPECT_EQ(dev.d->GetArmIPAddress(), "0.0.0.0");
            for (const auto& e : env().agent().journal())
                EXPECT_EQ(e.unitAddress, a);
        } else {
            EXPECT_TRUE(dev.d->HostRefusal().isEmpty());
            EXPECT_TRUE(dev.d->HasHostSession());
            EXPECT_EQ(dev.d->GetArmIPAddress(), nextAddress(a));
            EXPECT_EQ(dev.d->GetAudioGain(&got), 0);
        }
        // Read once: asking again sends nothing.
        env().agent().clearJournal();
        EXPECT_EQ(dev.d->ReadHostAddress(), 0);
        EXPECT_TRUE(env().agent().journal().empty());
    }
}

TEST(SolluxDevice, TheUnitsMaskNeverJudgesItsHost) {
    // The program's own IP commands write 255.255.255.255 as a unit's mask:
    // it says nothing of the network the host processor is on, so it is
    // never asked for, and no mask refuses the unit's own host processor.
    const std::string kMask = "1.1.9.2.3.0";
    const std::vector<TSolluxDevice::Network> local = {{ip("127.0.0.1"), ip("255.0.0.0")}};
    struct Case {
        const char* name;
        std::optional<uint32_t> mask;   // none: its read is not answered
    } cases[] = {
        {"/32: the host would lie outside it", 0xFFFFFFFFu},
        {"/0: no network at all", 0u},
        {"/8: as this computer's", 0xFF000000u},
        {"not answered", std::nullopt},
    };
    int n = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = "127.0.27." + std::to_string(n);
        n += 2;
        auto& u = env().unit(a);
        if (c.mask)
            u.setValue(kCN + kMask, cnsim::Value::makeIp(*c.mask));
        u.dropRequestsNaming(kCN + kMask, !c.mask);
        env().agent().clearJournal();
        Dev dev(a, QStringLiteral(HALVANE_BIN_DIR), false, local);
        u.dropRequestsNaming(kCN + kMask, false);
        EXPECT_TRUE(dev.fatal.isEmpty());
        EXPECT_TRUE(dev.d->HostRefusal().isEmpty()) << dev.d->HostRefusal().toStdString();
        EXPECT_EQ(dev.d->GetArmIPAddress(), nextAddress(a));
        for (const auto& e : env().journal(a))
            for (const auto& vb : e.varbinds)
                EXPECT_NE(vb.first, kCN + kMask);
    }
}

TEST(SolluxDevice, MissingEntriesNameTheirBlockOrParameter) {
    env().unit("127.0.26.4");
    struct Case {
        QString block, param;
        bool noFile;
        QString item;
    } cases[] = {
        {"18x6 Mixer", "input_3_output_2_send", false, "input_3_output_2_send"},
        {"PreProcessing/CN4/Low Shelf", "g", false, "PreProcessing/CN4/Low Shelf"},
        {"PostProcessing/CNMaxGain", "g_2", false, "g_2"},
        {{}, {}, true, ""},
    };
    for (const Case& c : cases) {
        Fixture f(c.block, c.param, c.noFile);
        env().agent().clearJournal();
        Dev dev("127.0.26.4", f.dir.path());
        ASSERT_EQ(dev.fatal.size(), 1) << dev.fatal.join("|").toStdString();
        EXPECT_EQ(dev.fatal[0], "Error, cannot read DSP configuration for: \n" + c.item + "\nExiting...");
        // After the fatal report nothing goes to the unit.
        EXPECT_TRUE(env().journal("127.0.26.4").empty());
        EXPECT_NE(dev.d->SetInputGain(0, 0.0), 0);
        EXPECT_TRUE(env().journal("127.0.26.4").empty());
    }
}

TEST(SolluxDevice, WritesTheWordsOfEachOperation) {
    const std::string a = "127.0.26.6";
    env().unit(a);
    Dev dev(a);
    ASSERT_TRUE(dev.fatal.isEmpty());
    auto sets = [&] { return env().journal(a, 0xA3); };
    auto last = [&] { return sets().back(); };

    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetNOMSend(3, 1), 0);
    ASSERT_EQ(dev.d->SetNOMSend(3, 0), 0);
    ASSERT_EQ(sets().size(), 2u);
    EXPECT_EQ(words(sets()[0]), std::vector<int64_t>{536870912});
    EXPECT_EQ(words(sets()[1]), std::vector<int64_t>{5368});
    EXPECT_EQ(sets()[0].varbinds[0].first, oidOf("PreProcessing/18x1 Mixer", "input_4_output_1_send"));

    ASSERT_EQ(dev.d->SetLimiterThreshold(2, -23.0), 0);
    EXPECT_EQ(words(last()), std::vector<int64_t>{w(CRUNCHER_Compressor(2, 0.0))});
    EXPECT_EQ(last().varbinds[0].first, oidOf("PostProcessing/Limiter 3/Compressor", "threshold"));

    ASSERT_EQ(dev.d->SetInHighPass(12, 80.7, 0), 0);
    ASSERT_EQ(last().varbinds.size(), 6u);
    EXPECT_EQ(last().varbinds[4].second.integer, 0);
    EXPECT_EQ(last().varbinds[5].second.integer, 80);
    EXPECT_EQ(last().varbinds[5].first, oidOf("PreProcessing/CN11/High Pass Settings", "user_int_2"));

    ASSERT_EQ(dev.d->SetInLowShelf(0, 6.0, 100.0), 0);
    EXPECT_EQ(last().varbinds[0].first, oidOf("PreProcessing/Analog 1/Low Shelf", "g"));
    EXPECT_EQ(last().varbinds[1].first, oidOf("PreProcessing/Analog 1/Low Shelf", "a"));

    ASSERT_EQ(dev.d->SetParametricEQFreq(2, 1, 3.0, 2000.0, 1.0), 0);
    EXPECT_EQ(last().varbinds[0].first, oidOf("PostProcessing/Parametric32", "a"));
    EXPECT_EQ(last().varbinds[1].first, oidOf("PostProcessing/Parametric32", "b"));

    // Output gains: strips 0-1 local, 2-5 the CobraNet block's g_1..g_4.
    ASSERT_EQ(dev.d->SetOutputGain(3, 0.0), 0);
    EXPECT_EQ(last().varbinds[0].first, oidOf("PostProcessing/CNMaxGain", "g_2"));
    ASSERT_EQ(dev.d->SetOutputGain(1, 0.0), 0);
    EXPECT_EQ(last().varbinds[0].first, oidOf("PostProcessing/LocalMaxGain", "g_2"));

    // NaN has no word: nothing is sent.
    const auto before = sets().size();
    EXPECT_NE(dev.d->SetInputGain(0, std::nan("")), 0);
    EXPECT_EQ(sets().size(), before);

    // One SET per record.
    sollux::TInputChannelData in;
    ASSERT_EQ(dev.d->SetInputChannelData(in, 17), 0);
    EXPECT_EQ(last().varbinds.size(), 13u);
    sollux::TOutputChannelData out;
    ASSERT_EQ(dev.d->SetOutputChannelData(out, 5), 0);
    EXPECT_EQ(last().varbinds.size(), 11u);
    int32_t xp[108];
    for (int i = 0; i < 108; ++i)
        xp[i] = i;
    ASSERT_EQ(dev.d->SetCrosspointData(xp, 1), 0);
    ASSERT_EQ(last().varbinds.size(), 36u);
    EXPECT_EQ(last().varbinds[0].first, oidOf("18x6 Mixer", "input_1_output_3_send"));
    EXPECT_EQ(last().varbinds[0].second.integer, 36);
    EXPECT_EQ(last().varbinds[18].first, oidOf("18x6 Mixer", "input_1_output_4_send"));
    EXPECT_EQ(last().varbinds[18].second.integer, 54);
}

TEST(SolluxDevice, ReadsCrosspointPairsAndStrips) {
    const std::string a = "127.0.26.8";
    auto& u = env().unit(a);
    u.setValue(oidOf("18x6 Mixer", "input_1_output_3_send"), cnsim::Value::makeInt(111));
    u.setValue(oidOf("18x6 Mixer", "input_1_output_4_send"), cnsim::Value::makeInt(222));
    Dev dev(a);
    int32_t xp[36] = {};
    ASSERT_EQ(dev.d->GetCrosspointData(1, xp), 0);
    EXPECT_EQ(xp[0], 111);
    EXPECT_EQ(xp[18], 222);
    int32_t in[11] = {};
    ASSERT_EQ(dev.d->GetLocalInputChannelData(0, in), 0);
    EXPECT_EQ(in[0], 536870912);
    EXPECT_EQ(in[1], 1);
    EXPECT_EQ(in[2], 20);
    // A failed read leaves the array alone.
    u.failWith(5);
    in[0] = 77;
    EXPECT_EQ(dev.d->GetLocalInputChannelData(0, in), 5);
    EXPECT_EQ(in[0], 77);
    u.failWith(0);
}

TEST(SolluxDevice, HostProcessorOperations) {
    const std::string a = "127.0.26.14";
    env().unit(a);
    auto& host = env().host(a);
    const std::string h = nextAddress(a);
    Dev dev(a);
    ASSERT_TRUE(dev.fatal.isEmpty());

    // Each agent's version from its own agent.
    int32_t v[4] = {};
    ASSERT_EQ(dev.d->GetHostVersion(v), 0);
    ASSERT_EQ(dev.d->GetCobraNetVersion(v + 2), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[3], 11);

    // A failed preset number sends no command.
    env().agent().clearJournal();
    host.failWith(5);
    EXPECT_EQ(dev.d->SetPreset(3, 2), 5);
    host.failWith(0);
    ASSERT_EQ(env().journal(h, 0xA3).size(), 1u);
    ASSERT_EQ(dev.d->SetPreset(3, 2), 0);
    auto sets = env().journal(h, 0xA3);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[1].varbinds[0].first, kHostTree + "5.1.0");
    EXPECT_EQ(sets[2].varbinds[0].first, kHostTree + "5.2.0");
    EXPECT_EQ(sets[2].varbinds[0].second.integer, 2);
    // Busy for three reads, then idle.
    int32_t st = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(dev.d->GetPresetStatus(&st), 0);
        EXPECT_EQ(st, 2);
    }
    ASSERT_EQ(dev.d->GetPresetStatus(&st), 0);
    EXPECT_EQ(st, 0);

    // Rooms: names as Latin-1 octets, cut to the object's length.
    TRoomSetup rs;
    ASSERT_EQ(dev.d->GetRemoteRoomSetup(rs), 0);
    EXPECT_EQ(rs.combination, 0x4012);
    EXPECT_EQ(rs.count, 4);
    EXPECT_EQ(rs.names[3], "Room D");
    rs.count = 3;
    rs.names[0] = QStringLiteral("Salle \u00e9t\u00e9 \u20ac");
    rs.names[1] = QStringLiteral("A very long room name indeed");
    rs.names[3].clear();
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetRemoteRoomSetup(rs), 0);
    sets = env().journal(h, 0xA3);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].varbinds[0].first, kHostTree + "3.1.0");
    EXPECT_EQ(sets[0].varbinds[0].second.integer, 3);
    ASSERT_EQ(sets[1].varbinds.size(), 5u);
    EXPECT_EQ(sets[1].varbinds[1].second.type, cnsim::Value::OctetString);
    EXPECT_EQ(sets[1].varbinds[1].second.octets, std::string("Salle \xe9t\xe9 ?"));
    EXPECT_EQ(sets[1].varbinds[2].second.octets, "A very long room nam");
    EXPECT_EQ(sets[1].varbinds[4].second.octets, "");
    // A failed count sends nothing more.
    env().agent().clearJournal();
    host.failWith(5);
    EXPECT_EQ(dev.d->SetRemoteRoomSetup(rs), 5);
    host.failWith(0);
    EXPECT_EQ(env().journal(h, 0xA3).size(), 1u);

    // Identify, assignment, volume.
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetIdentify(13), 0);
    ASSERT_EQ(dev.d->ClearIdentify(), 0);
    ASSERT_EQ(dev.d->SetRemoteAssignment(5, 8388608), 0);
    ASSERT_EQ(dev.d->SetRemoteVolume(23, -100), 0);
    sets = env().journal(h, 0xA3);
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0].varbinds[0].first, kHostTree + "8.1.0");
    EXPECT_EQ(sets[0].varbinds[0].second.integer, 13);
    EXPECT_EQ(sets[1].varbinds[0].second.integer, 255);
    EXPECT_EQ(sets[2].varbinds[0].first, kHostTree + "2.1.1.2.5");
    EXPECT_EQ(sets[3].varbinds[0].first, kHostTree + "4.1.1.2.23");
    int32_t word = 0;
    ASSERT_EQ(dev.d->GetRemoteAssignment(5, &word), 0);
    EXPECT_EQ(word, 8388608);
}

TEST(SolluxDevice, DemoModeSendsNothingToEitherAgent) {
    env().unit("127.0.26.16");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    Dev dev("0.0.0.0", QStringLiteral(HALVANE_BIN_DIR), true);
    EXPECT_TRUE(dev.fatal.isEmpty());
    EXPECT_EQ(dev.d->GetArmIPAddress(), "0.0.0.0");
    EXPECT_NE(dev.d->SetInputGain(0, 0.0), 0);
    EXPECT_NE(dev.d->SetAudioGain(0), 0);
    EXPECT_NE(dev.d->ClearIdentify(), 0);
    serveFor(100ms);
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST(SolluxMeterThread, ReadsLevelsAndEveryReductionLimitersThreeToSixIncluded) {
    const std::string a = "127.0.26.18";
    env().unit(a);
    std::vector<TPanelMeterThread::Positions> got;
    QStringList failed;
    TPanelMeterThread::Panel p;
    p.updateMeters = [&](const TPanelMeterThread::Positions& pos) { got.push_back(pos); };
    p.showUpdateFailed = [&](const QString& t) { failed << t; };
    env().agent().clearJournal();
    {
        TPanelMeterThread t(TMeterModel::Sollux(), a, QStringLiteral(HALVANE_BIN_DIR), p);
        t.Resume();
        ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
        t.Terminate();
        t.WaitFor();
    }
    ASSERT_EQ(got[0].levels.size(), 24u);
    ASSERT_EQ(got[0].reductions.size(), 24u);
    const auto gets = env().journal(a, 0xA0);
    ASSERT_GE(gets.size(), 2u);
    ASSERT_EQ(gets[1].varbinds.size(), 24u);
    for (int l = 3; l <= 6; ++l)
        EXPECT_EQ(gets[1].varbinds[17 + l].first,
                  oidOf(QStringLiteral("PostProcessing/Limiter %1/Compressor").arg(l), "dsp_reduction"));
    EXPECT_TRUE(failed.isEmpty());
}

// A Sollux unit at A and the wall-control thread of its host processor,
// started, with what it shows counted.
struct RemoteRun {
    explicit RemoteRun(const std::string& a) : host((env().unit(a), env().host(a))), thread(nextAddress(a), panel()) {
        thread.Resume();
    }
    std::tuple<cnsim::Unit&, TSolluxRemoteThread&, QStringList&> parts() { return {host, thread, errors}; }
    TSolluxRemoteThread::Panel panel() {
        TSolluxRemoteThread::Panel p;
        p.showVolume = [this] { ++volumes; };
        p.showRemoteError = [this](const QString& text) { errors << text; };
        return p;
    }
    cnsim::Unit& host;
    int volumes = 0;
    QStringList errors;
    TSolluxRemoteThread thread;
};

TEST(SolluxRemoteThread, PollsTheBusAndReportsTheSixthLostPollOnce) {
    const std::string a = "127.0.26.20";
    RemoteRun run(a);
    auto [host, t, errors] = run.parts();
    ASSERT_TRUE(waitUntil([&] { return run.volumes > 0; }));
    EXPECT_EQ(t.Type(1), 2);
    EXPECT_EQ(t.State(1), 2);
    EXPECT_EQ(t.Type(2), 1);
    EXPECT_EQ(t.State(3), 0);
    EXPECT_EQ(t.Volume(0), -10);
    host.unplug();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{"SNMP update failed"});
    EXPECT_EQ(t.Type(1), 0);
    EXPECT_EQ(t.State(1), 0);
    serveFor(600ms);
    EXPECT_EQ(errors.size(), 1);   // once until a poll succeeds again
    host.replug();
    ASSERT_TRUE(waitUntil([&] { return t.State(1) == 2; }));
    // An answer with an error status is no loss: nothing is reported.
    host.failWith(5);
    serveFor(300ms);
    host.failWith(0);
    EXPECT_EQ(errors.size(), 1);
    t.Terminate();
    t.WaitFor();
}

TEST(SolluxRemoteThread, ALossReportThatFallsInAPauseIsShownAfterIt) {
    const std::string a = "127.0.26.24";
    RemoteRun run(a);
    auto [host, t, errors] = run.parts();
    ASSERT_TRUE(waitUntil([&] { return run.volumes > 0; }));
    host.unplug();
    // Five silent losses; the pause (a Save) is asked for while the sixth
    // poll waits for its answer, so its report is dropped with the pause.
    ASSERT_TRUE(waitUntil([&] { return t.TimeoutCount() == 5; }));
    std::this_thread::sleep_for(30ms);
    t.Pause();
    ASSERT_EQ(t.TimeoutCount(), 6);
    serveFor(200ms);
    EXPECT_TRUE(errors.isEmpty());
    // After the pause the report is handed over, once.
    t.Resume();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    serveFor(300ms);
    EXPECT_EQ(errors, QStringList{"SNMP update failed"});
    host.replug();
    t.Terminate();
    t.WaitFor();
}

TEST(SolluxRemoteThread, APauseAskedForDuringAPollSkipsTheVolumePoll) {
    const std::string a = "127.0.26.22";
    env().unit(a);
    auto& host = env().host(a);
    const std::string h = nextAddress(a);
    int volumes = 0;
    TSolluxRemoteThread::Panel p;
    p.showVolume = [&] { ++volumes; };
    p.showRemoteError = [](const QString&) {};
    TSolluxRemoteThread t(h, p);
    t.Resume();
    ASSERT_TRUE(waitUntil([&] { return volumes > 0; }));
    auto named = [&](const std::string& table) {
        int n = 0;
        for (const auto& e : env().journal(h, 0xA0))
            n += !e.varbinds.empty() && e.varbinds[0].first.rfind(kHostTree + table, 0) == 0;
        return n;
    };
    // The state poll goes unanswered (two tries), so the pause comes in the middle of it.
    host.dropRequestsNaming(kHostTree + "7.1.1.2.0", true);
    env().agent().clearJournal();
    ASSERT_TRUE(waitUntil([&] { return named("7.") > 0; }));
    env().agent().clearJournal();
    t.Pause();
    EXPECT_TRUE(t.Parked());
    serveFor(100ms);
    EXPECT_EQ(named("4."), 0);
    host.dropRequestsNaming(kHostTree + "7.1.1.2.0", false);
    t.Resume();
    EXPECT_TRUE(waitUntil([&] { return named("4.") > 0; }));
    t.Terminate();
    t.WaitFor();
}

TEST(SolluxFile, LayoutAndRefusalsNameTheirSection) {
    using namespace sollux;
    using SolluxFile::Section;
    TSolluxSettings s;
    s.inputs[0].Gain = -6.5;
    s.outputs[5].OutputGain = 3.25;
    s.arm.MicGain[1] = 4;
    s.arm.LineGain[1] = -1;
    s.crosspoints[0] = 0x01020304;
    s.crosspoints[107] = -7;
    const QByteArray f = SolluxFile::Encode(s);
    ASSERT_EQ(f.size(), 2253);
    EXPECT_EQ(f.mid(0, 19), QByteArray("Quenlor Vida Sollux"));
    EXPECT_EQ(f.mid(40, 4), QByteArray("1.0\0", 4));
    double g = 0;
    memcpy(&g, f.constData() + 45, 8);
    EXPECT_EQ(g, -6.5);
    memcpy(&g, f.constData() + 1197 + 5 * 96 + 80, 8);
    EXPECT_EQ(g, 3.25);
    memcpy(&g, f.constData() + 1773 + 8, 8);
    EXPECT_EQ(g, 4.0);
    EXPECT_EQ(f.mid(1821, 4), QByteArray("\x04\x03\x02\x01", 4));
    const auto back = SolluxFile::Decode(f);
    ASSERT_TRUE(back.settings);
    EXPECT_EQ(back.settings->crosspoints[107], -7);
    EXPECT_EQ(SolluxFile::Encode(*back.settings), f);

    auto patched = [&](int off, double v) {
        QByteArray b = f;
        memcpy(b.data() + off, &v, 8);
        return b;
    };
    auto patchedI = [&](int off, int32_t v) {
        QByteArray b = f;
        memcpy(b.data() + off, &v, 4);
        return b;
    };
    QByteArray version = f;
    version[42] = '1';
    QByteArray product = f;
    product[0] = 'q';
    struct Case {
        const char* name;
        QByteArray bytes;
        Section section;
    } cases[] = {
        {"NaN gain", patched(45 + 64 * 4, std::nan("")), Section::Inputs},
        {"high pass below its knob", patched(45 + 16, 10.0), Section::Inputs},
        {"Q of 0", patched(1197 + 96 * 2 + 16, 0.0), Section::Outputs},
        {"phantom 2", patchedI(1773 + 32, 2), Section::Arm},
        {"mic and line both", patched(1773 + 16 + 8, 1.0), Section::Arm},
        // No choice is -1 itself: a fraction above it would load as item 0.
        {"mic gain -0.5", patched(1773 + 8, -0.5), Section::Arm},
        {"line gain -0.25", patched(1773 + 16, -0.25), Section::Arm},
        // Phantom power and boost always have a choice: -1 would send off and +10 dB.
        {"phantom -1", patchedI(1773 + 32 + 4, -1), Section::Arm},
        {"boost -1", patchedI(1773 + 40, -1), Section::Arm},
        {"one byte short", f.left(2252), Section::Crosspoints},
        {"ends in the outputs", f.left(1300), Section::Outputs},
        {"version 1.1", version, Section::Header},
        {"another product", product, Section::Header},
        {"empty", QByteArray(), Section::Header},
    };
    for (const Case& c : cases) {
        const auto d = SolluxFile::Decode(c.bytes);
        EXPECT_FALSE(d.settings) << c.name;
        EXPECT_EQ(d.failed, c.section) << c.name;
    }
}
