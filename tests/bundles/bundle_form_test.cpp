// The bundle setup dialog against a simulated unit with 3 transmitters and
// 8 receivers: what a refresh shows, what Apply refuses and sends, the cell
// checks, the bit-depth menu, the receive-status colours, the mismatch
// questions, failed reads and demo mode.
#include "BundleTestSupport.h"
#include "tests/support/ThreadRefusal.h"

#include "Bundleform.h"
#include "Bundlepoller.h"
#include "ColoredGrid.h"
#include "platform/dialogs/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace bundletest;
using namespace std::chrono_literals;

namespace {

// The exact text the dialog shows after a refresh that finds a transmit subformat not fitting the
// mode rate. Tests compare whole texts, so any change to the dialog's wording has to be copied
// here.
const char kMismatchOnShow[] =
    "One or more subformat parameters do not match the mode rate control.\n"
    "This may cause loss of audio.  Apply the current settings to correct this";
// The question asked on closing while a mismatch remains. No keeps the dialog open and Yes lets it
// close, as MismatchWarnsOnShowAndAsksOnClose shows.
const char kMismatchOnClose[] =
    "One or more subformat parameters do not match the mode rate control.\n"
    "This may cause loss of audio.  Do you still wish to exit?";

// Gathers the text of every request the recorder caught, in the order they came. A whole run of
// messages can then be checked with one comparison against a QStringList, and an empty list means
// nothing was shown.
QStringList texts(const Dialogs::Recorder& rec) {
    QStringList out;
    for (const auto& r : rec.Requests()) out << r.text;
    return out;
}

// Each test gets a fresh SimEnvironment: its own agent on a free port, its own settings folder,
// and the bundle unit at kAddress. Tests either call open() or build the record and dialog
// themselves when they must change the unit first.
class BundleFormTest : public ::testing::Test {
public:
    // The unit is added before any record or dialog exists. The device's first reads then already
    // find the bundle tables. The pointer refers into env's agent and stays valid as long as env
    // does.
    void SetUp() override { unit = &env.addBundleUnit(kAddress); }
    // The dialog is destroyed before the device record because it was built with the raw dev.get()
    // pointer and must not outlive it.
    void TearDown() override {
        form.reset();
        dev.reset();
    }

    // Opens the dialog as the main window would and lets its first refresh run.
    void open(bool demo = false) {
        // A test that had to prepare the unit may already have made dev, and that record is
        // reused. Otherwise this waits until a new record has learnt 3 transmitters and 8
        // receivers. In demo mode no record is made and the dialog gets nullptr.
        if (!demo && !dev) dev = env.record(kAddress);
        // Arguments are parent, demo flag and device.
        form = std::make_unique<TBundleForm>(nullptr, demo, demo ? nullptr : dev.get());
        form->show();
        // The first refresh is queued behind the show.
        QCoreApplication::processEvents();
        // The first pass shows the window and the second runs the refresh queued behind it. After
        // open() returns, the tables are filled and any message the refresh raised is already in
        // rec.
        QCoreApplication::processEvents();
    }

