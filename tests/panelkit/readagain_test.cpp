// What a panel does by itself, reading the unit again after a lost write or
// a silent opening, never takes the user's typing, never holds the window,
// and gives every control back once the unit answers, whatever its
// distance, on all fourteen panels (tests/support/DrivenPanels.h names the
// controls of each), against cnsim:
// - a value box typed into while its section waits to be read again, the
//   unit's value changed behind the panel: the unit answers again, the read
//   has its chance, the typed text stays and Enter puts it on the unit;
// - the window is not held: while the user does nothing, the panel sends no
//   request from the window's thread at all (bench/SendLog.cpp notes each
//   request's sending thread); its reading thread asks at the kit's
//   back-off, also while the unit's polls go unanswered, for a unit silent
//   after a lost write and for one 180 ms away that never answers one
//   object. How long the window's turns take is measured by the benchmark
//   bench/stall, not here;
// - a unit that slows to 180 ms after the opening (its meters, on, no longer
//   hear it), or one silent at the opening that then answers 150 ms late,
//   gets every control back.
#include "tests/support/DrivenPanels.h"
#include "tests/support/EventWait.h"
#include "tests/support/PanelDriver.h"
#include "tests/support/ThreadRefusal.h"
#include "tests/support/Timing.h"

#include "bench/SendLog.h"
#include "DspDeviceCore.h"
#include "platform/dialogs/dialogs.h"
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
#include <tuple>

using namespace paneldriver;
using namespace drivenpanels;
using namespace std::chrono_literals;
using halvane::test::serveFor;
using halvane::test::waitUntil;

namespace {

// How long the panel is watched doing things by itself: long enough for
// the kit's back-off (0.5 s doubling) to try several times.
constexpr auto kWindow = 10s;
constexpr auto kFar = 180ms;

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

// What the panel sent by itself while the event loop was served for
// WINDOW: the requests to the units from the window's thread (SendLog), and
// those of its reading thread (the thread named "ReadAgain").
struct Sent {
    std::vector<cnsim::JournalEntry> window, reading;
};
Sent watch(const Units& u, std::chrono::milliseconds window) {
    const std::vector<std::string> at = u.addresses();
    Agent().clearJournal();
    panelbench::sendlog::Clear();
    serveFor(window);
    std::set<int32_t> own, reading;
    for (const panelbench::SentRequest& r : panelbench::sendlog::Requests()) {
        if (r.ownThread)
            own.insert(r.requestId);
        else if (r.threadName == "ReadAgain")
            reading.insert(r.requestId);
    }
    Sent out;
    for (const cnsim::JournalEntry& e : Agent().journal()) {
        if (std::find(at.begin(), at.end(), e.unitAddress) == at.end())
            continue;
        if (own.count(e.requestId))
            out.window.push_back(e);
        else if (reading.count(e.requestId))
            out.reading.push_back(e);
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

QString describe(const std::vector<cnsim::JournalEntry>& l) {
    QStringList out;
    for (const cnsim::JournalEntry& e : l)
        out << describe(e);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral("; "));
}

// Nothing from the window's thread; the reading thread tried, and tried
// again at a growing interval (a request id counts once, however often its
// session sent it).
void expectAskedAside(const std::string& tag, const Sent& got) {
    EXPECT_TRUE(got.window.empty()) << tag << "requests sent from the window's thread: "
                                    << describe(got.window).toStdString();
    std::set<int32_t> tries;
    for (const cnsim::JournalEntry& e : got.reading)
        tries.insert(e.requestId);
    EXPECT_GE(tries.size(), 2u) << tag << "the reading thread did not go on trying: "
                                << describe(got.reading).toStdString();
    std::cout << tag << tries.size() << " requests from the reading thread, none from the window's\n";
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

// A write lost, then the unit silent, its polls unanswered: the reading
// thread goes on trying at the back-off, the window's thread sends nothing,
// and the control comes back once the unit answers.
TEST_P(ReadAgain, AUnitSilentAfterALostWriteIsAskedAsideUntilItAnswers) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " silent after " + lostName.toStdString() + " lost] ";
    Units u = FreshUnits(s);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled) << tag;
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->unplug();
    Agent().clearJournal();
    moveOnce(*l);
    ASSERT_TRUE(p->ReadBack().Waiting()) << tag << "nothing waits after the lost write; panel 2: \""
                                         << p.panel2().toStdString() << "\"; sent " << sent(u).toStdString();
    expectAskedAside(tag, watch(u, kWindow / 2));
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->replug();
    // The next try is at most the back-off's present interval away.
    EXPECT_TRUE(waitUntil([&] { return back(p.get(), *l); }, 30s))
        << tag << "the lost control did not come back once the unit answered; panel 2: \""
        << p.panel2().toStdString() << "\"";
}

// A unit 180 ms away from the start, one object of which is never answered
// after a write of it was lost: its reading goes on aside, at a growing
// interval, and nothing is sent from the window's thread.
TEST_P(ReadAgain, AFarUnitsObjectNeverAnsweredIsAskedAside) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " 180 ms away, " + lostName.toStdString() + " dropped for good] ";
    const Learned lost = learn(s, lostName);
    ASSERT_FALSE(lost.written.empty()) << tag << lost.why.toStdString();
    Units u = FreshUnits(s);
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->setDelay(kFar);
    Dialogs::Recorder rec;   // a session shorter than the unit's distance fails reads at opening
    Opened p(s, u.main, 60s);
    ASSERT_TRUE(p.filled) << tag;
    // What the opening could not read (a session shorter than 180 ms) comes
    // back through the reading thread first.
    EXPECT_TRUE(waitUntil([&] { return !p->ReadBack().Waiting(); }, 60s))
        << tag << "not everything read; panel 2: \"" << p.panel2().toStdString() << "\"";
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    std::pair<cnsim::Unit*, std::string> dropped;
    ASSERT_TRUE(loseWrite(u, p, *l, lost, &dropped)) << tag;
    expectAskedAside(tag, watch(u, kWindow));
    dropped.first->dropRequestsNaming(dropped.second, false);
    EXPECT_TRUE(waitUntil([&] { return back(p.get(), *l); }, 70s))
        << tag << "the lost control did not come back; panel 2: \"" << p.panel2().toStdString() << "\"";
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->setDelay(0ms);
}

