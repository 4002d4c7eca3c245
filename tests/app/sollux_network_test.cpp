// The Sollux network setup dialog against a simulated Sollux unit: what it
// shows, the host-address word it writes, its checks, and that a failed read
// sends nothing.
#include "PagesTestSupport.h"

#include "Solluxnetworkform.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace pagestest;
using cnsim::Value;

namespace {

const std::string kWordStatic = "1.3.6.1.4.1.2680.1.3.3.3.1.2.5";
const std::string kWordMask = "1.3.6.1.4.1.2680.1.3.3.3.1.2.6";
const std::string kWordDynamic = "1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
const std::string kStaticIp = "1.3.6.1.4.1.2680.1.1.9.2.1.0";
const std::string kStaticMask = "1.3.6.1.4.1.2680.1.1.9.2.3.0";
// Address under which the simulated unit is added in SetUp; each dialog in these tests is opened
// on the same address.
const char kUnit[] = "127.0.26.30";

// Packs four octets as c in bits 0-7, d in 8-15, a in 16-23 and b in 24-31. For example, word(192,
// 168, 1, 10) gives 1 | 10<<8 | 192<<16 | 168<<24. The cast to int32_t turns any b of 128 or more
// into a negative value, as an SNMP integer holds it.
int32_t word(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<int32_t>(c | (d << 8) | (a << 16) | (b << 24));
}

class SolluxSetup : public ::testing::Test {
protected:
    // Points XDG_CONFIG_HOME at a fresh temporary directory for each test. Port 0 leaves the port
    // choice to the agent, so port() is read only after start() and written under SnmpPort. A
    // failed write stops the test before any dialog opens.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        cnsim::Options o;
        o.port = 0;
        agent_ = std::make_unique<cnsim::Agent>(o);
        unit_ = &agent_->addUnit("Sollux 18/6", kUnit);
        agent_->start();
        ASSERT_TRUE(halvane::registry::Key().writeInteger("SnmpPort", agent_->port()).ok);
    }
    // Keeps only journal entries whose PDU type is 0xA3, the SNMP SetRequest tag, so GETs made
    // while the dialog loads are not counted as writes.
    std::vector<cnsim::JournalEntry> sets() const {
        std::vector<cnsim::JournalEntry> out;
        for (auto& e : agent_->journal())
            if (e.pduType == 0xA3) out.push_back(e);
        return out;
    }
    // Writes parts[0..3] into the four edits of one address row; parts must hold at least four
    // entries, though an entry may be empty.
    static void fill(QLineEdit* const (&row)[4], const QStringList& parts) {
        for (int i = 0; i < 4; ++i) row[i]->setText(parts[i]);
    }

    Dialogs::Recorder boxes_;
    // Declared before agent_, so it is destroyed after the agent.
    QTemporaryDir config_;
    std::unique_ptr<cnsim::Agent> agent_;
    cnsim::Unit* unit_ = nullptr;
};

// Checks SolluxHostWord against the same layout that word() builds: first octet in bits 16-23,
// second in bits 24-31, third in bits 0-7 and fourth in bits 8-15.
TEST(SolluxWord, ByteOrderOfTheHostWord) {
    const uint32_t w = SolluxHostWord(192, 168, 1, 10);
    EXPECT_EQ((w >> 16) & 0xFF, 192u);
    EXPECT_EQ((w >> 24) & 0xFF, 168u);
    EXPECT_EQ(w & 0xFF, 1u);
    EXPECT_EQ((w >> 8) & 0xFF, 10u);
}

TEST_F(SolluxSetup, DynamicUnitShowsTheAssignedAddressAndLeavesTheEdits) {
    // Only the dynamic word is given a value, so the dialog shows that address and the disabled
    // static edits stay at "0".
    unit_->setValue(kWordDynamic, Value::makeInt(word(10, 1, 2, 33)));
    Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
    dlg.show();
    EXPECT_TRUE(dlg.ReadSucceeded());
    EXPECT_TRUE(dlg.rb_DynamicIP->isChecked());
    EXPECT_EQ(dlg.lbl_SolluxIP->text(), "10.1.2.33");
    EXPECT_EQ(dlg.ed_SolluxIP[0]->text(), "0");
    EXPECT_FALSE(dlg.gb_StaticIPSetup->isEnabled());
    // The six objects in one GET, in order.
    const auto j = agent_->journal();
    ASSERT_FALSE(j.empty());
    // All six objects must come in the first journal entry, a single GET, with the object ending
    // in .8 at index 3 and the static mask at index 5.
    ASSERT_EQ(j[0].varbinds.size(), 6u);
    EXPECT_EQ(j[0].varbinds[3].first, "1.3.6.1.4.1.2680.1.3.3.3.1.2.8");
    EXPECT_EQ(j[0].varbinds[5].first, kStaticMask);
}