    // Looks a widget up by object name. A missing one is reported with its name as a non-fatal
    // failure and the test goes on.
    template <class T> T* child(const QString& name) {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QLineEdit* edit(const QString& name) { return child<QLineEdit>(name); }
    QComboBox* combo(const QString& name) { return child<QComboBox>(name); }
    TColoredGrid* txGrid() { return child<TColoredGrid>("txGrid"); }
    TColoredGrid* rxGrid() { return child<TColoredGrid>("rxGrid"); }
    // A real mouse click, so the button's own click path runs as it does for a user, including its
    // refusal when the button is disabled.
    void clickApply() { QTest::mouseClick(child<QPushButton>("btn_BundleApply"), Qt::LeftButton); }

    // Types TEXT into a cell as a user would: select it, then press the keys.
    void typeInto(TColoredGrid* grid, int col, int row, const QString& text) {
        // setCurrentCell takes row first, then column, unlike Cell and SetCell, which take column
        // first. Keys go to whichever widget has focus. Once the first key opens a cell editor,
        // the later keys reach that editor.
        grid->setFocus();
        grid->setCurrentCell(row, col);
        for (QChar ch : text) {
            QWidget* target = QApplication::focusWidget();
            // If focus has left the grid, or nothing holds it, the key goes to the grid itself
            // rather than to another window.
            if (!target || !(target == grid || grid->isAncestorOf(target))) target = grid;
            QTest::keyClick(target, ch.toLatin1());
        }
    }
    // Leaves the cell editor as a user does by moving the focus away: the
    // editor hands in its text.
    void commitEdit(TColoredGrid* grid) {
        // Taking focus back to the grid makes the open editor lose focus and hand in its text. The
        // 20 ms of events let that commit, and any range check or message it causes, finish before
        // the test looks.
        grid->setFocus();
        serveFor(20ms);
    }
    void pressEnter(TColoredGrid* grid) {
        // With an editor open, Return goes to the editor; otherwise it goes to the grid. The 30 ms
        // let the check that Return starts run to its end.
        QWidget* target = QApplication::focusWidget();
        if (!target || !(target == grid || grid->isAncestorOf(target))) target = grid;
        QTest::keyClick(target, Qt::Key_Return);
        serveFor(30ms);
    }

    const std::string kAddress = "127.0.24.2";
    // Declared before the record and the dialog so the application, agent and settings exist
    // before them and are destroyed after them.
    SimEnvironment env;
    cnsim::Unit* unit = nullptr;
    std::unique_ptr<TCNDevice> dev;
    // Collects every message and question the dialog raises. Answer sets the reply, and onRequest
    // runs as each request arrives, so a test can change the unit at the moment a question
    // appears. With no Answer set, questions get No, as
    // FailedFirstReadClosesAtOnceWithoutTheMismatchQuestion relies on.
    Dialogs::Recorder rec;
    std::unique_ptr<TBundleForm> form;
};

TEST_F(BundleFormTest, NoThreadForTheReceiverStatusIsSaidAndTheBundlesStaySettable) {
    // The record is made before the refusal starts, so only the dialog's own thread is affected.
    dev = env.record(kAddress);
    {
        // Refused only while the window is made: Qt's own painting waits for
        // threads of its pool.
        halvane::test::ThreadRefusal refusal;
        // When the refusal could not be put in place, the test cannot make thread creation fail
        // and is skipped.
        if (!refusal.Refused())
            GTEST_SKIP() << "this build sizes thread stacks itself";
        // Built inside the scope so the status poller's thread cannot start. The dialog then has
        // no poller and says so in a single warning.
        form = std::make_unique<TBundleForm>(nullptr, false, dev.get());
    }
    EXPECT_EQ(form->Poller(), nullptr);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_TRUE(rec.Requests()[0].text.startsWith("The receivers' status cannot be shown"));
    form->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The bundle settings do not depend on the status poller, so Apply stays usable without it.
    EXPECT_TRUE(child<QPushButton>("btn_BundleApply")->isEnabled());
}

TEST_F(BundleFormTest, RefreshFillsBothTablesAndTheBoxes) {
    open();
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    // The title joins a fixed prefix, the device's description and the address.
    EXPECT_EQ(form->windowTitle(), "CobraNet Bundle Setup - Quenlor Vida Generic CobraNet version 2.11.4 : 127.0.24.2");
    EXPECT_EQ(child<QLabel>("StatusPanel1")->text(), "127.0.24.2");
    EXPECT_EQ(child<QLabel>("StatusPanel2")->text(), "Quenlor Vida Generic CobraNet version 2.11.4");

    const UnitTables t;
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(edit(QString("ed_Rx%1").arg(r))->text(), QString::number(t.rxBundles[r - 1]));
        EXPECT_TRUE(edit(QString("ed_Rx%1").arg(r))->isEnabled());
    }
    // The simulated unit lost transmitter 4, so only slots 1 to 3 are present. Slots 4 to 8 show 0
    // and all four of their controls are disabled.
    for (int n = 1; n <= 8; ++n) {
        const bool present = n <= 3;
        EXPECT_EQ(edit(QString("ed_Tx%1").arg(n))->text(), QString::number(present ? t.txBundles[n - 1] : 0));
        for (const char* name : {"ed_Tx", "cmb_Subcount", "cmb_UnicastMode", "cmb_MaxUnicast"})
            EXPECT_EQ(form->findChild<QWidget*>(QString(name) + QString::number(n))->isEnabled(), present)
                << name << n;
    }
    EXPECT_EQ(combo("cmb_Subcount1")->currentText(), "8");
    EXPECT_EQ(combo("cmb_Subcount2")->currentText(), "4");
    EXPECT_EQ(combo("cmb_Subcount3")->currentText(), "2");
    // Unicast values map to items: 0 gives "M", 2 gives "M-U 2", 0x7FFFFF gives "U". The maximum
    // of transmitter 2 shows its table value 3.
    EXPECT_EQ(combo("cmb_UnicastMode1")->currentText(), "M");
    EXPECT_EQ(combo("cmb_UnicastMode2")->currentText(), "M-U 2");
    EXPECT_EQ(combo("cmb_UnicastMode3")->currentText(), "U");
    EXPECT_EQ(combo("cmb_MaxUnicast2")->currentText(), "3");
    // modeRate 0x600 selects the 5.333 ms, 48 kHz item.
    EXPECT_EQ(combo("cmb_ModeRateControl")->currentText(), "5.333 ms, 48 kHz");

    auto* tx = txGrid();
    auto* rx = rxGrid();
    // One heading column plus one column per transmitter (3) or receiver (8), and one heading row
    // plus 8 channel rows. Cell takes column, then row, so Cell(3, 0) is a heading.
    ASSERT_EQ(tx->ColCount(), 4);
    ASSERT_EQ(rx->ColCount(), 9);
    ASSERT_EQ(tx->RowCount(), 9);
    EXPECT_EQ(tx->Cell(3, 0), "TX 3");
    EXPECT_EQ(rx->Cell(8, 0), "RX 8");
    EXPECT_EQ(tx->Cell(0, 8), "CH 8");
    // Worked values: transmitter 2, channel 3 holds (2-1)*8+3 = 11. Receiver 2, channel 1 holds
    // 33+((2-1)*7+0)%32 = 40. Channel 8 of every receiver holds 0.
    for (int c = 1; c <= 8; ++c) {
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(tx->Cell(n, c), QString::number(UnitTables::txSubmapValue(n, c)));
            EXPECT_EQ(tx->GetSubformat(n, c), UnitTables::txSubformatValue(n, c));
            // Channels within the subcount are white, the rest button face.
            EXPECT_EQ(tx->GetCellColor(n, c), c <= t.subcount[n - 1] ? clWhite : clBtnFace) << n << "/" << c;
        }
        for (int r = 1; r <= 8; ++r) EXPECT_EQ(rx->Cell(r, c), QString::number(UnitTables::rxSubmapValue(r, c)));
    }
    // Each subformat here differs from the rate's 0x44000 only in the 0x30000 depth bits, so no
    // mismatch is reported.
    EXPECT_FALSE(form->SubformatsMismatch());
    // Nothing was written by opening.
    EXPECT_TRUE(env.setsTo(kAddress).empty());
}