// A unit near at the opening that slows to 180 ms (its meters, left on,
// then go unanswered) loses one write and answers again: the control comes
// back within the back-off.
TEST_P(ReadAgain, AUnitThatSlowsAfterOpeningGetsItsLostControlBack) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " slowed to 180 ms after opening, " + lostName.toStdString() + " lost] ";
    const Learned lost = learn(s, lostName);
    ASSERT_FALSE(lost.written.empty()) << tag << lost.why.toStdString();
    Units u = FreshUnits(s);
    Dialogs::Recorder rec;
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled) << tag;
    EXPECT_EQ(p->ReadBack().Note(), QString()) << tag << "at open";
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->setDelay(kFar);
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
                        << " answered, late or not)";
    EXPECT_EQ(p->ReadBack().Note(), QString()) << tag;
    for (cnsim::Unit* x : {u.unit, u.hostUnit})
        if (x)
            x->setDelay(0ms);
}

// A unit silent while the panel opens, that then answers 150 ms late: every
// section is read, nothing waits, and every control the read disabled is
// usable again.
TEST_P(ReadAgain, AUnitSilentAtOpeningThatAnswersLateIsReadWhole) {
    const DrivenPanel& s = *GetParam();
    const std::string tag = "[" + s.name + " silent at opening, then 150 ms away] ";
    if (!s.silentOpeningEnds.isEmpty()) {
        std::cout << tag << "no row: " << s.silentOpeningEnds.toStdString() << "\n";
        return;
    }
    // What the panel keeps disabled by its own rules on a unit read whole.
    std::set<QString> ruled;
    {
        Units near = FreshUnits(s);
        Opened ref(s, near.main);
        ASSERT_TRUE(ref.filled) << tag;
        for (const Control& c : UserControls(ref.get(), {}, s.entries))
            if (c.widget && !c.widget->isEnabled())
                ruled.insert(c.widget->objectName());
    }
    Units u = FreshUnits(s);
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->unplug();
    Dialogs::Recorder rec;
    Opened p(s, u.main, 60s);
    ASSERT_TRUE(p.filled) << tag;
    QStringList boxes;
    for (const Dialogs::Request& r : rec.Requests())
        boxes << r.text;
    EXPECT_TRUE(p->ReadBack().Waiting()) << tag << "nothing waits after a silent opening; its boxes: "
                                         << boxes.join(QStringLiteral(" | ")).toStdString();
    // What the silent opening left disabled.
    std::vector<QWidget*> off;
    for (const Control& c : UserControls(p.get(), {}, s.entries))
        if (c.widget && !c.widget->isEnabled() && !ruled.count(c.widget->objectName()))
            off.push_back(c.widget);
    EXPECT_FALSE(off.empty()) << tag;
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un) {
            un->setDelay(150ms);
            un->replug();
        }
    const bool read = waitUntil([&] { return !p->ReadBack().Waiting() && p->ReadBack().Note().isEmpty(); }, 90s);
    EXPECT_TRUE(read) << tag << "not read whole; panel 2: \"" << p.panel2().toStdString() << "\"";
    QStringList stillOff;
    for (QWidget* w : off)
        if (!w->isEnabled())
            stillOff << w->objectName();
    EXPECT_TRUE(stillOff.isEmpty()) << tag << "still disabled: " << stillOff.join(QStringLiteral(", ")).toStdString();
    for (cnsim::Unit* x : {u.unit, u.hostUnit})
        if (x)
            x->setDelay(0ms);
}

