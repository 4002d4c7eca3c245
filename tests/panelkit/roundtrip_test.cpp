// Every value control of all fourteen panels, driven as a user drives it
// (tests/support/PanelDriver.h: QTest mouse and key events on the real
// widgets), against cnsim:
// - the round trip, in batches (every control at its minimum, at its
//   maximum, at a typed value inside, or minimum and maximum alternating),
//   ends dragged for half the knobs and faders and typed for the other
//   half: set on a fresh unit; the panel reopened shows the same with no
//   note; Save succeeds; the file loaded into a fresh unit gives it the first
//   unit's words for every object the Load writes, and every object the
//   user's moves wrote is written by the Load (what a file cannot hold is
//   listed per panel); that unit's panel saves the same file byte for byte;
// - a press and release on a knob's or fader's face, no drag, sends nothing;
// - Esc and Enter in every line edit stay in it: Esc abandons the typed text,
//   Enter commits only the box's own control, neither opens a window or
//   closes the panel.
// One case per panel and check, so that ctest runs them side by side.
#include "KimbrelCtl.h"
#include "LummetCtl.h"
#include "NorrikCtl.h"
#include "OmbrellTRQ100.h"
#include "PravikCtl.h"
#include "SolluxCtl.h"
#include "TControlKnob.h"
#include "TessaroCtl.h"
#include "TessaroRev2Ctl.h"
#include "Tessarorev2device.h"
#include "ZunderCtl.h"

#include "tests/support/EventWait.h"
#include "tests/support/PanelDriver.h"
#include "tests/support/SimTestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

using namespace paneldriver;
using namespace std::chrono_literals;
using halvane::test::waitUntil;