// Each case makes one value bad and checks that Apply names it and sends no SET. The ranges follow
// from the cases. A receiver bundle is 0 to 65535. Transmit submaps are 0 to 32. Receive submaps
// are 33 to 64 or 0. Transmitter 3 is in "U" mode, so 1 and 255 are refused for it, while 0 and
// 256 pass (see UnicastBundleNumbersZeroAnd256AreAccepted).
TEST_F(BundleFormTest, ApplyRefusesBadValuesAndSendsNothing) {
    open();
    struct Case {
        const char* what;
        std::function<void(BundleFormTest&)> change;
        const char* message;
    };
    auto setEdit = [](const char* name, const char* text) {
        return [=](BundleFormTest& f) { f.edit(name)->setText(text); };
    };
    auto setTx = [](int col, int row, const char* text) {
        return [=](BundleFormTest& f) { f.txGrid()->SetCell(col, row, text); };
    };
    auto setRx = [](int col, int row, const char* text) {
        return [=](BundleFormTest& f) { f.rxGrid()->SetCell(col, row, text); };
    };
    const char* badSubmap = "Bundle submap number not valid";
    const Case cases[] = {
        {"blank receiver", setEdit("ed_Rx2", "  "), "Bundle Exception: Blank bundle edit"},
        {"receiver not a number", setEdit("ed_Rx1", "12a"), "Bundle Exception: Invalid Number"},
        {"receiver above range", setEdit("ed_Rx8", "65536"), "Bundle Exception: Bundle edit range error"},
        {"receiver below range", setEdit("ed_Rx1", "-1"), "Bundle Exception: Bundle edit range error"},
        {"blank transmitter", setEdit("ed_Tx1", ""), "Bundle Exception: Blank bundle number"},
        {"transmitter not a number", setEdit("ed_Tx2", "x"), "Bundle Exception: Invalid Number"},
        {"transmitter above range", setEdit("ed_Tx3", "99999"), "Bundle Exception: Out of range"},
        {"unicast bundle 255", setEdit("ed_Tx3", "255"),
         "Bundle Exception: Unicast bundles must use a bundle number of 256 or above"},
        {"unicast bundle 1", setEdit("ed_Tx3", "1"),
         "Bundle Exception: Unicast bundles must use a bundle number of 256 or above"},
        {"transmit submap 33", setTx(1, 1, "33"), badSubmap},
        {"transmit submap -1", setTx(2, 5, "-1"), badSubmap},
        {"transmit submap empty", setTx(3, 8, ""), badSubmap},
        {"transmit submap text", setTx(3, 1, "abc"), badSubmap},
        {"receive submap 32", setRx(1, 1, "32"), badSubmap},
        {"receive submap 65", setRx(8, 8, "65"), badSubmap},
        {"receive submap 1", setRx(4, 2, "1"), badSubmap},
        {"receive submap empty", setRx(5, 3, ""), badSubmap},
        {"no mode rate", [](BundleFormTest& f) { f.combo("cmb_ModeRateControl")->setCurrentIndex(-1); },
         "Select a mode rate before applying"},
        {"no subcount", [](BundleFormTest& f) { f.combo("cmb_Subcount2")->setCurrentIndex(-1); },
         "Select the subcount, unicast mode and maximum unicast of every transmitter before applying"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh refresh undoes the previous case, so exactly one bad value is present each time.
        ASSERT_TRUE(form->RefreshFromDevice());
        // Later cells stay valid, so a refused cell is found wherever it is.
        c.change(*this);
        // Cleared after the change and the refresh, so only this Apply's traffic and messages are
        // counted.
        env.agent().clearJournal();
        rec.Clear();
        clickApply();
        // Exactly one message, the case's own: Apply stops at the first refusal.
        EXPECT_EQ(texts(rec), QStringList{c.message});
        EXPECT_TRUE(env.setsTo(kAddress).empty()) << "a refused Apply sent something";
    }
    // The unit kept every value.
    EXPECT_EQ(unit->value(txColumn(2, 3))->integer, 303);
    EXPECT_EQ(unit->value(txSubmap(1, 1))->integer, 1);
}

TEST_F(BundleFormTest, GoodApplySendsEverythingInOrder) {
    open();
    // Edits as a user makes them.
    edit("ed_Rx1")->setText(" 4000 ");
    edit("ed_Tx3")->setText("256");   // "U" needs 256 or above
    // Transmitter 2, channel 1. In the receive grid, 0 is the one allowed value below 33.
    txGrid()->SetCell(2, 1, "17");
    rxGrid()->SetCell(1, 1, "0");
    combo("cmb_ModeRateControl")->setCurrentIndex(3);  // 2.667 ms, 48 kHz: 0x500, subformat 0x42000
    // Index 7 is subcount 8, index 1 of the unicast mode is the value 1, and index 2 of the
    // maximum is 2, as the last expected request shows.
    combo("cmb_Subcount2")->setCurrentIndex(7);
    combo("cmb_UnicastMode1")->setCurrentIndex(1);
    combo("cmb_MaxUnicast1")->setCurrentIndex(2);
    auto* tx = txGrid();
    // Naming transmitter 1, channel 2 directly as the clicked cell lets the 16-bit menu handler
    // act on it without a mouse press.
    tx->ClickedCol = 1;
    tx->ClickedRow = 2;
    form->menuDepth16Click();
    // Cleared after the edits, so only Apply's SETs are counted.
    env.agent().clearJournal();
    clickApply();
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();

    // Apply sends 16 requests in a fixed order. First all bundle numbers (8 receivers, then 3
    // transmitters). Then one request per transmitter's submaps, one per receiver's submaps, and
    // one per transmitter's subformats. Last come the rate and the transmit setup.
    const auto sets = env.setsTo(kAddress);
    std::vector<std::vector<std::pair<std::string, int64_t>>> expected;
    {
        std::vector<std::pair<std::string, int64_t>> b;
        const UnitTables t;
        // The spaces round " 4000 " are dropped before it is sent.
        for (int r = 1; r <= 8; ++r) b.push_back({rxBundle(r), r == 1 ? 4000 : t.rxBundles[r - 1]});
        for (int n = 1; n <= 3; ++n) b.push_back({txColumn(2, n), n == 3 ? 256 : t.txBundles[n - 1]});
        expected.push_back(b);
    }
    for (int n = 1; n <= 3; ++n) {
        std::vector<std::pair<std::string, int64_t>> b;
        for (int c = 1; c <= 8; ++c)
            b.push_back({txSubmap(n, c), n == 2 && c == 1 ? 17 : UnitTables::txSubmapValue(n, c)});
        expected.push_back(b);
    }
    for (int r = 1; r <= 8; ++r) {
        std::vector<std::pair<std::string, int64_t>> b;
        for (int c = 1; c <= 8; ++c)
            b.push_back({rxSubmap(r, c), r == 1 && c == 1 ? 0 : UnitTables::rxSubmapValue(r, c)});
        expected.push_back(b);
    }
    for (int n = 1; n <= 3; ++n) {
        std::vector<std::pair<std::string, int64_t>> b;
        for (int c = 1; c <= 8; ++c) {
            // The depth of each cell, the rest from the new mode rate.
            const int32_t depth = (n == 1 && c == 2) ? 0 : (UnitTables::txSubformatValue(n, c) & 0x30000);
            b.push_back({txSubformat(n, c), depth | 0x42000});
        }
        expected.push_back(b);
    }
    // Rate 0x500 comes first, then the subcount, unicast and maximum-unicast columns (5, 10, 11),
    // each for transmitters 1 to 3.
    expected.push_back({{kRateControl, 0x500},
                        {txColumn(5, 1), 8}, {txColumn(5, 2), 8}, {txColumn(5, 3), 2},
                        {txColumn(10, 1), 1}, {txColumn(10, 2), 2}, {txColumn(10, 3), 0x7FFFFF},
                        {txColumn(11, 1), 2}, {txColumn(11, 2), 3}, {txColumn(11, 3), 0}});
    ASSERT_EQ(sets.size(), expected.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE(i);
        // Varbinds are compared in place, so a reordered request fails even when it carries the
        // same values.
        ASSERT_EQ(sets[i].varbinds.size(), expected[i].size());
        for (size_t k = 0; k < expected[i].size(); ++k) {
            EXPECT_EQ(sets[i].varbinds[k].first, expected[i][k].first);
            EXPECT_EQ(sets[i].varbinds[k].second, cnsim::Value::makeInt(static_cast<int32_t>(expected[i][k].second)));
        }
        // The unit accepted every request.
        EXPECT_EQ(sets[i].errorStatus, 0);
    }
    // The dialog read the device back and shows what it now holds.
    EXPECT_EQ(edit("ed_Rx1")->text(), "4000");
    EXPECT_EQ(combo("cmb_ModeRateControl")->currentText(), "2.667 ms, 48 kHz");
    EXPECT_EQ(tx->GetSubformat(1, 2), 0x42000);
    // Transmitter 1 kept its 24-bit depth bits under the new rate, as worked out above.
    EXPECT_EQ(tx->GetSubformat(1, 1), 0x62000);
    EXPECT_FALSE(form->SubformatsMismatch());
    // Subcount 8 on transmitter 2 now paints all its channels white.
    EXPECT_EQ(tx->GetCellColor(2, 8), clWhite);
}

// The unicast transmitter takes both 0 and 256. Each value is checked on the simulated unit
// itself, not only in the dialog.
TEST_F(BundleFormTest, UnicastBundleNumbersZeroAnd256AreAccepted) {
    open();
    for (const char* number : {"0", "256"}) {
        SCOPED_TRACE(number);
        edit("ed_Tx3")->setText(number);
        env.agent().clearJournal();
        rec.Clear();
        clickApply();
        EXPECT_TRUE(rec.Requests().empty());
        EXPECT_EQ(unit->value(txColumn(2, 3))->integer, std::stoi(number));
    }
}

TEST_F(BundleFormTest, FailedApplyAsksAndRetries) {
    open();
    edit("ed_Rx2")->setText("77");
    // The unit refuses everything until the question comes up.
    unit->failWith(5);
    // Clearing the failure as the retry question appears makes the retry after Yes succeed.
    rec.onRequest = [this](const Dialogs::Request& r) {
        if (r.text.startsWith("Unable to update")) unit->failWith(0);
    };
    rec.Answer(Dialogs::Yes);
    env.agent().clearJournal();
    clickApply();
    ASSERT_GE(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, "Unable to update all the values!  Do you wish to retry?");
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    // Only one question, so the retried write got through whole.
    EXPECT_EQ(rec.Requests().size(), 1u) << texts(rec).join("|").toStdString();
    EXPECT_EQ(unit->value(rxBundle(2))->integer, 77);
    EXPECT_EQ(edit("ed_Rx2")->text(), "77");
}

// With No there is no retry, but the dialog still refreshes. The box then shows the unit's 1002,
// not the unsent 77.
TEST_F(BundleFormTest, NoToTheRetryQuestionStillReadsTheDeviceBack) {
    open();
    edit("ed_Rx2")->setText("77");
    unit->failWith(5);
    rec.onRequest = [this](const Dialogs::Request& r) {
        if (r.text.startsWith("Unable to update")) unit->failWith(0);
    };
    rec.Answer(Dialogs::No);
    clickApply();
    EXPECT_EQ(texts(rec), QStringList{"Unable to update all the values!  Do you wish to retry?"});
    // The refresh after it shows what the unit really holds.
    EXPECT_EQ(edit("ed_Rx2")->text(), "1002");
}

// Status values are set before the record and dialog exist, so the first poll already sees them.
TEST_F(BundleFormTest, ReceiveStatusColoursAndFormatBoxes) {
    // s = 0x44000 at the unit's mode rate.
    const std::vector<std::tuple<int, int, int32_t>> status = {
        {1, 1, 0x44001},   // used: lime
        {1, 2, 0x44000},   // unused, right format: yellow
        {1, 3, 0x64000},   // unused, right format at another depth: yellow
        {1, 4, 0x42000},   // wrong latency: red
        {2, 3, 0x164001},  // channel 1 silent, channel 3 receives
        {3, 1, 0x74000},   // unknown depth
        {5, 8, 0x60001},   // no latency bits
    };
    // Receiver 2, channel 1 stays 0, which is what "channel 1 silent" means.
    for (auto [r, c, v] : status) unit->setValue(rxStatus(r, c), cnsim::Value::makeInt(v));
    dev = env.record(kAddress);
    form = std::make_unique<TBundleForm>(nullptr, false, dev.get());
    // The poller exists because thread creation works here. The 20 ms period keeps the wait short.
    ASSERT_NE(form->Poller(), nullptr);
    form->Poller()->SetPeriod(20ms);
    form->show();
    QCoreApplication::processEvents();
    const int before = form->StatusUpdates();
    // Waits for at least two more updates, so one whole poll has run since the window showed.
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() > before + 1; }));

    auto* rx = rxGrid();
    struct Cell { int r, c; VclColor color; };
    // Channels with status 0 are button face. Used channels are lime, unused ones with a fitting
    // format are yellow, and the wrong latency is red. 0x74000 on receiver 3 counts as unused and
    // fitting despite its depth bits.
    const Cell cells[] = {
        {1, 1, clLime}, {1, 2, clYellow}, {1, 3, clYellow}, {1, 4, clRed}, {1, 5, clBtnFace},
        {2, 1, clBtnFace}, {2, 3, clLime}, {3, 1, clYellow}, {4, 1, clBtnFace}, {5, 8, clLime},
    };
    for (const auto& cell : cells) EXPECT_EQ(rx->GetCellColor(cell.r, cell.c), cell.color) << cell.r << "/" << cell.c;

    struct Boxes { int r; const char *depth, *rate, *latency, *hint; };
    // The boxes follow the first non-zero channel of each receiver. Receiver 2 reads channel 3
    // since channel 1 is 0. Receiver 4 has no such channel and shows empty boxes. The tooltip
    // joins the three texts with ", ".
    const Boxes boxes[] = {
        {1, "16-bit", "48kHz", "5.33ms", "16-bit, 48kHz, 5.33ms"},
        {2, "24-bit", "96kHz", "2.66ms", "24-bit, 96kHz, 2.66ms"},
        {3, "?", "48kHz", "5.33ms", "?, 48kHz, 5.33ms"},
        {4, "", "", "", ""},
        {5, "24-bit", "48kHz", "?", "24-bit, 48kHz, ?"},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.r);
        EXPECT_EQ(edit(QString("ed_BitDepth%1").arg(b.r))->text(), b.depth);
        EXPECT_EQ(edit(QString("ed_Rate%1").arg(b.r))->text(), b.rate);
        EXPECT_EQ(edit(QString("ed_Latency%1").arg(b.r))->text(), b.latency);
        EXPECT_EQ(edit(QString("ed_Rx%1").arg(b.r))->toolTip(), b.hint);
    }

    // A channel that goes silent loses its colour; a receiver that starts
    // receiving shows its format.
    unit->setValue(rxStatus(1, 1), cnsim::Value::makeInt(0));
    unit->setValue(rxStatus(4, 6), cnsim::Value::makeInt(0x41001));
    const int now = form->StatusUpdates();
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() > now + 1; }));
    EXPECT_EQ(rx->GetCellColor(1, 1), clBtnFace);
    EXPECT_EQ(rx->GetCellColor(4, 6), clLime);
    EXPECT_EQ(edit("ed_BitDepth1")->text(), "16-bit");  // channel 2 is now the first
    EXPECT_EQ(edit("ed_Latency4")->text(), "1.33ms");

    // A unit answering garbage for one receiver: its row keeps what it had.
    unit->wrongTypeFor(rxStatus(2, 3), true);
    const int later = form->StatusUpdates();
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() > later + 1; }));
    // LastReceiverStatus is zero-based: [1][2] is receiver 2, channel 3.
    EXPECT_EQ(form->LastReceiverStatus()[1][2], 0x164001);
    EXPECT_EQ(rx->GetCellColor(2, 3), clLime);
}

