// What a panel does by itself, reading the unit again after a lost write,
// never takes the user's typing and never holds the window, on all fourteen
// panels (tests/support/DrivenPanels.h names the controls of each), against
// cnsim:
// - a value box typed into while its section waits to be read again, the
//   unit's value changed behind the panel: the unit answers again, the read
//   has its chance, the typed text stays and Enter puts it on the unit;
// - the window is not held: the requests the panel sends by itself while a
//   unit stays silent or leaves one object unanswered are those its own
//   thread sends while the user does nothing (bench/SendLog.cpp notes each
//   request's sending thread; cnsim's journal whether it was answered). Each
//   is a single try (no request id
//   twice: the kit's quick session, not a session with retries); a unit
//   whose polls say it is silent is asked nothing at all; the tries left
//   unanswered, each as long as the quick session waits (80 ms for a unit on
//   loopback, TDspDeviceCore::kQuickFloorMs), come to at most 100 ms in any
//   turn of the event loop and at most 2 % of the window. No time is
//   measured here: the benchmark bench/stall measures the stalls;
// - a unit that answers late, but within the panel's own session, gets its
//   lost control back.
#include "tests/support/DrivenPanels.h"
#include "tests/support/EventWait.h"
#include "tests/support/PanelDriver.h"

#include "bench/SendLog.h"
#include "DspDeviceCore.h"
#include "ReadBack.h"
#include "ValueText.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>

#include <cmath>
#include <iostream>

using namespace paneldriver;
using namespace drivenpanels;
using namespace std::chrono_literals;
using halvane::test::serveFor;
using halvane::test::waitUntil;

namespace {

// How long the silent and the dropping unit are watched: long enough for
// the kit's back-off (0.5 s doubling) to have its say, short of a minute.
constexpr auto kWindow = 30s;
// A silent unit whose polls tell the panel so: nothing may be asked at all.
constexpr auto kSilentWindow = 5s;
constexpr int kStallMs = 100;
constexpr double kShare = 0.02;


// The objects CONTROL writes, learned on a unit of their own; the first of
// them the panel reads (what a lost write of it makes the kit read again)
// first in WRITTEN.
Learned learn(const DrivenPanel& s, const QString& control) {
    Units u = FreshUnits(s);
    Agent().clearJournal();
    Opened p(s, u.main);
    if (!p.filled) {
        Learned l;
        l.why = QStringLiteral("the panel did not fill");
        return l;
    }
    std::set<std::string> read;
    for (const cnsim::JournalEntry& e : Agent().journal())
        if (e.pduType == 0xA0)
            for (const auto& vb : e.varbinds)
                read.insert((e.unitAddress == u.host ? "host " : "") + vb.first);
    Learned l = LearnObjects(s, p.get(), u, control);
    std::stable_partition(l.written.begin(), l.written.end(), [&](const std::string& o) { return read.count(o) > 0; });
    return l;
}

// One move of C to a value it does not show, by real input.
void moveOnce(const Control& c) {
    for (Target t : {Target::Inside, Target::Max, Target::Min}) {
        if (c.kind == Kind::Entry ? ShownText(c) == TargetText(c, t) : ShownValue(c) == TargetValue(c, t))
            continue;
        Set(c, t);
        return;
    }
}

std::string oidOf(const Units& u, const std::string& key, cnsim::Unit** unit) {
    const auto [un, oid] = u.at(key);
    *unit = un;
    return oid;
}

// The control is known again: enabled, nothing waits for it.
bool back(TPanelBase* p, const Control& c) {
    return c.widget && c.widget->isEnabled() && !p->ReadBack().Waiting();
}

// ---- the requests a panel sends by itself -------------------------------------

struct Arrived {
    int turn;   // the turn of the event loop it arrived in
    cnsim::JournalEntry e;
};

// The event loop served for WINDOW, one short turn at a time; every request
// to the units the panel sent from this thread (SendLog: not its threads'
// polls), with the turn it arrived in.
std::vector<Arrived> watch(const Units& u, std::chrono::milliseconds window) {
    std::vector<Arrived> out;
    const std::vector<std::string> at = u.addresses();
    Agent().clearJournal();
    panelbench::sendlog::Clear();
    std::size_t seen = 0;
    int turn = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < window.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
        ++turn;
        std::set<int32_t> own;
        for (const panelbench::SentRequest& r : panelbench::sendlog::Requests())
            if (r.ownThread)
                own.insert(r.requestId);
        const std::vector<cnsim::JournalEntry> j = Agent().journal();
        for (std::size_t i = seen; i < j.size(); ++i)
            if (std::find(at.begin(), at.end(), j[i].unitAddress) != at.end() && own.count(j[i].requestId))
                out.push_back({turn, j[i]});
        seen = j.size();
    }
    return out;
}