// ---- one object silent or refused, and what waits behind it -------------------

// The objects of the GETs the panel sends at opening that name none of
// AVOID, in order: the first object of each, "host " before the host's.
std::vector<std::string> readAtOpening(const DrivenPanel& s, const std::vector<std::string>& avoid) {
    Units u = FreshUnits(s);
    Agent().clearJournal();
    Opened p(s, u.main);
    std::vector<std::string> out;
    if (!p.filled)
        return out;
    for (const cnsim::JournalEntry& e : Agent().journal()) {
        if (e.pduType != 0xA0 || (e.unitAddress != u.main && e.unitAddress != u.host) || e.varbinds.empty())
            continue;
        const std::string prefix = e.unitAddress == u.host ? "host " : "";
        if (std::any_of(e.varbinds.begin(), e.varbinds.end(), [&](const auto& vb) {
                return std::find(avoid.begin(), avoid.end(), prefix + vb.first) != avoid.end();
            }))
            continue;
        const std::string key = prefix + e.varbinds.front().first;
        if (std::find(out.begin(), out.end(), key) == out.end())
            out.push_back(key);
    }
    return out;
}

enum class Fault { Unanswered, Refused };
void PrintTo(Fault f, std::ostream* os) {
    *os << (f == Fault::Unanswered ? "Unanswered" : "Refused");
}

// Whatever the note names, unchanged for a while: what the kit reads again
// by itself is over, but for what cannot be read.
QString settledNote(TPanelBase* p) {
    QString note;
    for (int i = 0; i < 30; ++i) {
        note = p->ReadBack().Note();
        serveFor(2500ms);
        if (p->ReadBack().Note() == note)
            break;
    }
    return note;
}

class SilentObject : public testing::TestWithParam<std::tuple<Panel, Fault>> {};