TEST_F(BundleFormTest, MismatchWarnsOnShowAndAsksOnClose) {
    // 0x42000 on transmitter 2, channel 5 does not fit the 0x600 rate, so a mismatch is present
    // from the first refresh.
    unit->setValue(txSubformat(2, 5), cnsim::Value::makeInt(0x42000));
    open();
    EXPECT_EQ(texts(rec), QStringList{kMismatchOnShow});
    EXPECT_TRUE(form->SubformatsMismatch());

    rec.Clear();
    rec.Answer(Dialogs::No);
    // Escape takes the same close path as close(), so it asks too.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(texts(rec), QStringList{kMismatchOnClose});
    EXPECT_TRUE(form->isVisible()) << "No must keep the dialog open";

    rec.Clear();
    rec.Answer(Dialogs::Yes);
    form->close();
    EXPECT_EQ(texts(rec), QStringList{kMismatchOnClose});
    EXPECT_FALSE(form->isVisible());
}

// With every subformat fitting, closing asks nothing.
TEST_F(BundleFormTest, MatchingSubformatsCloseWithoutAQuestion) {
    open();
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(rec.Requests().empty());
}

// 0x123 is no rate in the box's table.
TEST_F(BundleFormTest, ModeRateOutsideTheTableShowsUnknown) {
    unit->setValue(kRateControl, cnsim::Value::makeInt(0x123));
    open();
    auto* rate = combo("cmb_ModeRateControl");
    // No item is selected, and the box shows its placeholder text instead.
    EXPECT_EQ(rate->currentIndex(), -1);
    EXPECT_EQ(rate->placeholderText(), "Unknown");
    // Every subformat is non-zero, so nothing matches "no mode rate".
    EXPECT_EQ(texts(rec), QStringList{kMismatchOnShow});
    rec.Clear();
    env.agent().clearJournal();
    clickApply();
    // Apply then refuses before sending anything.
    EXPECT_EQ(texts(rec), QStringList{"Select a mode rate before applying"});
    EXPECT_TRUE(env.setsTo(kAddress).empty());
}