QString describe(const cnsim::JournalEntry& e) {
    QStringList vb;
    for (const auto& [k, v] : e.varbinds)
        vb << QString::fromStdString(k);
    return QStringLiteral("%1 #%2 [%3]%4")
        .arg(e.pduType == 0xA3 ? QStringLiteral("SET") : QStringLiteral("GET"))
        .arg(e.requestId)
        .arg(vb.join(QStringLiteral(", ")))
        .arg(e.answered ? QString() : QStringLiteral(" unanswered"));
}

// The window's requests held to the rules: single tries; at most one quick
// time-out's worth in a turn; the unanswered at most the window's share.
void expectBrief(const std::string& tag, const std::vector<Arrived>& got, std::chrono::milliseconds window) {
    std::map<int32_t, int> tries;
    std::map<int, int> unansweredInTurn;
    int unanswered = 0;
    for (const Arrived& a : got) {
        if (++tries[a.e.requestId] == 2)
            ADD_FAILURE() << tag << "a request sent twice (a session that retries): "
                          << describe(a.e).toStdString();
        if (!a.e.answered) {
            ++unanswered;
            ++unansweredInTurn[a.turn];
        }
    }
    const int quick = TDspDeviceCore::kQuickFloorMs;
    for (const auto& [turn, n] : unansweredInTurn)
        EXPECT_LE(n * quick, kStallMs) << tag << n << " unanswered requests in one turn of the event loop";
    EXPECT_LE(unanswered * quick, kShare * window.count())
        << tag << unanswered << " unanswered requests in " << window.count() << " ms";
    QStringList l;
    for (const Arrived& a : got)
        l << describe(a.e);
    std::cout << tag << got.size() << " requests of its own, " << unanswered << " unanswered ("
              << unanswered * quick << " ms of " << window.count() << " at the quick time-out): "
              << l.join(QStringLiteral("; ")).toStdString() << "\n";
}

// The SETs to the units since the journal was cleared.
QString sent(const Units& u) {
    QStringList l;
    for (const SetRequest& r : SetRequestsTo(u)) {
        QStringList vb;
        for (const auto& [k, v] : r.varbinds)
            vb << QString::fromStdString(k + " = " + v.toString()).remove(QStringLiteral("INTEGER: "));
        l << QStringLiteral("#%1 [%2]%3").arg(r.requestId).arg(vb.join(QStringLiteral(", ")),
                                                         r.taken ? QString() : QStringLiteral(" not taken"));
    }
    return l.isEmpty() ? QStringLiteral("none") : l.join(QStringLiteral("; "));
}

// A write of L lost: the first object LOST writes dropped by its unit
// (named in DROPPED, to undo), L moved once; the section then waits.
testing::AssertionResult loseWrite(const Units& u, Opened& p, const Control& l, const Learned& lost,
                                   std::pair<cnsim::Unit*, std::string>* dropped) {
    dropped->first = nullptr;
    dropped->second = oidOf(u, lost.written.front(), &dropped->first);
    dropped->first->dropRequestsNaming(dropped->second, true);
    Agent().clearJournal();
    moveOnce(l);
    if (!p->ReadBack().Waiting())
        return testing::AssertionFailure() << "nothing waits after the lost write; panel 2: \""
                                           << p.panel2().toStdString() << "\"; sent " << sent(u).toStdString();
    return testing::AssertionSuccess();
}

class ReadAgain : public testing::TestWithParam<Panel> {};