// One object the unit never answers (or refuses at every try), read before
// everything else at opening, and so first among what waits: the rest is
// read all the same, and a write of another control lost meanwhile comes
// back within 2 s of its own object answering, panel 2 then naming only
// what the silent object's read fills.
TEST_P(SilentObject, HoldsBackNothingElse) {
    const DrivenPanel& s = *std::get<0>(GetParam());
    const Fault fault = std::get<1>(GetParam());
    const QString lostName = s.typing.lost;
    const std::string how = fault == Fault::Unanswered ? " never answered" : " refused at every try";
    const Learned lost = learn(s, lostName);
    ASSERT_FALSE(lost.written.empty()) << s.name << " " << lost.why.toStdString();
    // The lost control's own read: every object of the GETs that name it.
    std::vector<std::string> own = lost.written;
    {
        Units u = FreshUnits(s);
        Agent().clearJournal();
        Opened p(s, u.main);
        for (const cnsim::JournalEntry& e : Agent().journal()) {
            const std::string prefix = e.unitAddress == u.host ? "host " : "";
            if (e.pduType == 0xA0 && std::any_of(e.varbinds.begin(), e.varbinds.end(), [&](const auto& vb) {
                    return std::find(lost.written.begin(), lost.written.end(), prefix + vb.first) !=
                           lost.written.end();
                }))
                for (const auto& vb : e.varbinds)
                    own.push_back(prefix + vb.first);
        }
    }
    const std::vector<std::string> others = readAtOpening(s, own);
    if (others.empty()) {
        std::cout << "[" << s.name << "] no row: the panel reads nothing apart from " << lostName.toStdString()
                  << "'s own request, so an object never answered there is the whole unit's silence (the "
                     "silent-unit rows)\n";
        return;
    }
    bool tried = false;
    for (const std::string& silent : others) {
        const std::string tag = "[" + s.name + ", " + silent + how + ", " + lostName.toStdString() + " lost] ";
        Units u = FreshUnits(s);
        cnsim::Unit* un = nullptr;
        const std::string oid = oidOf(u, silent, &un);
        if (fault == Fault::Unanswered)
            un->dropRequestsNaming(oid, true);
        else
            un->removeObject(oid);
        Dialogs::Recorder rec;   // the opening's box for the failed read
        Opened p(s, u.main, 60s);
        if (!p.filled || p->Terminated()) {
            std::cout << tag << "the panel does not open without it: the next object read at opening is taken\n";
            continue;
        }
        const std::optional<Control> l = Find(s, p.get(), lostName);
        ASSERT_TRUE(l) << tag;
        EXPECT_TRUE(waitUntil([&] { return l->widget->isEnabled(); }, 60s))
            << tag << "what waited behind the silent object was not read; panel 2: \"" << p.panel2().toStdString()
            << "\"";
        const QString waits = settledNote(p.get());
        EXPECT_FALSE(waits.isEmpty()) << tag << "nothing waits for the silent object";

        // A write of the other control lost, then its object answered.
        cnsim::Unit* lu = nullptr;
        const std::string lostOid = oidOf(u, lost.written.front(), &lu);
        lu->dropRequestsNaming(lostOid, true);
        Agent().clearJournal();
        moveOnce(*l);
        if (l->widget->isEnabled() && SetRequestsTo(u).empty()) {
            // A write of it needs what the silent object's read gives (a
            // link word): not sent, nothing lost.
            lu->dropRequestsNaming(lostOid, false);
            std::cout << tag << "its write needs the silent object's read: the next object read at opening is taken\n";
            continue;
        }
        tried = true;
        EXPECT_FALSE(l->widget->isEnabled()) << tag << "the lost control stays enabled; sent " << sent(u).toStdString();
        lu->dropRequestsNaming(lostOid, false);
        QElapsedTimer answered;
        answered.start();
        const bool isBack = waitUntil([&] { return l->widget->isEnabled() && p->ReadBack().Note() == waits; }, 30s);
        const qint64 took = answered.elapsed();
        EXPECT_TRUE(isBack) << tag << "the lost control did not come back; panel 2: \"" << p.panel2().toStdString()
                            << "\"";
        EXPECT_WITHIN(took, 2001) << tag << "the lost control came back " << took << " ms after its object answered";
        EXPECT_EQ(p->ReadBack().Note(), waits) << tag;
        std::cout << tag << "back " << took << " ms after its object answered; panel 2 names \""
                  << waits.toStdString() << "\"\n";
        break;
    }
    EXPECT_TRUE(tried) << s.name << ": no object read at opening lets the panel open, and "
                       << lostName.toStdString() << " be written, without it";
}

INSTANTIATE_TEST_SUITE_P(TessaroFamily, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("Tessaro42"), PanelNamed("TessaroRev2")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Sollux, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("Sollux")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Kimbrel, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("Kimbrel"), PanelNamed("KimbrelPoE")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Pravik, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("PravikK8"), PanelNamed("PravikV2"),
                                                          PanelNamed("PravikJ3")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Zunder, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("ZunderK8"), PanelNamed("ZunderV2")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Norrik, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("NorrikQ4"), PanelNamed("NorrikQ8")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Lummet, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("Lummet")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));
INSTANTIATE_TEST_SUITE_P(Ombrell, SilentObject,
                         testing::Combine(testing::Values(PanelNamed("Ombrell_TRQ100")),
                                          testing::Values(Fault::Unanswered, Fault::Refused)));

// ---- a reading thread the system refuses ------------------------------------------