namespace {

halvane::test::SimAgentEnv& env() {
    return halvane::test::sharedSimEnv();
}

const QString kFolder = QStringLiteral(HALVANE_BIN_DIR);

using Make = std::function<std::unique_ptr<TPanelBase>(const PluginEntry::PanelArgs&)>;

// One panel as these tests drive it.
struct DrivenPanel {
    std::string name;   // the case's name
    int block;          // its units live at 127.0.<block>.x
    const char* model;  // the cnsim unit
    const char* host;   // a second unit at the next address (the Sollux host processor)
    Make make;
    // Controls the round trip leaves out (object names, wildcards), and why.
    QStringList skip = {};
    QString skipWhy = {};
    // Objects a user's move writes that no settings file holds ("host "
    // before an object of the second unit), and the controls that write them.
    std::set<std::string> notInFile = {};
    QStringList notInFileControls = {};
    // A valid value for each plain line edit, and what a user does before
    // typing into it.
    std::function<QString(QLineEdit*)> validText = {};
    std::function<void(TPanelBase*, QLineEdit*)> prepare = {};
};

TIoPanelForm::Options ioOptions() {
    TIoPanelForm::Options o;
    o.folder = kFolder;
    return o;
}

const DrivenPanel& tessaro() {
    static const DrivenPanel s{.name = "Tessaro42",
                        .block = 80,
                        .model = "Tessaro 4/2",
                        .host = nullptr,
                        .make = [](const PluginEntry::PanelArgs& a) {
                            return std::make_unique<Tfrm_TessaroCtl>(a, TTessaroPanel::Options{kFolder});
                        }};
    return s;
}
// The Rev 2's operation mode is the unit's own, no part of its file.
const DrivenPanel& tessaroRev2() {
    static const DrivenPanel s{.name = "TessaroRev2",
                        .block = 81,
                        .model = "Tessaro 4/2 Rev 2",
                        .host = nullptr,
                        .make =
                            [](const PluginEntry::PanelArgs& a) {
                                return std::make_unique<Tfrm_TessaroRev2Ctl>(a, TTessaroPanel::Options{kFolder});
                            },
                        .notInFile = {std::string(TTessaroRev2Device::kOperationMode).substr(1)},
                        .notInFileControls = {QStringLiteral("rg_OperationMode")}};
    return s;
}
const DrivenPanel& sollux() {
    static const DrivenPanel s{
        .name = "Sollux",
        .block = 82,
        .model = "Sollux 18/6",
        .host = "Sollux 18/6 Host",
        .make =
            [](const PluginEntry::PanelArgs& a) {
                return std::make_unique<TSolluxCtlForm>(a, TSolluxCtlForm::Options{kFolder});
            },
        .skip = {"cb_WT1Selection", "rb_*", "ud_WTVolume", "cb_WP4Selection", "cb_Room?", "cbtn_[ABCD][1234]"},
        .skipWhy = "the host processor's wall-control and room setup (Remote Setup page): no settings-file value",
        .validText =
            [](QLineEdit* e) {
                return e->objectName().startsWith(QLatin1String("edit_Name")) ? QStringLiteral("Hall") : QString();
            }};
    return s;
}
// Kimbrel's crosspoint value box edits the crosspoint chosen last.
void chooseCrosspoint(TPanelBase* p, QLineEdit* e) {
    if (e->objectName() != QLatin1String("edMixerValue"))
        return;
    auto* k = static_cast<TKimbrelCtlFormBase*>(p);
    PressReleaseFace(k->ckMatrix[0][0]);
}
const DrivenPanel& kimbrel() {
    static const DrivenPanel s{.name = "Kimbrel",
                        .block = 83,
                        .model = "Kimbrel 4 I/O",
                        .host = nullptr,
                        .make =
                            [](const PluginEntry::PanelArgs& a) {
                                return std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{kFolder});
                            },
                        .prepare = chooseCrosspoint};
    return s;
}
const DrivenPanel& kimbrelPoE() {
    static const DrivenPanel s{.name = "KimbrelPoE",
                        .block = 84,
                        .model = "Kimbrel 4 I/O PoE",
                        .host = nullptr,
                        .make =
                            [](const PluginEntry::PanelArgs& a) {
                                return std::make_unique<TKimbrelPoECtlForm>(a, TKimbrelCtlFormBase::Options{kFolder});
                            },
                        .prepare = chooseCrosspoint};
    return s;
}
template <class Form>
Make ioPanel() {
    return [](const PluginEntry::PanelArgs& a) { return std::make_unique<Form>(a, ioOptions()); };
}
const DrivenPanel& pravikK8() {
    static const DrivenPanel s{
        .name = "PravikK8", .block = 85, .model = "Pravik K8", .host = nullptr, .make = ioPanel<TPravikK8CtlForm>()};
    return s;
}
const DrivenPanel& pravikV2() {
    static const DrivenPanel s{
        .name = "PravikV2", .block = 86, .model = "Pravik V2", .host = nullptr, .make = ioPanel<TPravikV2CtlForm>()};
    return s;
}
// Single Channel Mode is the unit's own: no J3 file holds it, and a Load
// keeps the loading unit's, with the mixer to match.
const DrivenPanel& pravikJ3() {
    static const DrivenPanel s{.name = "PravikJ3",
                        .block = 87,
                        .model = "Pravik J3",
                        .host = nullptr,
                        .make = ioPanel<TPravikJ3CtlForm>(),
                        .skip = {QStringLiteral("cbSingleChMode")},
                        .skipWhy = QStringLiteral("Single Channel Mode is no part of a J3 file")};
    return s;
}
const DrivenPanel& zunderK8() {
    static const DrivenPanel s{
        .name = "ZunderK8", .block = 88, .model = "Zunder K8", .host = nullptr, .make = ioPanel<TZunderK8CtlForm>()};
    return s;
}
const DrivenPanel& zunderV2() {
    static const DrivenPanel s{
        .name = "ZunderV2", .block = 89, .model = "Zunder V2", .host = nullptr, .make = ioPanel<TZunderV2CtlForm>()};
    return s;
}
const DrivenPanel& norrikQ4() {
    static const DrivenPanel s{.name = "NorrikQ4",
                        .block = 90,
                        .model = "Norrik Q4",
                        .host = nullptr,
                        .make = [](const PluginEntry::PanelArgs& a) { return std::make_unique<TNorrikQ4CtlForm>(a); }};
    return s;
}
const DrivenPanel& norrikQ8() {
    static const DrivenPanel s{.name = "NorrikQ8",
                        .block = 91,
                        .model = "Norrik Q8",
                        .host = nullptr,
                        .make = [](const PluginEntry::PanelArgs& a) { return std::make_unique<TNorrikQ8CtlForm>(a); }};
    return s;
}
const DrivenPanel& lummet() {
    static const DrivenPanel s{
        .name = "Lummet", .block = 92, .model = "Lummet", .host = nullptr, .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<TLummetCtlForm>(a, TLummetCtlForm::Options{});
        }};
    return s;
}
const DrivenPanel& ombrell() {
    static const DrivenPanel s{
        .name = "Ombrell_TRQ100",
        .block = 93,
        .model = "Ombrell TRQ100-2",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) { return std::make_unique<TOmbrellTRQ100CtlForm>(a); }};
    return s;
}

// ---- units and panels ------------------------------------------------------