// A value box typed into while its section waits to be read again, the
// unit's value changed behind the panel: the read never takes the typing,
// and Enter puts the typed value on the unit.
TEST_P(ReadAgain, TypingWhileItsSectionWaitsIsKeptAndEnterSendsIt) {
    const DrivenPanel& s = *GetParam();
    const TypingRow& row = s.typing;
    const std::string tag = "[" + s.name + " " + row.typed.toStdString() + " typed, " + row.lost.toStdString() +
                            " lost] ";
    if (!row.note.isEmpty())
        std::cout << tag << row.note.toStdString() << "\n";
    const Learned lost = learn(s, row.lost);
    ASSERT_FALSE(lost.written.empty()) << tag << lost.why.toStdString();
    const bool dialog = row.box == QLatin1String("dialog");
    const Learned typed = learn(s, row.typed);
    ASSERT_TRUE(dialog ? !typed.written.empty() : typed.why.isEmpty()) << tag << typed.why.toStdString();

    Units u = FreshUnits(s);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled) << tag;
    const std::optional<Control> l = Find(s, p.get(), row.lost);
    const std::optional<Control> t = Find(s, p.get(), row.typed);
    ASSERT_TRUE(l && t) << tag;
    // 1. A lost write: the section waits.
    std::pair<cnsim::Unit*, std::string> dropped;
    ASSERT_TRUE(loseWrite(u, p, *l, lost, &dropped)) << tag;
    EXPECT_FALSE(l->widget->isEnabled()) << tag << "the lost control stays enabled";
    ASSERT_TRUE(t->widget->isEnabled()) << tag << "the control typed for was disabled by the lost write";

    // 2. The unit's value changes behind the panel.
    std::vector<int32_t> want;
    std::string wantText;
    if (dialog) {
        cnsim::Unit* un = nullptr;
        const std::string oid = oidOf(u, typed.written.front(), &un);
        un->setValue(oid, cnsim::Value::makeString("Behind"));
        wantText = row.text.toLatin1().toStdString();
    } else {
        PutOnUnit(s, p.get(), u, row.typed, typed, row.behind);
        double v = 0;
        ASSERT_TRUE(qc::ParseTypedValue(row.text, &v)) << tag;
        want = WordsFor(s, p.get(), row.typed, v);
    }

    // 3. Typed, the unit answers again, the read has its chance; Enter.
    QString kept;
    bool readRan = false;
    auto wait = [&] {
        dropped.first->dropRequestsNaming(dropped.second, false);
        readRan = waitUntil([&] { return back(p.get(), *l); }, 3s);
    };
    Agent().clearJournal();
    if (dialog) {
        bool done = false;
        WindowWatch w([&](QWidget* win) {
            auto* d = qobject_cast<QDialog*>(win);
            QLineEdit* edit = d ? d->findChild<QLineEdit*>() : nullptr;
            if (done || !edit)
                return false;
            done = true;
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, row.text);
            wait();
            kept = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        });
        QTest::mouseClick(t->widget, Qt::LeftButton, Qt::NoModifier, t->widget->rect().center());
        serveFor(100ms);
        ASSERT_TRUE(done) << tag << "no entry dialog opened";
    } else {
        QLineEdit* box = row.box.isEmpty() ? ValueBox(t->widget) : p->findChild<QLineEdit*>(row.box);
        ASSERT_TRUE(box) << tag;
        if (!row.box.isEmpty())
            PressReleaseFace(t->widget);   // a press chooses what the box edits
        Agent().clearJournal();
        QString why;
        ASSERT_TRUE(TypeInto(box, row.text, &why)) << tag << why.toStdString();
        wait();
        kept = box->text();
        EXPECT_EQ(QApplication::focusWidget(), box) << tag << "the box lost the focus";
        PressEnter(box);
    }
    serveFor(50ms);
    // Held while a box the user typed into has the focus, as for a pressed
    // mouse button.
    EXPECT_FALSE(readRan) << tag << "the section was read again while a box was being typed into";
    EXPECT_EQ(kept, row.text) << tag << "the box's text after the read had its chance";

    // The typed value is on the unit.
    if (dialog) {
        cnsim::Unit* un = nullptr;
        const std::string oid = oidOf(u, typed.written.front(), &un);
        const std::optional<cnsim::Value> v = un->value(oid);
        EXPECT_TRUE(v && v->octets == wantText) << tag << "the unit holds " << (v ? v->toString() : "nothing");
    } else {
        std::vector<int32_t> on;
        for (const std::string& key : typed.objects) {
            cnsim::Unit* un = nullptr;
            const std::string oid = oidOf(u, key, &un);
            const std::optional<cnsim::Value> v = un->value(oid);
            on.push_back(v ? static_cast<int32_t>(v->integer) : INT32_MIN);
        }
        EXPECT_EQ(on, want) << tag << "the unit does not hold the typed " << row.text.toStdString();
    }

    // The section is read again, the lost control back, the typed value shown.
    EXPECT_TRUE(waitUntil([&] { return back(p.get(), *l); }, 10s))
        << tag << "the lost control did not come back; panel 2: \"" << p.panel2().toStdString() << "\"";
    if (dialog) {
        EXPECT_EQ(ShownText(*t), row.text) << tag;
    } else {
        double v = 0;
        qc::ParseTypedValue(row.text, &v);
        EXPECT_DOUBLE_EQ(ShownValue(*t), v) << tag;
    }
    EXPECT_EQ(p->ReadBack().Note(), QString()) << tag;
}