// The system refuses the panel's reading thread at the first read again: the
// panel stays, says so once, and reads again once threads can be had.
TEST(ReadAgainThread, ARefusedThreadIsSaidOnceAndTriedAgainLater) {
    const DrivenPanel& s = *ByName("Tessaro42");
    const QString lostName = s.typing.lost;
    const Learned lost = learn(s, lostName);
    ASSERT_FALSE(lost.written.empty()) << lost.why.toStdString();
    Units u = FreshUnits(s);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled);
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l);
    Dialogs::Recorder rec;
    std::pair<cnsim::Unit*, std::string> dropped;
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused())
            GTEST_SKIP() << "the system could not be made to refuse threads here";
        ASSERT_TRUE(loseWrite(u, p, *l, lost, &dropped));
        dropped.first->dropRequestsNaming(dropped.second, false);
        ASSERT_TRUE(waitUntil([&] { return !rec.Requests().empty(); }, 10s)) << "the refusal was not said";
        serveFor(3s);
        EXPECT_FALSE(p->Terminated());
        EXPECT_TRUE(p->isVisible());
        EXPECT_TRUE(p->ReadBack().Waiting());
        ASSERT_EQ(rec.Requests().size(), 1u) << "the refusal was said more than once";
        EXPECT_TRUE(rec.Requests().front().text.contains(QStringLiteral("refused a thread")))
            << rec.Requests().front().text.toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return back(p.get(), *l); }, 70s))
        << "not read again once threads could be had; panel 2: \"" << p.panel2().toStdString() << "\"";
    EXPECT_EQ(rec.Requests().size(), 1u);
}

// ---- a long silence ------------------------------------------------------------

class LongSilence : public testing::TestWithParam<Panel> {};

// A write lost as the unit falls silent for 70 s (its polls unanswered as
// long, the kit's tries too): once it answers again, every waiting control
// is back within 3 s, whatever the back-off reached meanwhile.
TEST_P(LongSilence, EverythingWaitingIsBackWithinThreeSecondsOfTheUnitAnswering) {
    const DrivenPanel& s = *GetParam();
    const QString lostName = s.typing.lost;
    const std::string tag = "[" + s.name + " silent 70 s after " + lostName.toStdString() + " lost] ";
    Units u = FreshUnits(s);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled) << tag;
    const std::optional<Control> l = Find(s, p.get(), lostName);
    ASSERT_TRUE(l) << tag;
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->unplug();
    moveOnce(*l);
    ASSERT_TRUE(p->ReadBack().Waiting()) << tag;
    serveFor(70s);
    EXPECT_TRUE(p->ReadBack().Waiting()) << tag;
    for (cnsim::Unit* un : {u.unit, u.hostUnit})
        if (un)
            un->replug();
    QElapsedTimer answered;
    answered.start();
    const bool isBack = waitUntil([&] { return back(p.get(), *l) && p->ReadBack().Note().isEmpty(); }, 90s);
    const qint64 took = answered.elapsed();
    EXPECT_TRUE(isBack) << tag << "not back; panel 2: \"" << p.panel2().toStdString() << "\"";
    EXPECT_WITHIN(took, 3001) << tag << "back " << took << " ms after the unit answered";
    std::cout << tag << "back " << took << " ms after the unit answered\n";
}

// One panel of each family.
INSTANTIATE_TEST_SUITE_P(TessaroFamily, LongSilence, testing::Values(PanelNamed("Tessaro42")));
INSTANTIATE_TEST_SUITE_P(Sollux, LongSilence, testing::Values(PanelNamed("Sollux")));
INSTANTIATE_TEST_SUITE_P(Kimbrel, LongSilence, testing::Values(PanelNamed("Kimbrel")));
INSTANTIATE_TEST_SUITE_P(Pravik, LongSilence, testing::Values(PanelNamed("PravikK8")));
INSTANTIATE_TEST_SUITE_P(Zunder, LongSilence, testing::Values(PanelNamed("ZunderV2")));
INSTANTIATE_TEST_SUITE_P(Norrik, LongSilence, testing::Values(PanelNamed("NorrikQ4")));
INSTANTIATE_TEST_SUITE_P(Lummet, LongSilence, testing::Values(PanelNamed("Lummet")));
INSTANTIATE_TEST_SUITE_P(Ombrell, LongSilence, testing::Values(PanelNamed("Ombrell_TRQ100")));

INSTANTIATE_OVER_THE_PANELS(ReadAgain);

}  // namespace
