// Every value control of all fourteen panels, driven as a user drives it
// (tests/support/PanelDriver.h: QTest mouse and key events on the real
// widgets), against cnsim:
// - the round trip, in batches (every control at its minimum, at its
//   maximum, at a typed value inside, or minimum and maximum alternating),
//   ends dragged for half the knobs and faders and typed for the other
//   half, each control moved to its value, away and back (a control that
//   shows its value already is moved away and back): every move is taken,
//   none finds its control disabled or its click ignored unless the panel
//   is listed for it, each writes the words the family's encoder makes of
//   the value (tests/support/DrivenPanels.cpp), and panel 2 says nothing is
//   unread or failed; the panel reopened shows the same with no note; Save
//   succeeds; the file loaded into a fresh unit gives it the first unit's
//   words for every object the Load writes, and every object the user's
//   moves wrote is written by the Load (what a file cannot hold is listed
//   per panel); that unit's panel saves the same file byte for byte. The
//   table's size per panel is asserted: a control the driver stops finding
//   (or a new one) fails it;
// - a press and release on a knob's or fader's face sends nothing;
// - Esc and Enter in every line edit stay in it: Esc abandons the typed text,
//   Enter commits only the box's own control, neither opens a window or
//   closes the panel.
// One case per panel and check, so that ctest runs them side by side.
#include "KimbrelCtl.h"

#include "tests/support/DrivenPanels.h"
#include "tests/support/EventWait.h"
#include "tests/support/PanelDriver.h"
#include "tests/support/SimTestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

using namespace paneldriver;
using namespace drivenpanels;
using namespace std::chrono_literals;
using halvane::test::waitUntil;