std::string nextAddress(const std::string& a) {
    const auto dot = a.rfind('.');
    return a.substr(0, dot + 1) + std::to_string(std::stoi(a.substr(dot + 1)) + 1);
}

// A fresh unit of the panel's model at 127.0.<block>.<n> (its host at n + 1).
struct Units {
    std::string main, host;
    cnsim::Unit* unit = nullptr;
    cnsim::Unit* hostUnit = nullptr;
    Units(const DrivenPanel& s, int n) {
        main = "127.0." + std::to_string(s.block) + "." + std::to_string(n);
        EXPECT_EQ(env().agent().unit(main), nullptr) << "the unit at " << main << " is not fresh";
        if (s.host) {
            host = nextAddress(main);
            hostUnit = &env().unitOf(s.host, host);
        }
        unit = &env().unitOf(s.model, main);
    }
    std::vector<std::string> addresses() const {
        return host.empty() ? std::vector<std::string>{main} : std::vector<std::string>{main, host};
    }
    Live live() const { return {&env().agent(), addresses()}; }
    // The unit an object name ("host " before the second unit's) is on, and the bare identifier.
    std::pair<cnsim::Unit*, std::string> at(const std::string& key) const {
        if (key.rfind("host ", 0) == 0)
            return {hostUnit, key.substr(5)};
        return {unit, key};
    }
};

// The SETs to the units in the journal, by object ("host " before the
// second unit's), with the last value; TAKEN: only those the unit took.
std::map<std::string, cnsim::Value> setsTo(const Units& u, bool taken) {
    std::map<std::string, cnsim::Value> out;
    for (const cnsim::JournalEntry& e : env().agent().journal()) {
        if (e.pduType != 0xA3 || (taken && (!e.answered || e.errorStatus != 0)))
            continue;
        std::string role;
        if (e.unitAddress == u.host && !u.host.empty())
            role = "host ";
        else if (e.unitAddress != u.main)
            continue;
        for (const auto& vb : e.varbinds)
            out[role + vb.first] = vb.second;
    }
    return out;
}

// A panel shown on ADDRESS, its initial read done, active.
struct Opened {
    std::unique_ptr<TPanelBase> p;
    bool filled = false;
    Opened(const DrivenPanel& s, const std::string& address) {
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(address);
        p = s.make(a);
        p->show();
        filled = waitUntil([this] { return p->Filled(); }, 10s);
        Activate(p.get());
    }
    ~Opened() {
        p->close();
        p.reset();
        QCoreApplication::processEvents();
    }
    TPanelBase* operator->() const { return p.get(); }
    TPanelBase* get() const { return p.get(); }
    // Panel 2 with its whole note (the hint, when the text is a shorter form).
    QString panel2() const {
        const QString hint = p->StatusPanel2->toolTip();
        return hint.isEmpty() ? p->StatusPanel2->Text() : hint;
    }
};

// ---- what a panel shows ----------------------------------------------------

struct Seen {
    Kind kind;
    double value;
    QString text;   // what a user reads: a knob's or fader's box, a button's state, a list's item
    QString shown;  // the same with the value in full, for messages
};
using Snapshot = std::map<QString, Seen>;