TEST_F(BundleFormTest, ReadRetriedOnYes) {
    dev = env.record(kAddress);
    // The first bundle read goes unanswered; the unit is back by the question.
    unit->dropRequestsNaming(rxBundle(1), true);
    // The unit answers again as soon as any question appears, so the retry after Yes finds it.
    rec.onRequest = [this](const Dialogs::Request&) { unit->dropRequestsNaming(rxBundle(1), false); };
    rec.Answer(Dialogs::Yes);
    open();
    EXPECT_EQ(texts(rec), QStringList{"Unable to retrieve bundle details. Try again?"});
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_TRUE(form->isVisible());
    // The retry filled the box with the table's 1001.
    EXPECT_EQ(edit("ed_Rx1")->text(), "1001");
}

TEST_F(BundleFormTest, FailedFirstReadClosesAtOnceWithoutTheMismatchQuestion) {
    dev = env.record(kAddress);
    unit->failWith(5);
    // One question for the bundles, one per transmitter's and per receiver's submaps, then one
    // each for the subformats and the transmit setup. After each No the read moves on to the next
    // table.
    open();  // every question gets No
    QStringList expected{"Unable to retrieve bundle details. Try again?"};
    for (int i = 0; i < 3; ++i) expected << "Unable to retrieve transmit submap details. Try again?";
    for (int i = 0; i < 8; ++i) expected << "Unable to retrieve submap details. Try again?";
    expected << "Unable to retrieve subformat details. Try again?" << "Unable to retrieve Tx Setup details. Try again?";
    EXPECT_EQ(texts(rec), expected);
    // The dialog closes at once with Accepted, and the mismatch question never comes because
    // nothing was read.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(BundleFormTest, FailedRefreshLocksEditing) {
    open();
    unit->failWith(5);
    // This button is named Refresh, while the comment below calls it Reset. A failed refresh
    // disables the tabs, the rate box and Apply.
    QTest::mouseClick(child<QPushButton>("btn_BundleRefresh"), Qt::LeftButton);
    EXPECT_FALSE(child<QWidget>("TransmitSetup")->isEnabled());
    EXPECT_FALSE(child<QWidget>("ReceiverSetup")->isEnabled());
    EXPECT_FALSE(combo("cmb_ModeRateControl")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btn_BundleApply")->isEnabled());
    // Reset itself stays, so the user can try again.
    EXPECT_TRUE(child<QPushButton>("btn_BundleRefresh")->isEnabled());
    // With the unit answering again, a second refresh turns editing back on.
    unit->failWith(0);
    QTest::mouseClick(child<QPushButton>("btn_BundleRefresh"), Qt::LeftButton);
    EXPECT_TRUE(child<QWidget>("TransmitSetup")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btn_BundleApply")->isEnabled());
}

TEST_F(BundleFormTest, UnknownCountsCloseWithAClearMessage) {
    // A unit whose hardware id is not recognised never has its counts read.
    env.addBundleUnit("127.0.24.3", 7);
    auto unknown = std::make_unique<TCNDevice>("127.0.24.3", "001EC2180003");
    // The record starts with the description "0". A different value shows the device has been
    // read, so the count check below is not a race with that first read.
    ASSERT_TRUE(waitUntil([&] { return unknown->GetDescription() != "0"; }));
    env.agent().clearJournal();
    // The dialog is given a record with unknown counts. It says so, closes, and reads and writes
    // nothing.
    form = std::make_unique<TBundleForm>(nullptr, false, unknown.get());
    form->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(rec), QStringList{"The number of transmitters and receivers of this device is not known yet."});
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(env.setsTo("127.0.24.3").empty());
    // The dialog holds unknown.get(), and unknown is destroyed at the end of this body before
    // TearDown. The dialog must go first.
    form.reset();
}

// Receive cells are checked on each key. A digit that can still grow into 33 to 64 is kept, like
// "3". Any other refused text brings back the device's value. Worked values: receiver 2, channel 1
// is 40. Receiver 2, channel 2 is 41. Transmitter 2, channel 3 is 11. Transmitter 3, channel 4 is
// (3-1)*8+4 = 20.
TEST_F(BundleFormTest, TypedCellsAreCheckedKeyByKey) {
    open();
    auto* rx = rxGrid();
    auto* tx = txGrid();
    form->activateWindow();

    struct Case { bool transmit; int col, row; const char* keys; QStringList messages; QString finalText; };
    const QString rxRange = "Value not in range (33-64) or zero";
    const QString txRange = "Value not in range (0 to 32)";
    const Case cases[] = {
        {false, 1, 1, "3", {}, "3"},                             // first digit of 33-39
        {false, 1, 2, "36", {}, "36"},
        {false, 2, 1, "2", {rxRange}, QString::number(UnitTables::rxSubmapValue(2, 1))},
        // "1" is refused at once and the device value comes back; "0" then
        // makes a number above 64, refused again.
        {false, 2, 2, "10", {rxRange, rxRange}, QString::number(UnitTables::rxSubmapValue(2, 2))},
        {true, 1, 1, "12", {}, "12"},
        {true, 2, 3, "33", {txRange}, QString::number(UnitTables::txSubmapValue(2, 3))},
        {true, 3, 4, "x", {txRange}, QString::number(UnitTables::txSubmapValue(3, 4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        rec.Clear();
        TColoredGrid* grid = c.transmit ? tx : rx;
        typeInto(grid, c.col, c.row, c.keys);
        commitEdit(grid);
        EXPECT_EQ(texts(rec), c.messages);
        EXPECT_EQ(grid->Cell(c.col, c.row), c.finalText);
    }
}

TEST_F(BundleFormTest, EnterChecksTheCurrentCell) {
    open();
    form->activateWindow();
    auto* rx = rxGrid();
    auto* tx = txGrid();
    struct Case { bool transmit; int col, row; const char* text; QString message; QString finalText; };
    // Worked device values: receiver 3, channel 3 gives 33+((3-1)*7+2)%32 = 49, and transmitter 1,
    // channel 3 gives 3. An empty transmit cell gets "Invalid Entry" and stays empty.
    const Case cases[] = {
        {false, 3, 3, "5", "Value not in range (33-64) or zero", QString::number(UnitTables::rxSubmapValue(3, 3))},
        {false, 3, 4, "0", "", "0"},
        {false, 3, 5, "64", "", "64"},
        {true, 1, 3, "99", "Value not in range (0 to 32)", QString::number(UnitTables::txSubmapValue(1, 3))},
        {true, 1, 4, "", "Invalid Entry", ""},
        {true, 1, 5, "32", "", "32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rec.Clear();
        TColoredGrid* grid = c.transmit ? tx : rx;
        // SetCell changes the text without opening an editor, so Return below reaches the grid
        // itself.
        grid->SetCell(c.col, c.row, c.text);
        grid->setFocus();
        grid->setCurrentCell(c.row, c.col);
        QTest::keyClick(grid, Qt::Key_Return);
        serveFor(20ms);
        EXPECT_EQ(texts(rec), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        EXPECT_EQ(grid->Cell(c.col, c.row), c.finalText);
    }
}

// With an editor open, Return must check the typed text once, not once more when the editor
// closes. Receiver 7, channel 2 falls back to 33+((7-1)*7+1)%32 = 44.
TEST_F(BundleFormTest, EnterInACellEditorIsCheckedOnceWithTheTypedText) {
    open();
    form->activateWindow();
    struct Case { bool transmit; const char* keys; QStringList messages; QString finalText; };
    const Case cases[] = {
        {false, "5", {"Value not in range (33-64) or zero"}, QString::number(UnitTables::rxSubmapValue(7, 2))},
        {false, "40", {}, "40"},
        {true, "3", {}, "3"},
        {true, "0", {}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        rec.Clear();
        TColoredGrid* grid = c.transmit ? txGrid() : rxGrid();
        const int col = c.transmit ? 3 : 7;
        typeInto(grid, col, 2, c.keys);
        // Makes sure Return will go to an editor and not to the grid.
        ASSERT_NE(grid->indexWidget(grid->currentIndex()), nullptr) << "no cell editor open";
        pressEnter(grid);
        EXPECT_EQ(texts(rec), c.messages);
        EXPECT_EQ(grid->Cell(col, 2), c.finalText);
    }
}

TEST_F(BundleFormTest, RefusedCellShowsQuestionMarksWhenTheDeviceCannotSay) {
    open();
    form->activateWindow();
    unit->dropRequestsNaming(rxSubmap(6, 2), true);
    typeInto(rxGrid(), 6, 2, "7");
    commitEdit(rxGrid());
    EXPECT_EQ(texts(rec), QStringList{"Value not in range (33-64) or zero"});
    EXPECT_EQ(rxGrid()->Cell(6, 2), "???");
}

TEST_F(BundleFormTest, BitDepthMenuChangesOnlyTheDepthOfTheClickedCell) {
    open();
    auto* tx = txGrid();
    auto* menu = child<QMenu>("PopupMenuBitDepth");
    auto action = [&](const char* name) { return child<QAction>(name); };
    // A right press on transmitter 2, channel 3, as the user makes it.
    const QRect cell = tx->visualRect(tx->model()->index(3, 2));
    QTest::mouseClick(tx->viewport(), Qt::RightButton, {}, cell.center());
    ASSERT_EQ(tx->ClickedCol, 2);
    ASSERT_EQ(tx->ClickedRow, 3);
    // Emitted by hand because the menu is never opened here. This sets the check marks from the
    // clicked cell, and that cell's 0x54000 gives 20 bits.
    emit menu->aboutToShow();
    EXPECT_FALSE(action("menuDepth16")->isChecked());
    EXPECT_TRUE(action("menuDepth20")->isChecked());
    EXPECT_FALSE(action("menuDepth24")->isChecked());

    struct Case { const char* item; int32_t expect; };
    // Each item replaces only the 0x30000 depth bits: 16 bits clears them, 20 sets 0x10000, 24
    // sets 0x20000.
    const Case cases[] = {{"menuDepth24", 0x64000}, {"menuDepth16", 0x44000}, {"menuDepth20", 0x54000}};
    for (const auto& c : cases) {
        action(c.item)->trigger();
        EXPECT_EQ(tx->GetSubformat(2, 3), c.expect) << c.item;
    }
    // Rate and latency bits stay, whatever they are, until Apply.
    tx->SetSubformat(2, 3, 0x158000);
    action("menuDepth24")->trigger();
    EXPECT_EQ(tx->GetSubformat(2, 3), 0x168000);
    EXPECT_EQ(tx->GetSubformat(2, 4), 0x54000);

    // A press outside every cell, or on a heading, names no cell: nothing changes.
    for (auto [col, row] : {std::pair{-1, -1}, std::pair{0, 3}, std::pair{2, 0}, std::pair{4, 3}}) {
        SCOPED_TRACE(std::to_string(col) + "/" + std::to_string(row));
        tx->ClickedCol = col;
        tx->ClickedRow = row;
        const int32_t before = tx->GetSubformat(col, row);
        emit menu->aboutToShow();
        EXPECT_FALSE(action("menuDepth16")->isChecked() || action("menuDepth20")->isChecked() ||
                     action("menuDepth24")->isChecked());
        action("menuDepth16")->trigger();
        action("menuDepth24")->trigger();
        EXPECT_EQ(tx->GetSubformat(col, row), before);
        EXPECT_EQ(tx->GetSubformat(2, 3), 0x168000);
    }
}

TEST_F(BundleFormTest, UnicastModeEnablesMaximumOnlyForMU) {
    open();
    // Items run M, M-U 1 to M-U 4, U. The maximum is enabled only on an M-U item.
    auto* mode = combo("cmb_UnicastMode2");
    auto* maximum = combo("cmb_MaxUnicast2");
    mode->setFocus();
    struct Case { int key; QString text; bool enabled; };
    // From "M-U 2": down to "M-U 3", "M-U 4", "U", then back up.
    const Case cases[] = {{Qt::Key_Down, "M-U 3", true}, {Qt::Key_Down, "M-U 4", true},
                          {Qt::Key_Down, "U", false},    {Qt::Key_Home, "M", false},
                          {Qt::Key_Down, "M-U 1", true}};
    for (const auto& c : cases) {
        QTest::keyClick(mode, static_cast<Qt::Key>(c.key));
        EXPECT_EQ(mode->currentText(), c.text);
        EXPECT_EQ(maximum->isEnabled(), c.enabled) << c.text.toStdString();
    }
    // A refresh selecting items is no change by the user.
    combo("cmb_UnicastMode3");
    // The refresh brings back "M-U 2". The maximum stays enabled only because it already was, from
    // "M-U 1".
    ASSERT_TRUE(form->RefreshFromDevice());
    EXPECT_EQ(mode->currentText(), "M-U 2");
    EXPECT_TRUE(maximum->isEnabled());
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_End);
    EXPECT_FALSE(maximum->isEnabled());
    // Setting items during a refresh must not run the change handler. The maximum therefore keeps
    // the disabled state that End to "U" gave it.
    ASSERT_TRUE(form->RefreshFromDevice());
    EXPECT_FALSE(maximum->isEnabled()) << "a refresh fired the change handler";
}

TEST_F(BundleFormTest, UserDspDeviceCannotChangeTheModeRate) {
    // Hardware id 6911 gives a record with user DSP. Its rate is shown but cannot be changed, and
    // Apply is still allowed.
    env.addBundleUnit("127.0.24.4", 6911);
    dev = env.record("127.0.24.4");
    ASSERT_TRUE(dev->HasUserDSP());
    open();
    EXPECT_FALSE(combo("cmb_ModeRateControl")->isEnabled());
    EXPECT_EQ(combo("cmb_ModeRateControl")->currentText(), "5.333 ms, 48 kHz");
    EXPECT_TRUE(child<QPushButton>("btn_BundleApply")->isEnabled());
}

// A user-DSP unit's rate is not the user's to choose: one outside the table
// leaves the box empty and disabled, and Apply keeps the unit's rate and
// subformats as they are.
TEST_F(BundleFormTest, UserDspUnitWithAnUnknownRateAppliesKeepingItsRate) {
    cnsim::Unit& u = env.addBundleUnit("127.0.24.5", 6911);
    u.setValue(kRateControl, cnsim::Value::makeInt(0x123));
    dev = env.record("127.0.24.5");
    ASSERT_TRUE(dev->HasUserDSP());
    open();
    EXPECT_FALSE(combo("cmb_ModeRateControl")->isEnabled());
    EXPECT_EQ(combo("cmb_ModeRateControl")->currentIndex(), -1);
    rec.Clear();
    env.agent().clearJournal();
    edit("ed_Rx1")->setText("4001");
    // Apply writes the bundle, but leaves the rate and every subformat as the unit holds them.
    clickApply();
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_EQ(u.value(kRateControl), cnsim::Value::makeInt(0x123));
    EXPECT_EQ(u.value(rxBundle(1)), cnsim::Value::makeInt(4001));
    for (int n = 1; n <= 3; ++n)
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ(u.value(txSubformat(n, c)), cnsim::Value::makeInt(UnitTables::txSubformatValue(n, c)));
}

TEST_F(BundleFormTest, DemoModeShowsTheExampleAndSendsNothing) {
    // The agent's datagram count is taken before the dialog exists, so any traffic at all from
    // demo mode would show.
    const uint64_t before = env.agent().datagramsReceived();
    open(true);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_EQ(form->Poller(), nullptr);
    EXPECT_TRUE(form->windowTitle().endsWith(" - Demo Mode : 0.0.0.0"));
    EXPECT_EQ(child<QLabel>("StatusPanel1")->text(), "0.0.0.0");
    EXPECT_EQ(child<QLabel>("StatusPanel2")->text(), "Demo Mode");
    EXPECT_FALSE(child<QPushButton>("btn_BundleApply")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btn_BundleRefresh")->isEnabled());
    EXPECT_EQ(combo("cmb_ModeRateControl")->currentText(), "5.333 ms, 48 kHz");
    auto* tx = txGrid();
    auto* rx = rxGrid();
    // Demo shows 4 transmitters, so 5 columns, all zeros at 0x54000. Its subcount is 8, so every
    // channel is white.
    EXPECT_EQ(tx->ColCount(), 5);
    EXPECT_EQ(rx->ColCount(), 9);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(edit(QString("ed_Rx%1").arg(n))->text(), "0");
        EXPECT_EQ(edit(QString("ed_Tx%1").arg(n))->text(), "0");
        EXPECT_EQ(edit(QString("ed_Tx%1").arg(n))->isEnabled(), n <= 4);
        for (int c = 1; c <= 8; ++c) {
            EXPECT_EQ(rx->Cell(n, c), "0");
            if (n <= 4) {
                EXPECT_EQ(tx->Cell(n, c), "0");
                EXPECT_EQ(tx->GetSubformat(n, c), 0x54000);
                EXPECT_EQ(tx->GetCellColor(n, c), clWhite);
            }
        }
    }
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(combo(QString("cmb_Subcount%1").arg(n))->currentText(), "8");
        EXPECT_EQ(combo(QString("cmb_UnicastMode%1").arg(n))->currentText(), "M");
        EXPECT_EQ(combo(QString("cmb_MaxUnicast%1").arg(n))->currentText(), "0");
    }
    EXPECT_FALSE(form->SubformatsMismatch());
    // A refused cell gets 0 back without asking any device.
    form->activateWindow();
    typeInto(rx, 1, 1, "2");
    commitEdit(rx);
    EXPECT_EQ(rx->Cell(1, 1), "0");
    // Called directly because the button is disabled. Even so, nothing may reach the agent.
    form->btn_BundleApplyClick();
    form->close();
    serveFor(50ms);
    EXPECT_EQ(env.agent().datagramsReceived(), before);
}

TEST_F(BundleFormTest, Screenshot) {
    // Picks statuses giving lime, red and yellow cells on both receivers' rows.
    const std::vector<std::tuple<int, int, int32_t>> status = {
        {1, 1, 0x44001}, {1, 2, 0x44001}, {1, 3, 0x44000}, {2, 1, 0x42000}, {2, 2, 0x42000},
        {3, 5, 0x64001}, {3, 6, 0x64001}, {5, 1, 0x44000},
    };
    for (auto [r, c, v] : status) unit->setValue(rxStatus(r, c), cnsim::Value::makeInt(v));
    dev = env.record(kAddress);
    form = std::make_unique<TBundleForm>(nullptr, false, dev.get());
    form->Poller()->SetPeriod(20ms);
    form->show();
    QCoreApplication::processEvents();
    const int before = form->StatusUpdates();
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() > before + 1; }));
    auto* pages = child<QTabWidget>("pages");
    // The transmit page is grabbed first, then tab 1, the receive page, and the two are set side
    // by side with a 10-pixel white gap.
    const QImage txShot = form->grab().toImage();
    pages->setCurrentIndex(1);
    const QImage rxShot = form->grab().toImage();
    QImage both(txShot.width() + rxShot.width() + 10, std::max(txShot.height(), rxShot.height()),
                QImage::Format_ARGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, txShot);
    p.drawImage(txShot.width() + 10, 0, rxShot);
    p.end();
    // Saved to a folder next to the build's output folder, which is made if it does not exist.
    const QString dir = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(both.save(dir + "/bundles.png"));
    // The receive grid really carries the colours in the picture.
    EXPECT_EQ(rxGrid()->GetCellColor(1, 1), clLime);
    EXPECT_EQ(rxGrid()->GetCellColor(2, 1), clRed);
    EXPECT_EQ(rxGrid()->GetCellColor(1, 3), clYellow);
    form->close();
}

}  // namespace