namespace {

halvane::test::SimAgentEnv& env() {
    return halvane::test::sharedSimEnv();
}

// ---- what a panel shows ----------------------------------------------------

struct Seen {
    Kind kind;
    double value;
    QString text;   // what a user reads: a knob's or fader's box, a button's state, a list's item
    QString shown;  // the same with the value in full, for messages
    bool anyText = false;   // the value is what the unit holds of it; its text may differ
};
using Snapshot = std::map<QString, Seen>;

Snapshot snapshot(TPanelBase* p, const DrivenPanel& d, const QStringList& more = {}) {
    Snapshot s;
    for (const Control& c : UserControls(p, d.skip + more, d.entries))
        s[c.Label()] = {c.kind, ShownValue(c), ShownText(c), Shown(c)};
    return s;
}

// What NOW shows differently from WAS, one line per control: the text a user
// sees, and the value within a read-back's rounding.
QStringList differences(const Snapshot& was, const Snapshot& now) {
    QStringList out;
    for (const auto& [name, w] : was) {
        const auto n = now.find(name);
        if (n == now.end()) {
            out << name + QStringLiteral(" is not there");
            continue;
        }
        const Seen& v = n->second;
        const bool continuous = w.kind == Kind::LabeledKnob || w.kind == Kind::ControlKnob || w.kind == Kind::Fader;
        const double slack = continuous ? std::max(5e-4, 1e-4 * std::fabs(w.value)) : 0;
        const bool same = (std::isnan(w.value) && std::isnan(v.value)) || std::fabs(w.value - v.value) <= slack;
        if (!same || (!w.anyText && w.text != v.text))
            out << QStringLiteral("%1 shows %2, showed %3").arg(name, v.shown, w.shown);
    }
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString listed(const std::set<std::string>& s) {
    QStringList l;
    for (const std::string& x : s)
        l << QString::fromStdString(x);
    return l.isEmpty() ? QStringLiteral("none") : l.join(QStringLiteral(", "));
}

// ---- the round trip ----------------------------------------------------------

enum class Batch { Min, Max, Inside, Mixed };
const char* batchName(Batch b) {
    switch (b) {
        case Batch::Min:
            return "min";
        case Batch::Max:
            return "max";
        case Batch::Inside:
            return "inside";
        case Batch::Mixed:
            return "mixed";
    }
    return "?";
}

Target targetFor(Batch b, const Control& c) {
    switch (b) {
        case Batch::Min:
            return Target::Min;
        case Batch::Max:
            return Target::Max;
        case Batch::Mixed:
            return c.index % 2 == 0 ? Target::Min : Target::Max;
        case Batch::Inside:
            // A two-valued control has nothing inside: its two values alternate.
            if (c.TwoValued())
                return c.index % 2 == 0 ? Target::Max : Target::Min;
            return Target::Inside;
    }
    return Target::Min;
}

// Ends by a drag for half the knobs and faders (ORDINAL among those with a
// value box) and typed for the other half, the halves swapped between the
// batches so that every end is reached both ways; inside always typed.
Path pathFor(Batch b, int ordinal) {
    switch (b) {
        case Batch::Min:
            return ordinal % 2 == 0 ? Path::Drag : Path::Typed;
        case Batch::Max:
            return ordinal % 2 == 0 ? Path::Typed : Path::Drag;
        case Batch::Mixed:
            return (ordinal / 2) % 2 == 0 ? Path::Drag : Path::Typed;
        case Batch::Inside:
            return Path::Auto;
    }
    return Path::Auto;
}

// Where a control goes between two moves to its value: the other of two
// values, else inside (or the maximum, from inside).
Target awayFrom(const Control& c, Target t) {
    if (c.TwoValued())
        return t == Target::Min ? Target::Max : Target::Min;
    return t == Target::Inside ? Target::Max : Target::Inside;
}

// Why the panel may refuse control NAME while it is set; empty: it may not.
QString mayRefuse(const DrivenPanel& s, const QString& name) {
    for (const auto& [pattern, why] : s.mayRefuse)
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
            return why;
    return QString();
}

// Panel 2 tells of a failure, a value not read or one out of range.
bool troubled(const QString& panel2) {
    for (const char* t : {"failed", "not read", "Not read", "outside a control", "Out of range"})
        if (panel2.contains(QLatin1String(t)))
            return true;
    return false;
}

QString wordsOf(const std::map<std::string, cnsim::Value>& sets) {
    QStringList l;
    for (const auto& [k, v] : sets)
        l << QString::fromStdString(k + " = " + v.toString()).remove(QStringLiteral("INTEGER: "));
    return l.join(QStringLiteral(", "));
}

void roundTrip(const DrivenPanel& s, Batch batch) {
    env();
    const QString tag = QStringLiteral("[%1 %2] ").arg(QString::fromStdString(s.name), QLatin1String(batchName(batch)));
    auto fail = [&](const QString& what) { ADD_FAILURE() << (tag + what).toStdString(); };
    QElapsedTimer clock;
    clock.start();
    QStringList times;
    auto lap = [&](const char* what) {
        times << QStringLiteral("%1 %2 ms").arg(QLatin1String(what)).arg(clock.restart());
    };
    QTemporaryDir dir;
    const QString first = dir.path() + QStringLiteral("/first.dcf"),
                  second = dir.path() + QStringLiteral("/second.dcf");
    const int n = 10 + 10 * static_cast<int>(batch);
    Units u1(s, n);
    env().agent().clearJournal();

    // 1. Every control set by real input on the fresh unit U1.
    QString baseline;
    Snapshot set;
    // What the moves wrote (objects the unit took, last value), and the control that wrote each.
    std::map<std::string, cnsim::Value> moved;
    std::map<std::string, QString> writer;
    auto by = [&writer](const std::string& key) {
        const auto w = writer.find(key);
        return QString::fromStdString(key) +
               (w == writer.end() ? QString() : QStringLiteral(" (") + w->second + QStringLiteral(")"));
    };
    int controls = 0, twoValued = 0, done = 0, already = 0, moves = 0, coded = 0;
    QStringList refused;
    {
        Opened p(s, u1.main);
        ASSERT_TRUE(p.filled) << tag.toStdString() << "the panel did not fill";
        baseline = p.panel2();
        int ordinal = 0;
        Dialogs::Recorder rec;
        for (const Control& c : UserControls(p.get(), s.skip, s.entries)) {
            ++controls;
            if (c.TwoValued())
                ++twoValued;
            const Target t = targetFor(batch, c);
            const Path path =
                c.kind == Kind::LabeledKnob || c.kind == Kind::Fader ? pathFor(batch, ordinal++) : Path::Auto;
            // To its value, away and back: a second and a third move; one
            // that shows its value already is moved away and back.
            std::vector<std::pair<Target, Path>> steps{{t, path}, {awayFrom(c, t), Path::Auto}, {t, path}};
            bool coded1 = false;
            for (std::size_t m = 0; m < steps.size(); ++m) {
                const auto [to, along] = steps[m];
                const std::size_t boxes = rec.Requests().size();
                env().agent().clearJournal();
                const Outcome o = Set(c, to, along);
                const std::map<std::string, cnsim::Value> taken = SetsTo(u1, true);
                for (const auto& [key, v] : taken) {
                    moved[key] = v;
                    writer[key] = c.Label();
                }
                const QString what = c.Label() + QStringLiteral(" to its ") + QLatin1String(TargetName(to)) +
                                     (m == 0 ? QString() : QStringLiteral(" (move %1)").arg(m + 1));
                const QString listed = mayRefuse(s, c.name);
                switch (o.status) {
                    case Outcome::Set:
                        ++moves;
                        if (m == 0)
                            ++done;
                        break;
                    case Outcome::Already:
                        if (m == 0) {
                            ++already;
                            steps.erase(steps.begin() + 2);   // away and back only
                        } else {
                            fail(what + QStringLiteral(": it showed that value already, after a move away"));
                        }
                        break;
                    case Outcome::Skipped:
                    case Outcome::NotTaken: {
                        const QString why = o.status == Outcome::Skipped
                                                ? o.why
                                                : QStringLiteral("the panel ignores the click (") + o.why +
                                                      QStringLiteral(")");
                        if (listed.isEmpty())
                            fail(what + QStringLiteral(": ") + why);
                        else
                            refused << c.Label() + QStringLiteral(": ") + why + QStringLiteral(" (listed: ") +
                                           listed + QStringLiteral(")");
                        break;
                    }
                    case Outcome::Failed:
                        fail(what + QStringLiteral(": ") + o.why);
                        break;
                }
                if (o.status == Outcome::Skipped || o.status == Outcome::NotTaken)
                    break;   // what the panel refuses once it refuses again
                if (!o.windows.isEmpty())
                    fail(what + QStringLiteral(": a window opened: ") + o.windows.join(QStringLiteral("; ")));
                for (std::size_t b = boxes; b < rec.Requests().size(); ++b)
                    fail(what + QStringLiteral(": the box \"%1\"").arg(rec.Requests()[b].text));
                if (troubled(p.panel2()))
                    fail(what + QStringLiteral(": panel 2 says \"%1\"").arg(p.panel2()));
                if (o.status != Outcome::Set)
                    continue;
                if (taken.empty()) {
                    fail(what + QStringLiteral(" (%1): the unit took no SET").arg(o.input));
                    continue;
                }
                // The words the family's encoder makes of the value shown.
                const std::vector<int32_t> want = WordsFor(s, p.get(), c.name, ShownValue(c));
                if (!want.empty())
                    coded1 = true;
                std::multiset<int64_t> got;
                for (const auto& [key, v] : taken)
                    if (v.type == cnsim::Value::Integer)
                        got.insert(v.integer);
                // A name goes as its Latin-1 octets.
                if (c.kind == Kind::Entry && !c.entry.number) {
                    coded1 = true;
                    const std::string octets = ShownText(c).toLatin1().toStdString();
                    if (std::none_of(taken.begin(), taken.end(), [&](const auto& e) {
                            return e.second.type == cnsim::Value::OctetString && e.second.octets == octets;
                        }))
                        fail(what + QStringLiteral(" (%1): the name's octets are not among the words written (%2)")
                                        .arg(o.input, wordsOf(taken)));
                }
                for (int32_t w : want)
                    if (!got.count(w))
                        fail(what + QStringLiteral(" (%1, shows %2): no word %3 among the words written (%4)")
                                        .arg(o.input, Shown(c))
                                        .arg(w)
                                        .arg(wordsOf(taken)));
            }
            coded += coded1;
        }
        set = snapshot(p.get(), s);
        // What the unit cannot hold of a value shown now shows as it holds it.
        if (s.heldByUnit)
            for (auto& [name, seen] : set) {
                const QString object = name.section(QLatin1Char(' '), 0, 0);
                const std::optional<double> held = s.heldByUnit(p.get(), object, seen.value);
                if (held && *held != seen.value) {
                    std::cout << tag.toStdString() << object.toStdString() << " shows " << seen.value
                              << ", of which the unit holds " << *held << "\n";
                    seen.value = *held;
                    seen.anyText = true;
                }
            }
        lap("set");
    }
    const int cases = (controls - twoValued) * 3 + twoValued * 2;
    std::cout << tag.toStdString() << "table: " << controls << " controls (" << controls - twoValued << " x 3 values + "
              << twoValued << " x 2) = " << cases << " cases; this batch set " << done << ", " << already
              << " already there, " << refused.size() << " refused as listed; " << moves << " moves, " << coded
              << " controls' words checked against the encoder; the moves wrote " << moved.size() << " objects\n";
    EXPECT_EQ(controls, s.controls) << tag.toStdString() << "the panel's table changed size";
    if (!s.codec.empty()) {
        EXPECT_GT(coded, 0) << tag.toStdString() << "no control's words were checked";
    }
    if (!s.skip.isEmpty())
        std::cout << tag.toStdString() << "left out: " << s.skip.join(QStringLiteral(", ")).toStdString() << ": "
                  << s.skipWhy.toStdString() << "\n";
    for (const QString& k : refused)
        std::cout << tag.toStdString() << "refused " << k.toStdString() << "\n";

    // 2. Reopened on U1: what it showed, no note; Save through "File".
    bool saved = false;
    {
        Opened p(s, u1.main);
        ASSERT_TRUE(p.filled) << tag.toStdString() << "the reopened panel did not fill";
        if (p.panel2() != baseline)
            fail(QStringLiteral("reopened: panel 2 says \"%1\"").arg(p.panel2()));
        for (const QString& d : differences(set, snapshot(p.get(), s)))
            fail(QStringLiteral("reopened: ") + d);
        lap("reopen");
        if (!p->btn_SaveFile) {
            std::cout << tag.toStdString() << "the panel has no Save: the round trip ends at the reopened panel\n";
            std::cout << tag.toStdString() << "times: " << times.join(QStringLiteral(", ")).toStdString() << "\n";
            return;
        }
        const FileRun r = SaveToFile(p.get(), first);
        lap("save");
        if (!r.clicked)
            fail(QStringLiteral("Save: the button could not be clicked"));
        if (!r.windows.isEmpty())
            fail(QStringLiteral("Save: a window opened: ") + r.windows.join(QStringLiteral("; ")));
        if (!r.Warnings().isEmpty())
            fail(QStringLiteral("Save refused: ") + r.Warnings().join(QStringLiteral(" | ")).replace('\n', ' '));
        else if (r.Last() != QStringLiteral("Configuration Saved"))
            fail(QStringLiteral("Save ended with \"%1\"").arg(r.Last()));
        saved = QFile::exists(first) && r.Warnings().isEmpty();
    }
    if (!saved) {
        std::cout << tag.toStdString() << "times: " << times.join(QStringLiteral(", ")).toStdString() << "\n";
        return;
    }

    // 3. Loaded into a fresh unit U2: U1's words, and every object the moves wrote.
    Units u2(s, n + 4);
    env().agent().clearJournal();
    {
        Opened p(s, u2.main);
        ASSERT_TRUE(p.filled) << tag.toStdString() << "the panel on the second unit did not fill";
        const FileRun r = LoadFromFile(p.get(), first);
        lap("load");
        if (!r.windows.isEmpty())
            fail(QStringLiteral("Load: a window opened: ") + r.windows.join(QStringLiteral("; ")));
        if (!r.Warnings().isEmpty())
            fail(QStringLiteral("Load refused: ") + r.Warnings().join(QStringLiteral(" | ")).replace('\n', ' '));
        // What no file holds shows the second unit's own.
        Snapshot held = set;
        for (const QString& name : s.notInFileControls)
            std::erase_if(held, [&name](const auto& e) {
                return e.first == name || e.first.startsWith(name + QLatin1Char(' '));
            });
        for (const QString& d : differences(held, snapshot(p.get(), s, s.notInFileControls)))
            fail(QStringLiteral("loaded: ") + d);
    }
    const std::map<std::string, cnsim::Value> loaded = SetsTo(u2, true);
    int differ = 0;
    for (const auto& [key, v] : loaded) {
        const auto [unit1, oid1] = u1.at(key);
        const auto [unit2, oid2] = u2.at(key);
        const std::optional<cnsim::Value> a = unit1->value(oid1), b = unit2->value(oid2);
        if (!a || !b || !(*a == *b)) {
            ++differ;
            fail(QStringLiteral("loaded: %1 holds %2, the first unit %3")
                     .arg(by(key), QString::fromStdString(b ? b->toString() : "nothing"),
                          QString::fromStdString(a ? a->toString() : "nothing")));
        }
    }
    // Exactly the listed objects a file cannot hold stay unwritten, of those the moves wrote.
    std::set<std::string> notLoaded, unheld;
    for (const auto& [key, v] : moved) {
        if (!loaded.count(key))
            notLoaded.insert(key);
        if (s.notInFile.count(key))
            unheld.insert(key);
    }
    for (const std::string& key : notLoaded)
        if (!unheld.count(key))
            fail(QStringLiteral("loaded: %1 was written by the moves, not by the Load").arg(by(key)));
    for (const std::string& key : unheld)
        if (!notLoaded.count(key))
            fail(QStringLiteral("loaded: %1, which no file holds, was written by the Load").arg(by(key)));
    if (!unheld.empty())
        std::cout << tag.toStdString() << "written by the moves and held by no file: " << listed(unheld).toStdString()
                  << "\n";
    std::cout << tag.toStdString() << "the Load wrote " << loaded.size() << " objects, " << differ
              << " unlike the first unit's\n";

    // 4. Reopened on U2 and saved: the first file byte for byte.
    {
        Opened p(s, u2.main);
        ASSERT_TRUE(p.filled) << tag.toStdString() << "the panel reopened on the second unit did not fill";
        if (p.panel2() != baseline)
            fail(QStringLiteral("reopened after the load: panel 2 says \"%1\"").arg(p.panel2()));
        const FileRun r = SaveToFile(p.get(), second);
        lap("save again");
        if (!r.Warnings().isEmpty())
            fail(QStringLiteral("the second Save refused: ") +
                 r.Warnings().join(QStringLiteral(" | ")).replace('\n', ' '));
        const QByteArray a = readAll(first), b = readAll(second);
        if (a.size() != b.size()) {
            fail(QStringLiteral("the second file has %1 bytes, the first %2").arg(b.size()).arg(a.size()));
        } else {
            for (int i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) {
                    fail(QStringLiteral("the second file differs from the first at byte %1").arg(i));
                    break;
                }
        }
    }
    std::cout << tag.toStdString() << "times: " << times.join(QStringLiteral(", ")).toStdString() << "\n";
}

// ---- the cases -------------------------------------------------------------

// The texts the driver types for a control's ends: what the value boxes read
// as the very value, in five characters, plain digits where they fit.
TEST(PanelDriverTexts, AnEndIsTypedAsTheBoxReadsIt) {
    const struct {
        double v;
        const char* text;
    } table[] = {{-100, "-100"},   {12, "12"},       {0.1, "0.1"},  {3, "3"},     {20000, "20000"},
                 {0.001, "0.001"}, {0.0005, "0.5m"}, {-0.0125, ""}, {123456, ""}, {1.0 / 3, ""}};
    for (const auto& c : table) {
        const QString typed = TypedText(c.v);
        EXPECT_EQ(typed, QLatin1String(c.text)) << c.v;
    }
    // A six-character text is allowed where the box takes six.
    EXPECT_EQ(TypedText(-0.0125, 6), QStringLiteral("-12.5m"));
}

class PanelByUser : public testing::TestWithParam<Panel> {};

TEST_P(PanelByUser, RoundTripMin) {
    roundTrip(*GetParam(), Batch::Min);
}
TEST_P(PanelByUser, RoundTripMax) {
    roundTrip(*GetParam(), Batch::Max);
}
TEST_P(PanelByUser, RoundTripInside) {
    roundTrip(*GetParam(), Batch::Inside);
}
TEST_P(PanelByUser, RoundTripMixed) {
    roundTrip(*GetParam(), Batch::Mixed);
}

// A press and release on every knob's and fader's face (a slider's handle),
// no drag between:
// not a move, so the unit receives no SET and panel 2 stays as it was.
TEST_P(PanelByUser, APressOnAFaceWritesNothing) {
    const DrivenPanel& s = *GetParam();
    const QString tag = QStringLiteral("[%1 clicks] ").arg(QString::fromStdString(s.name));
    Units u(s, 100);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled);
    Dialogs::Recorder rec;
    int pressed = 0;
    QStringList unreachable;
    for (const Control& c : UserControls(p.get(), {}, s.entries)) {
        if (!c.IsKnobOrFader() && c.kind != Kind::Slider)
            continue;
        QString why;
        if (!ShowPageOf(c.widget, &why)) {
            unreachable << c.Label() + QStringLiteral(": ") + why;
            continue;
        }
        const QString panel2 = p.panel2(), shown = Shown(c);
        const std::size_t boxes = rec.Requests().size();
        env().agent().clearJournal();
        {
            WindowWatch watch;
            if (!PressReleaseFace(c.widget, &why)) {
                unreachable << c.Label() + QStringLiteral(": ") + why;
                continue;
            }
            for (const QString& w : watch.Opened())
                ADD_FAILURE() << (tag + c.Label() + QStringLiteral(": a window opened: ") + w).toStdString();
        }
        ++pressed;
        const std::map<std::string, cnsim::Value> sent = SetsTo(u, false);
        if (!sent.empty()) {
            QStringList l;
            for (const auto& [k, v] : sent)
                l << QString::fromStdString(k + " = " + v.toString()).remove(QStringLiteral("INTEGER: "));
            ADD_FAILURE() << (tag + c.Label() + QStringLiteral(": a press on its face sent a SET of ") +
                              l.join(QStringLiteral(", ")))
                                 .toStdString();
        }
        if (p.panel2() != panel2)
            ADD_FAILURE() << (tag + c.Label() +
                              QStringLiteral(": panel 2 went from \"%1\" to \"%2\"").arg(panel2, p.panel2()))
                                 .toStdString();
        if (Shown(c) != shown)
            ADD_FAILURE()
                << (tag + c.Label() + QStringLiteral(": shows %1, showed %2").arg(Shown(c), shown)).toStdString();
        for (std::size_t b = boxes; b < rec.Requests().size(); ++b)
            ADD_FAILURE()
                << (tag + c.Label() + QStringLiteral(": the box \"%1\"").arg(rec.Requests()[b].text)).toStdString();
    }
    std::cout << tag.toStdString() << pressed << " faces pressed\n";
    // A face the panel keeps out of reach is a failure unless listed.
    for (const QString& k : unreachable) {
        const QString why = mayRefuse(s, k.section(QLatin1Char(' '), 0, 0));
        if (why.isEmpty())
            ADD_FAILURE() << (tag + QStringLiteral("not pressed: ") + k).toStdString();
        else
            std::cout << tag.toStdString() << "not pressed: " << k.toStdString() << " (listed: " << why.toStdString()
                      << ")\n";
    }
    EXPECT_GT(pressed, 0);
}

// Esc and Enter in every line edit of the panel, the knobs' and faders'
// value boxes included (PanelDriver's CheckKeys).
TEST_P(PanelByUser, EscAndEnterStayInTheirBox) {
    const DrivenPanel& s = *GetParam();
    const QString tag = QStringLiteral("[%1 keys] ").arg(QString::fromStdString(s.name));
    Units u(s, 110);
    Opened p(s, u.main);
    ASSERT_TRUE(p.filled);
    Dialogs::Recorder rec;
    KeysOptions o;
    o.live = u.live();
    o.validText = s.validText;
    if (s.prepare)
        o.prepare = [&](QLineEdit* e) { s.prepare(p.get(), e); };
    const KeysRun run = CheckKeys(p.get(), o);
    for (const KeysFinding& f : run.findings)
        ADD_FAILURE() << (tag + f.box + QStringLiteral(", ") + f.key + QStringLiteral(": ") + f.message).toStdString();
    std::cout << tag.toStdString() << run.checked.size() << " line edits checked\n";
    // A box the panel keeps out of reach is a failure unless listed.
    for (const QString& k : run.skipped) {
        const QString why = mayRefuse(s, k.section(QLatin1Char(' '), 0, 0));
        if (why.isEmpty())
            ADD_FAILURE() << (tag + QStringLiteral("not checked: ") + k).toStdString();
        else
            std::cout << tag.toStdString() << "not checked: " << k.toStdString() << " (listed: " << why.toStdString()
                      << ")\n";
    }
    // A panel without a line edit of its own (the Lummet's are in its entry
    // dialogs) has nothing to check.
    if (p->findChildren<QLineEdit*>().isEmpty())
        std::cout << tag.toStdString() << "the panel has no line edit\n";
    else
        EXPECT_FALSE(run.checked.isEmpty());
}

INSTANTIATE_OVER_THE_PANELS(PanelByUser);

}  // namespace