TEST_F(SolluxSetup, StaticSetupIsShownAndWrittenInTheHostWordOrder) {
    unit_->setValue(kWordStatic, Value::makeInt(word(192, 168, 1, 10)));
    unit_->setValue(kWordMask, Value::makeInt(word(255, 255, 255, 0)));
    unit_->setValue(kStaticIp, ip(192, 168, 1, 20));
    Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
    dlg.show();
    ASSERT_TRUE(dlg.rb_StaticIP->isChecked());
    EXPECT_EQ(dlg.lbl_SolluxIP->text(), "192.168.1.10");
    const QString octets[4] = {"192", "168", "1", "10"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dlg.ed_SolluxIP[i]->text(), octets[i]) << i;
    EXPECT_EQ(dlg.ed_CobraNetIP[3]->text(), "20");
    EXPECT_EQ(dlg.ed_Subnet[2]->text(), "255");
    EXPECT_EQ(dlg.ed_Subnet[3]->text(), "0");
    screenshot(&dlg, "sollux_network_setup");

    // Only the host's last octet changes from 10 to 11. The SET must still carry all four objects
    // in the order static word, mask word, CobraNet IP and CobraNet mask.
    fill(dlg.ed_SolluxIP, {"192", "168", "1", "11"});
    dlg.Button1->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto s = sets();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].varbinds.size(), 4u);
    EXPECT_EQ(s[0].varbinds[0].first, kWordStatic);
    EXPECT_EQ(s[0].varbinds[0].second, Value::makeInt(word(192, 168, 1, 11)));
    EXPECT_EQ(s[0].varbinds[1].second, Value::makeInt(word(255, 255, 255, 0)));
    EXPECT_EQ(s[0].varbinds[2].first, kStaticIp);
    EXPECT_EQ(s[0].varbinds[2].second, ip(192, 168, 1, 20));
    EXPECT_EQ(s[0].varbinds[3].first, kStaticMask);
    EXPECT_EQ(s[0].varbinds[3].second, ip(255, 255, 255, 0));
}

TEST_F(SolluxSetup, StaticChecksTable) {
    struct Case { QStringList host, cobra, mask; bool accepted; };
    const Case cases[] = {
        {{"10", "0", "0", "223"}, {"10", "0", "0", "5"}, {"255", "255", "255", "0"}, true},
        {{"10", "0", "0", "230"}, {"10", "0", "0", "5"}, {"255", "255", "255", "0"}, false},
        {{"10", "0", "0", "5"}, {"10", "0", "1", "5"}, {"255", "255", "255", "0"}, false},
        {{"10", "0", "0", "5"}, {"10", "0", "1", "5"}, {"255", "255", "0", "0"}, true},
        {{"0", "0", "0", "5"}, {"10", "0", "0", "6"}, {"255", "0", "0", "0"}, false},
        {{"10", "255", "0", "5"}, {"10", "0", "0", "6"}, {"255", "0", "0", "0"}, false},
        {{"10", "0", "0", "5"}, {"10", "0", "0", "6"}, {"255", "255", "256", "0"}, false},
        {{"10", "0", "0", "5"}, {"10", "0", "x", "6"}, {"255", "0", "0", "0"}, false},
        {{"10", "0", "0", ""}, {"10", "0", "0", "6"}, {"255", "0", "0", "0"}, false},
    };
    for (const Case& c : cases) {
        // The journal and the recorder are cleared each round, so the SET count and the message
        // count belong to this case alone.
        agent_->clearJournal();
        boxes_.Clear();
        Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
        dlg.show();
        dlg.rb_StaticIP->setChecked(true);
        fill(dlg.ed_SolluxIP, c.host);
        fill(dlg.ed_CobraNetIP, c.cobra);
        fill(dlg.ed_Subnet, c.mask);
        dlg.Button1->click();
        // Labels any failing expectation with the three dotted addresses of the case.
        const std::string what = (c.host.join('.') + " " + c.cobra.join('.') + " " + c.mask.join('.')).toStdString();
        EXPECT_EQ(sets().size(), c.accepted ? 1u : 0u) << what;
        if (!c.accepted) {
            ASSERT_EQ(boxes_.Requests().size(), 1u) << what;
            EXPECT_EQ(boxes_.Requests()[0].text, "IP Address setup invalid / incorrect");
            EXPECT_TRUE(dlg.isVisible()) << what;
        }
    }
}