// A write lost, then the unit silent. A panel whose polls tell it so asks
// nothing while the unit is silent, and reads the control again once the
// unit answers; one without such polls tries at its back-off, each try
// brief.
TEST_P(ReadAgain, AUnitSilentAfterALostWriteIsNotAskedOrOnlyBriefly) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " silent after " + lostName.toStdString() + " lost] ";
    Units u = FreshUnits(s);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled) << tag;
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    if (s.pollsTellSilence) {
        ASSERT_TRUE(waitUntil([&] { return p->PollsHeard(0); }, 5s)) << tag << "no poll was answered";
    }
    u.unit->unplug();
    if (s.pollsTellSilence) {
        ASSERT_TRUE(waitUntil([&] { return p->PollsUnanswered(0); }, 5s)) << tag << "the polls did not go unanswered";
    }
    Agent().clearJournal();
    moveOnce(*l);
    ASSERT_TRUE(p->ReadBack().Waiting()) << tag << "nothing waits after the lost write; panel 2: \""
                                         << p.panel2().toStdString() << "\"; sent " << sent(u).toStdString();
    if (s.pollsTellSilence) {
        const std::vector<Arrived> got = watch(u, kSilentWindow);
        QStringList l2;
        for (const Arrived& a : got)
            l2 << describe(a.e);
        EXPECT_TRUE(got.empty()) << tag << "asked a silent unit: " << l2.join(QStringLiteral("; ")).toStdString();
        u.unit->replug();
        EXPECT_TRUE(waitUntil([&] { return back(p.get(), *l); }, 15s))
            << tag << "the lost control did not come back once the unit answered; panel 2: \""
            << p.panel2().toStdString() << "\"";
    } else {
        std::cout << tag << s.name << ": no poll tells the kit of silence\n";
        expectBrief(tag, watch(u, kWindow), kWindow);
        u.unit->replug();
    }
}

// One object dropped for good after a write of it was lost: the unit
// answers everything else. What the panel sends by itself is single tries,
// each brief, at a growing interval.
TEST_P(ReadAgain, AnObjectTheUnitNeverAnswersIsAskedBrieflyAndSeldom) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " " + lostName.toStdString() + " dropped for good] ";
    const Learned lost = learn(s, lostName);
    ASSERT_FALSE(lost.written.empty()) << tag << lost.why.toStdString();
    Units u = FreshUnits(s);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled) << tag;
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    std::pair<cnsim::Unit*, std::string> dropped;
    ASSERT_TRUE(loseWrite(u, p, *l, lost, &dropped)) << tag;
    const std::vector<Arrived> got = watch(u, kWindow);
    EXPECT_FALSE(got.empty()) << tag << "the panel never tried to read it again";
    expectBrief(tag, got, kWindow);
    dropped.first->dropRequestsNaming(dropped.second, false);
}

// A unit that answers late, but within what the panel's own session waits:
// a lost write's control comes back once the unit answers again.
TEST_P(ReadAgain, ASlowUnitGetsItsLostControlBack) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " " + std::to_string(s.slowMs) + " ms away, " + lostName.toStdString() +
                            " lost] ";
    if (!s.slowWhy.isEmpty())
        std::cout << tag << "not 180 ms: " << s.slowWhy.toStdString() << "\n";
    const Learned lost = learn(s, lostName);
    ASSERT_FALSE(lost.written.empty()) << tag << lost.why.toStdString();
    Units u = FreshUnits(s);
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->setDelay(std::chrono::milliseconds(s.slowMs));
    Opened p(s, u.main, 60s);
    ASSERT_TRUE(p.filled) << tag;
    EXPECT_EQ(p->ReadBack().Note(), QString()) << tag << "at open";
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    std::pair<cnsim::Unit*, std::string> dropped;
    ASSERT_TRUE(loseWrite(u, p, *l, lost, &dropped)) << tag;
    dropped.first->dropRequestsNaming(dropped.second, false);
    Agent().clearJournal();
    const bool isBack = waitUntil([&] { return back(p.get(), *l); }, 30s);
    int asked = 0, answered = 0;
    for (const cnsim::JournalEntry& e : Agent().journal())
        if (e.unitAddress == u.main && std::any_of(e.varbinds.begin(), e.varbinds.end(),
                                                   [&](const auto& vb) { return vb.first == dropped.second; })) {
            ++asked;
            answered += e.answered;
        }
    EXPECT_TRUE(isBack) << tag << "the lost control did not come back; panel 2: \"" << p.panel2().toStdString()
                        << "\"; its object asked " << asked << " times (" << answered
                        << " answered, late or not); the polls " << (p->PollsUnanswered(0) ? "go unanswered" : "are answered");
    EXPECT_EQ(p->ReadBack().Note(), QString()) << tag;
    for (cnsim::Unit* x : {u.unit, u.hostUnit})
        if (x)
            x->setDelay(0ms);
}

INSTANTIATE_OVER_THE_PANELS(ReadAgain);

}  // namespace