Snapshot snapshot(TPanelBase* p, const QStringList& skip) {
    Snapshot s;
    for (const Control& c : UserControls(p, skip))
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
        if (!same || w.text != v.text)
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
    int controls = 0, twoValued = 0, done = 0, already = 0;
    QStringList skipped;
    {
        Opened p(s, u1.main);
        ASSERT_TRUE(p.filled) << tag.toStdString() << "the panel did not fill";
        baseline = p.panel2();
        int ordinal = 0;
        Dialogs::Recorder rec;
        for (const Control& c : UserControls(p.get(), s.skip)) {
            ++controls;
            if (c.TwoValued())
                ++twoValued;
            const Target t = targetFor(batch, c);
            const Path path =
                c.kind == Kind::LabeledKnob || c.kind == Kind::Fader ? pathFor(batch, ordinal++) : Path::Auto;
            const std::size_t boxes = rec.Requests().size();
            env().agent().clearJournal();
            const Outcome o = Set(c, t, path);
            for (const auto& [key, v] : setsTo(u1, true)) {
                moved[key] = v;
                writer[key] = c.Label();
            }
            const QString what = c.Label() + QStringLiteral(" to its ") + QLatin1String(TargetName(t));
            switch (o.status) {
                case Outcome::Set:
                    ++done;
                    break;
                case Outcome::Already:
                    ++already;
                    break;
                case Outcome::Skipped:
                    skipped << c.Label() + QStringLiteral(": ") + o.why;
                    break;
                case Outcome::NotTaken:
                    skipped << c.Label() + QStringLiteral(": the panel ignores the click (") + o.why +
                                   QStringLiteral(")");
                    break;
                case Outcome::Failed:
                    fail(what + QStringLiteral(": ") + o.why);
                    break;
            }
            if (!o.windows.isEmpty())
                fail(what + QStringLiteral(": a window opened: ") + o.windows.join(QStringLiteral("; ")));
            for (std::size_t b = boxes; b < rec.Requests().size(); ++b)
                fail(what + QStringLiteral(": the box \"%1\"").arg(rec.Requests()[b].text));
            if (p.panel2().contains(QStringLiteral("failed")))
                fail(what + QStringLiteral(": panel 2 says \"%1\"").arg(p.panel2()));
        }
        set = snapshot(p.get(), s.skip);
        lap("set");
    }
    const int cases = (controls - twoValued) * 3 + twoValued * 2;
    std::cout << tag.toStdString() << "table: " << controls << " controls (" << controls - twoValued << " x 3 values + "
              << twoValued << " x 2) = " << cases << " cases; this batch set " << done << ", " << already
              << " already there, " << skipped.size() << " skipped; the moves wrote " << moved.size() << " objects\n";
    if (!s.skip.isEmpty())
        std::cout << tag.toStdString() << "left out: " << s.skip.join(QStringLiteral(", ")).toStdString() << ": "
                  << s.skipWhy.toStdString() << "\n";
    for (const QString& k : skipped)
        std::cout << tag.toStdString() << "skipped " << k.toStdString() << "\n";

    // 2. Reopened on U1: what it showed, no note; Save through "File".
    bool saved = false;
    {
        Opened p(s, u1.main);
        ASSERT_TRUE(p.filled) << tag.toStdString() << "the reopened panel did not fill";
        if (p.panel2() != baseline)
            fail(QStringLiteral("reopened: panel 2 says \"%1\"").arg(p.panel2()));
        for (const QString& d : differences(set, snapshot(p.get(), s.skip)))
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
        for (const QString& d : differences(held, snapshot(p.get(), s.skip + s.notInFileControls)))
            fail(QStringLiteral("loaded: ") + d);
    }
    const std::map<std::string, cnsim::Value> loaded = setsTo(u2, true);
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

// The panel of a case; printed as its name, which ctest takes for the case's.
struct Panel {
    const DrivenPanel* driven;
    const DrivenPanel& operator*() const { return *driven; }
};
void PrintTo(const Panel& p, std::ostream* os) {
    *os << p.driven->name;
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
    for (const Control& c : UserControls(p.get())) {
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
        const std::map<std::string, cnsim::Value> sent = setsTo(u, false);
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
    for (const QString& k : unreachable)
        std::cout << tag.toStdString() << "not pressed: " << k.toStdString() << "\n";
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
    for (const QString& k : run.skipped)
        std::cout << tag.toStdString() << "not checked: " << k.toStdString() << "\n";
    // A panel without a line edit of its own (the Lummet's are in its entry
    // dialogs) has nothing to check.
    if (p->findChildren<QLineEdit*>().isEmpty())
        std::cout << tag.toStdString() << "the panel has no line edit\n";
    else
        EXPECT_FALSE(run.checked.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(TessaroFamily, PanelByUser, testing::Values(Panel{&tessaro()}, Panel{&tessaroRev2()}));
INSTANTIATE_TEST_SUITE_P(Sollux, PanelByUser, testing::Values(Panel{&sollux()}));
INSTANTIATE_TEST_SUITE_P(Kimbrel, PanelByUser, testing::Values(Panel{&kimbrel()}, Panel{&kimbrelPoE()}));
INSTANTIATE_TEST_SUITE_P(Pravik, PanelByUser,
                         testing::Values(Panel{&pravikK8()}, Panel{&pravikV2()}, Panel{&pravikJ3()}));
INSTANTIATE_TEST_SUITE_P(Zunder, PanelByUser, testing::Values(Panel{&zunderK8()}, Panel{&zunderV2()}));
INSTANTIATE_TEST_SUITE_P(Norrik, PanelByUser, testing::Values(Panel{&norrikQ4()}, Panel{&norrikQ8()}));
INSTANTIATE_TEST_SUITE_P(Lummet, PanelByUser, testing::Values(Panel{&lummet()}));
INSTANTIATE_TEST_SUITE_P(Ombrell, PanelByUser, testing::Values(Panel{&ombrell()}));

}  // namespace