TEST_F(SolluxSetup, DynamicChoiceKeepsTheMaskWordItRead) {
    unit_->setValue(kWordStatic, Value::makeInt(word(10, 0, 0, 5)));
    unit_->setValue(kWordMask, Value::makeInt(word(255, 255, 0, 0)));
    Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
    dlg.show();
    // Switching to dynamic sends 0 as the host word but keeps the mask word exactly as it was
    // read.
    dlg.rb_DynamicIP->setChecked(true);
    dlg.Button1->click();
    const auto s = sets();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].varbinds[0].second, Value::makeInt(0));
    EXPECT_EQ(s[0].varbinds[1].second, Value::makeInt(word(255, 255, 0, 0)));
}

// The disabled edits hold "0" or whatever was typed before the choice went
// back to dynamic: neither may reach the unit's CobraNet static setup.
TEST_F(SolluxSetup, DynamicOkLeavesTheCobraNetStaticSetupAsItWas) {
    struct Case { bool typedFirst; };
    // The unit is reset each round, so the second round cannot pass on values left over from the
    // first.
    for (const Case c : {Case{false}, Case{true}}) {
        agent_->clearJournal();
        unit_->setValue(kWordStatic, Value::makeInt(0));
        unit_->setValue(kStaticIp, ip(10, 20, 30, 40));
        unit_->setValue(kStaticMask, ip(255, 255, 240, 0));
        Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
        dlg.show();
        ASSERT_TRUE(dlg.rb_DynamicIP->isChecked());
        if (c.typedFirst) {
            dlg.rb_StaticIP->setChecked(true);
            fill(dlg.ed_CobraNetIP, {"1", "2", "3", "4"});
            fill(dlg.ed_Subnet, {"255", "0", "0", "0"});
            dlg.rb_DynamicIP->setChecked(true);
        }
        dlg.Button1->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(sets().size(), 1u);
        // These are read back from the unit after the SET, not from the journal, so the stored
        // static setup must be unchanged.
        EXPECT_EQ(unit_->value(kStaticIp), ip(10, 20, 30, 40)) << c.typedFirst;
        EXPECT_EQ(unit_->value(kStaticMask), ip(255, 255, 240, 0)) << c.typedFirst;
    }
}

TEST_F(SolluxSetup, AFailedReadSendsNothing) {
    unit_->dropAll(true);
    Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
    dlg.show();
    EXPECT_FALSE(dlg.ReadSucceeded());
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "Unable to read network setup");
    // The button is disabled, so click() would do nothing. The handler is called directly instead,
    // and the journal must still show no SET.
    EXPECT_FALSE(dlg.Button1->isEnabled());
    dlg.Button1Click();
    unit_->dropAll(false);
    EXPECT_TRUE(sets().empty());
}

TEST_F(SolluxSetup, AFailedWriteIsReportedAndTheDialogStays) {
    // Making the static word read-only makes the SET sent by OK fail.
    unit_->addObject(kWordStatic, Value::makeInt(0), cnsim::Access::ReadOnly);
    Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
    dlg.show();
    dlg.Button1->click();
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "SNMP update failed");
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(SolluxSetup, DotMovesToTheNextOctet) {
    Tfrm_SolluxNetworkSetup dlg(nullptr, kUnit);
    dlg.show();
    // Activating the window is needed for hasFocus() to report keyboard focus. The static choice
    // enables the edits, and clear() removes the "0" so only typed text remains.
    QApplication::setActiveWindow(&dlg);
    dlg.rb_StaticIP->setChecked(true);
    dlg.ed_SolluxIP[0]->clear();
    dlg.ed_SolluxIP[0]->setFocus();
    QTest::keyClicks(dlg.ed_SolluxIP[0], "192.");
    // The dot is not kept in the first edit; it only moves focus to the second octet.
    EXPECT_EQ(dlg.ed_SolluxIP[0]->text(), "192");
    EXPECT_TRUE(dlg.ed_SolluxIP[1]->hasFocus());
    QTest::keyClicks(dlg.ed_SolluxIP[1], "7");
    EXPECT_EQ(dlg.ed_SolluxIP[1]->text(), "7");
}

}  // namespace

PAGESTEST_MAIN()
