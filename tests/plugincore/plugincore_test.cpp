// The entry core every plug-in compiles in.
#include "DcfHeader.h"
#include "PluginEntry.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/thread/thread.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// gtest calls PrintTo for values it prints in failed checks. Each list entry goes on its own
// quoted line, so two warning lists can be compared entry by entry.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}

namespace {

// Creates the one QApplication on first call and never deletes it. argc and argv are static
// because QApplication keeps using them for its whole life. Tests call this before any widget or
// dialog work.
QApplication& app() {
    static int argc = 1;
    static char name[] = "plugincore_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Collects the text of each captured dialog request in order, so comparisons check both which
// warnings appeared and their order.
QStringList texts(const Dialogs::Recorder& rec) {
    QStringList out;
    for (const auto& r : rec.Requests())
        out << r.text;
    return out;
}

// A program folder holding the named fake libraries under their real names.
class FakeFolder {
public:
    // Copies each named fake library into a fresh temporary folder under the file name the entry
    // looks for. A null name leaves that file absent, which is how the missing-file cases are
    // made. QTemporaryDir removes the folder when the object is destroyed.
    FakeFolder(const char* component, const char* cruncher) {
        if (component)
            copy(component, PluginEntry::kComponentFile);
        if (cruncher)
            copy(cruncher, PluginEntry::kCruncherFile);
    }
    QString path() const { return dir_.path(); }

private:
    void copy(const char* fake, const char* as) {
        // For example, "qc_10645" becomes fake_qc_10645.so in the fake library folder, copied as
        // kComponentFile. A failed ASSERT here returns only from copy, so the test goes on and
        // fails later.
        const QString from = QStringLiteral(HALVANE_FAKE_LIB_DIR "/fake_%1.so").arg(QLatin1String(fake));
        ASSERT_TRUE(QFile::copy(from, dir_.path() + QLatin1Char('/') + QLatin1String(as))) << qPrintable(from);
    }
    QTemporaryDir dir_;
};

// %1 takes the version text as found, e.g. arg("Unknown") when the file has no block, or arg("")
// when the block lacks the key.
const QString kComponentRefusal = QStringLiteral("Current Component file version V%1.\nRequires Component file version V1.0.6.45");
const QString kCruncherRefusal = QStringLiteral("Current Cruncher DLL version is %1.\nRequires Cruncher DLL Version V1.9");

}  // namespace

// ---- dependency check ----------------------------------------------------------

TEST(EntryDependencies, TableOfFolders) {
    app();
    struct Case {
        const char* component;   // fake name, or null for no file
        const char* cruncher;
        bool checkCruncher;
        bool componet;
        bool ok;
        QStringList warnings;
    };
    const Case cases[] = {
        {"qc_10645", "cr_19", true, false, true, {}},
        {"qc_10646", "cr_19", true, false, false, {kComponentRefusal.arg("1.0.6.46")}},
        {"qc_10646", "cr_19", true, true, false,
         {QStringLiteral("Current Component file version V1.0.6.46.\nRequires Componet file version V1.0.6.45")}},
        // No version block at all, a block without the key, and texts that
        // are not four numbers are refused with the text as found.
        {"qc_noblock", "cr_19", true, false, false, {kComponentRefusal.arg("Unknown")}},
        {"qc_nokey", "cr_19", true, false, false, {kComponentRefusal.arg("")}},
        {"qc_short", "cr_19", true, false, false, {kComponentRefusal.arg("1.0.6")}},
        {"qc_five", "cr_19", true, false, false, {kComponentRefusal.arg("1.0.6.45.0")}},
        {"qc_text", "cr_19", true, false, false, {kComponentRefusal.arg("1.0.6.x")}},
        {nullptr, "cr_19", true, false, false, {QStringLiteral("Cannot find QuenlorComponent file")}},
        {"qc_10645", "cr_19blank", true, false, true, {}},
        {"qc_10645", "cr_20", true, false, true, {}},
        {"qc_10645", "cr_185", true, false, false, {kCruncherRefusal.arg("1.85")}},
        {"qc_10645", "cr_comma", true, false, false, {kCruncherRefusal.arg("1,9")}},
        {"qc_10645", "cr_inf", true, false, false, {kCruncherRefusal.arg("inf")}},
        {"qc_10645", "cr_nosymbol", true, false, false, {kCruncherRefusal.arg("Unknown")}},
        {"qc_10645", nullptr, true, false, false, {QStringLiteral("Cannot find Cruncher.dll")}},
        // Both wrong: two warnings, the component first.
        {"qc_10646", "cr_185", true, false, false, {kComponentRefusal.arg("1.0.6.46"), kCruncherRefusal.arg("1.85")}},
        {nullptr, nullptr, true, false, false,
         {QStringLiteral("Cannot find QuenlorComponent file"), QStringLiteral("Cannot find Cruncher.dll")}},
        // Plug-ins without the coefficient library do not look for it.
        {"qc_10645", nullptr, false, false, true, {}},
        {"qc_10645", "cr_185", false, false, true, {}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the pair of fake names, '-' for an absent file. A new folder and
        // recorder per case keep warnings from leaking between cases.
        SCOPED_TRACE(std::string(c.component ? c.component : "-") + " / " + (c.cruncher ? c.cruncher : "-"));
        FakeFolder folder(c.component, c.cruncher);
        Dialogs::Recorder rec;
        PluginEntry::Dependencies deps;
        deps.cruncher = c.checkCruncher;
        deps.componetSpelling = c.componet;
        EXPECT_EQ(PluginEntry::CheckDependencies(deps, folder.path()), c.ok);
        EXPECT_EQ(texts(rec), c.warnings);
        // Every warning the check raises is of Warning kind with only an Ok button.
        for (const auto& r : rec.Requests()) {
            EXPECT_EQ(r.kind, Dialogs::Kind::Warning);
            EXPECT_EQ(r.buttons, Dialogs::Ok);
        }
    }
}

TEST(EntryDependencies, RealFilesBesideTheProgramPass) {
    app();
    Dialogs::Recorder rec;
    // Default-constructed Dependencies checked against the real libraries built beside the test.
    // Passing also requires that no warning was recorded.
    EXPECT_TRUE(PluginEntry::CheckDependencies({}, QStringLiteral(HALVANE_BIN_DIR)));
    EXPECT_TRUE(rec.Requests().empty()) << qPrintable(texts(rec).join(" | "));
}

TEST(EntryDependencies, VersionTexts) {
    // A plain decimal with surrounding whitespace parses. A comma decimal, blanks only, trailing
    // text, nan, exponent form, a sign and a second dot all give nullopt, as does "Unknown", so a
    // missing block becomes a refusal.
    struct { const char* text; std::optional<double> value; } cruncher[] = {
        {"1.9", 1.9}, {" 1.9 ", 1.9}, {"\t2\n", 2.0}, {"1.85", 1.85}, {"1,9", std::nullopt}, {"", std::nullopt},
        {"  ", std::nullopt}, {"1.9x", std::nullopt}, {"nan", std::nullopt}, {"1e3", std::nullopt},
        {"-1.9", std::nullopt}, {"1.9.1", std::nullopt}, {"Unknown", std::nullopt},
    };
    for (const auto& c : cruncher)
        EXPECT_EQ(PluginEntry::ParseCruncherVersion(c.text), c.value) << "[" << c.text << "]";

    using V = std::array<unsigned, 4>;
    // Exactly four dot-separated numbers with no blanks or empty parts. Leading zeros are allowed
    // ("01" gives 1), and a part too large for unsigned is refused.
    struct { const char* text; std::optional<V> value; } files[] = {
        {"1.0.6.45", V{1, 0, 6, 45}}, {"01.0.6.45", V{1, 0, 6, 45}}, {"1.0.6", std::nullopt},
        {"1.0.6.45.0", std::nullopt}, {"1..6.45", std::nullopt}, {"1.0.6.45 ", std::nullopt},
        {"Unknown", std::nullopt}, {"", std::nullopt}, {"1.0.6.99999999999", std::nullopt},
    };
    for (const auto& c : files)
        EXPECT_EQ(PluginEntry::ParseFileVersion(c.text), c.value) << "[" << c.text << "]";
}

// ---- firmware check --------------------------------------------------------------

TEST(EntryFirmwareCheck, AcceptsByTheFirstCharacters) {
    // accepted is 1 when the firmware text begins with any prefix, else 0. On refusal, required
    // receives the prefixes joined by " or "; on acceptance it stays empty.
    struct Case { std::initializer_list<const char*> prefixes; const char* firmware; int accepted; const char* required; };
    // Matching is by prefix only: "2.31" passes through "2.3" and "1.10" through "1.1". "2" is
    // shorter than every prefix and fails, as do an empty text and null.
    const Case cases[] = {
        {{"2.2", "2.3"}, "2.2", 1, ""},
        {{"2.2", "2.3"}, "2.3", 1, ""},
        {{"2.2", "2.3"}, "2.31", 1, ""},
        {{"2.2", "2.3"}, "2.1", 0, "2.2 or 2.3"},
        {{"2.2", "2.3"}, "3.0", 0, "2.2 or 2.3"},
        {{"2.2", "2.3"}, "2", 0, "2.2 or 2.3"},
        {{"2.2", "2.3"}, "", 0, "2.2 or 2.3"},
        {{"2.2", "2.3"}, nullptr, 0, "2.2 or 2.3"},
        {{"1.1"}, "1.1", 1, ""},
        {{"1.1"}, "1.10", 1, ""},
        {{"1.1"}, "2.11", 0, "1.1"},
    };
    for (const Case& c : cases) {
        // Zero-filled so that an accepted call, which writes nothing, reads back as "".
        char required[64] = {};
        EXPECT_EQ(PluginEntry::CheckVersionPrefixes(c.firmware, required, sizeof required, c.prefixes), c.accepted)
            << (c.firmware ? c.firmware : "(null)");
        EXPECT_STREQ(required, c.required);
    }
}

TEST(EntryFirmwareCheck, NeverReadsOrWritesPastTheEnds) {
    // Exactly sized heap blocks: the address sanitizer sees any overrun.
    auto shortText = std::make_unique<char[]>(2);
    // Two bytes, "2" and its terminator: comparing all of "2.2" here would read past the block, so
    // matching must stop at the firmware's end.
    std::strcpy(shortText.get(), "2");
    auto tiny = std::make_unique<char[]>(5);
    // Five bytes with no terminator. "2.2 or 2.3" needs 11, so the expected "2.2 " shows the text
    // is cut to size minus one characters (4) plus a zero byte.
    std::memset(tiny.get(), 'x', 5);
    EXPECT_EQ(PluginEntry::CheckVersionPrefixes(shortText.get(), tiny.get(), 5, {"2.2", "2.3"}), 0);
    EXPECT_STREQ(tiny.get(), "2.2 ");

    char untouched[4] = {'a', 'b', 'c', '\0'};
    // A size of 0 leaves the buffer as it was, and a null buffer with a nonzero size is tolerated.
    EXPECT_EQ(PluginEntry::CheckVersionPrefixes("1.0", untouched, 0, {"2.2"}), 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(PluginEntry::CheckVersionPrefixes("1.0", nullptr, 64, {"2.2"}), 0);
}

// ---- settings-file header --------------------------------------------------------

namespace {
// What a reader of the header finds: exactly these two texts.
bool Names(std::span<const uint8_t> bytes, std::string_view product, std::string_view version) {
    const auto t = DcfHeader::Read(bytes);
    // Read must succeed and both texts must match exactly, so a shorter or longer product text
    // does not count.
    return t && t->product == product && t->version == version;
}
}  // namespace

TEST(SettingsHeader, WritesAndReadsTheFortyFiveBytes) {
    const auto h = DcfHeader::Make("Kimbrel 4 I/O", "1.0");
    ASSERT_TRUE(h);
    // Layout: the product text at byte 0, zero-padded to 40, then the version in bytes 40 to 44,
    // zero-padded.
    std::vector<uint8_t> expected(45, 0);
    std::memcpy(expected.data(), "Kimbrel 4 I/O", 13);
    std::memcpy(expected.data() + 40, "1.0", 3);
    EXPECT_EQ(std::vector<uint8_t>(h->begin(), h->end()), expected);
    EXPECT_TRUE(Names(*h, "Kimbrel 4 I/O", "1.0"));
    EXPECT_FALSE(Names(*h, "Kimbrel 4 I/O", "1.1"));
    EXPECT_FALSE(Names(*h, "Kimbrel 4 I/O PoE", "1.0"));
    EXPECT_FALSE(Names(*h, "Kimbrel 4 I", "1.0"));

    // Longest texts that fit, and ones that do not.
    EXPECT_TRUE(DcfHeader::Make(std::string(39, 'P'), "1234"));
    // A 40-character product leaves no room for its terminator within the 40 bytes, so Make
    // refuses it. Likewise a 5-character version, and a product with an embedded zero byte.
    EXPECT_FALSE(DcfHeader::Make(std::string(40, 'P'), "1.0"));
    EXPECT_FALSE(DcfHeader::Make("P", "12345"));
    EXPECT_FALSE(DcfHeader::Make(std::string("P\0Q", 3), "1.0"));
    const auto longest = DcfHeader::Make(std::string(39, 'P'), "1234");
    EXPECT_TRUE(Names(*longest, std::string(39, 'P'), "1234"));
}

TEST(SettingsHeader, RefusesShortAndUnterminatedHeaders) {
    auto h = *DcfHeader::Make("Pravik K8", "2.0");
    // Fewer than 45 bytes read.
    EXPECT_FALSE(Names(std::span<const uint8_t>(h.data(), 44), "Pravik K8", "2.0"));
    // A 40-byte product text with no zero byte does not match, even though
    // a reader running on would find the product's first 40 characters.
    std::array<uint8_t, 45> full{};
    std::memset(full.data(), 'A', 40);
    // Forty 'A's leave no zero byte in the product area, so Read refuses the whole header.
    EXPECT_FALSE(DcfHeader::Read(full));
    EXPECT_FALSE(Names(full, std::string(40, 'A'), ""));
    // Byte 44 is the version's end.
    std::memcpy(h.data() + 40, "2.0xy", 5);
    EXPECT_FALSE(DcfHeader::Read(h));
    // Trailing settings after the header do not matter.
    std::vector<uint8_t> file(h.begin(), h.end());
    file = std::vector<uint8_t>(45, 0);
    std::memcpy(file.data(), "Pravik K8", 9);
    std::memcpy(file.data() + 40, "2.0", 3);
    // Read uses only the first 45 bytes, so a byte after them leaves the result unchanged.
    file.push_back(0x55);
    EXPECT_TRUE(Names(file, "Pravik K8", "2.0"));
}

// ---- the panel's life in the entry ------------------------------------------------

namespace {

// Flags set by the Panel and its callbacks during one entry run, read after OpenForm returns. The
// panel is destroyed inside the entry, so the results live in the caller's storage.
struct Events {
    bool constructedWhilePublished = false;
    bool shown = false;
    bool shownPublished = false;
    bool destroyed = false;
    bool leftoverDeleted = false;
    bool queuedArrived = false;
    bool busyHandOverArrived = false;
    // Counts ToolTip events seen by the label's own filter. The test expects 1 with hints on and 0
    // with hints off.
    int tooltipsReachingLabel = 0;
};

// Test dialog built by the factory passed to OpenForm. It may report a fatal set-up failure from
// another thread and starts a worker that posts to the application thread. On show it sends a
// tooltip, performs a busy hand-over, leaves a deferred delete pending and closes itself through
// CloseForm.
class Panel : public QDialog {
public:
    Panel(const PluginEntry::PanelArgs& args, Events& ev, Panel*& slot, bool fatal)
        : QDialog(args.owner), ev_(ev), slot_(slot) {
        // A non-null slot here would mean the entry published the panel before construction
        // finished.
        ev_.constructedWhilePublished = slot != nullptr;
        label = new QLabel(QStringLiteral("x"), this);
        label->setToolTip(QStringLiteral("a hint"));
        // The filter only counts and returns false, so the tooltip still reaches the label.
        label->installEventFilter(&counter_);
        counter_.ev = &ev_;
        (new QVBoxLayout(this))->addWidget(label);
        auto report = args.setup->Reporter();
        // Reports from another thread and joins at once, so any failure is recorded before the
        // constructor returns. APanelWhoseSetUpFailedIsNeverShown relies on this.
        std::thread([report, fatal] {
            if (fatal)
                report(QStringLiteral("device lost"));
        }).join();
        Events* e = &ev_;
        // queuedArrived being true after the entry returns shows the entry delivered calls posted
        // from worker threads.
        worker_ = std::thread([e] { TThread::PostToApp([e] { e->queuedArrived = true; }); });
    }
    ~Panel() override {
        // The worker must be joined before the std::thread member is destroyed, otherwise
        // std::terminate is called.
        worker_.join();
        ev_.destroyed = true;
    }
    QLabel* label = nullptr;

protected:
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        ev_.shown = true;
        // True only if the entry stored the panel in the slot before showing it.
        ev_.shownPublished = slot_ == this;
        // Deferred with a zero timer, so the checks below run inside the modal loop after the
        // dialog is shown.
        QTimer::singleShot(0, this, [this] {
            QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), label->mapToGlobal(QPoint(1, 1)));
            // Sent straight to the label. Whether the label's filter sees it depends on the hints
            // argument, so filtering installed by the entry sees the event first.
            QCoreApplication::sendEvent(label, &tip);
            Events* ev = &ev_;
            // A hand-over that arrives while this thread is busy, taken with
            // no wake-up read in between: only the hand-over orders the event
            // for the thread checker, so the entry's hint gate (hints off) or
            // the window's hint filter reading it first is reported there.
            std::atomic<bool> posted{false};
            std::thread busy([ev, &posted] {
                TThread::PostToApp([ev] { ev->busyHandOverArrived = true; });
                posted.store(true, std::memory_order_relaxed);
            });
            while (!posted.load(std::memory_order_relaxed))
                std::this_thread::yield();
            // The posted call has already been queued when the flag is seen, so this delivers it
            // at once on this thread.
            QCoreApplication::sendPostedEvents();
            busy.join();
            // A deletion still pending when the panel closes; the test expects it carried out
            // before OpenForm returns.
            auto* leftover = new QObject;
            QObject::connect(leftover, &QObject::destroyed, [ev] { ev->leftoverDeleted = true; });
            leftover->deleteLater();
            // Ends the modal run; the test then expects the slot cleared.
            PluginEntry::CloseForm(slot_);
        });
    }

private:
    struct Counter : QObject {
        Events* ev = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ToolTip)
                ++ev->tooltipsReachingLabel;
            return false;
        }
    } counter_;
    // Both refer to caller-owned storage in runEntry, which outlives the panel.
    Events& ev_;
    Panel*& slot_;
    std::thread worker_;
};

// Everything one OpenForm call leaves behind. slotNullAfter is taken right after the entry
// returns.
struct EntryRun {
    Events ev;
    Panel* slot = nullptr;
    bool factoryCalled = false;
    bool slotNullAfter = false;
    QStringList boxes;
};

// Runs one entry with a fresh recorder and the given folder. hints becomes 1 or 0 for OpenForm.
// The factory records its call, and can throw or request termination before the panel is built.
EntryRun runEntry(const QString& folder, bool fatal, bool hints, bool throwing = false, bool terminate = false) {
    EntryRun run;
    Dialogs::Recorder rec;
    PluginEntry::Dependencies deps;
    deps.folder = folder;
    PluginEntry::OpenForm<Panel>(run.slot, deps, nullptr, "127.0.23.9", "", 0, hints ? 1 : 0,
                                 [&](const PluginEntry::PanelArgs& a) -> Panel* {
                                     run.factoryCalled = true;
                                     if (throwing)
                                         throw std::runtime_error("Panel set-up threw");
                                     if (terminate)
                                         AppServices::RequestTerminate(0);
                                     return new Panel(a, run.ev, run.slot, fatal);
                                 });
    run.slotNullAfter = run.slot == nullptr;
    run.boxes = texts(rec);
    return run;
}

}  // namespace

TEST(EntryOpenForm, ShowsThePanelModallyAndLeavesNothingPending) {
    app();
    // Turned on for both runs, so hints off comes from the entry's own argument alone.
    AppServices::SetShowHints(true);   // the window's hint filter, as in the program
    FakeFolder folder("qc_10645", "cr_19");
    for (bool hints : {true, false}) {
        SCOPED_TRACE(hints ? "hints on" : "hints off");
        EntryRun run = runEntry(folder.path(), false, hints);
        EXPECT_TRUE(run.factoryCalled);
        EXPECT_FALSE(run.ev.constructedWhilePublished);
        EXPECT_TRUE(run.ev.shown);
        EXPECT_TRUE(run.ev.shownPublished);
        EXPECT_TRUE(run.ev.destroyed);
        EXPECT_TRUE(run.slotNullAfter);
        EXPECT_TRUE(run.ev.leftoverDeleted);   // the deferred delete, before the entry returned
        EXPECT_TRUE(run.ev.queuedArrived);     // the worker's queued call too
        EXPECT_TRUE(run.ev.busyHandOverArrived);
        EXPECT_EQ(run.ev.tooltipsReachingLabel, hints ? 1 : 0);
        EXPECT_TRUE(run.boxes.isEmpty()) << qPrintable(run.boxes.join(" | "));
    }
    // No filter of the entry stays behind.
    QLabel outside(QStringLiteral("y"));
    int reached = 0;
    struct Count : QObject {
        int* n;
        explicit Count(int* n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override { if (e->type() == QEvent::ToolTip) ++*n; return false; }
    } count(&reached);
    outside.installEventFilter(&count);
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(&outside, &tip);
    EXPECT_EQ(reached, 1);
}

TEST(EntryOpenForm, APanelWhoseSetUpFailedIsNeverShown) {
    app();
    FakeFolder folder("qc_10645", "cr_19");
    // fatal is true: the constructor's report means the panel is destroyed without being shown and
    // the slot is left null.
    EntryRun run = runEntry(folder.path(), true, true);
    EXPECT_TRUE(run.factoryCalled);
    EXPECT_FALSE(run.ev.shown);
    EXPECT_TRUE(run.ev.destroyed);
    EXPECT_TRUE(run.slotNullAfter);
}

TEST(EntryOpenForm, AnExceptionStopsAtTheEntry) {
    app();
    FakeFolder folder("qc_10645", "cr_19");
    // The factory throws; the entry catches the exception and shows its message as the single box.
    EntryRun run = runEntry(folder.path(), false, true, true);
    EXPECT_TRUE(run.factoryCalled);
    EXPECT_TRUE(run.slotNullAfter);
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("Panel set-up threw")});
}

TEST(EntryOpenForm, MissingDependenciesMakeNoPanel) {
    app();
    FakeFolder folder("qc_10646", "cr_19");
    // A failed dependency check stops before the factory, and only the component warning appears.
    EntryRun run = runEntry(folder.path(), false, true);
    EXPECT_FALSE(run.factoryCalled);
    EXPECT_EQ(run.boxes, QStringList{kComponentRefusal.arg("1.0.6.46")});
}

TEST(EntrySetupStatus, KeepsTheFirstFailure) {
    PluginEntry::SetupStatus s;
    EXPECT_FALSE(s.Failed());
    // The Reporter callable is used from another thread; a later ReportFatal does not replace the
    // first text.
    std::thread a([&] { s.Reporter()(QStringLiteral("first")); });
    a.join();
    s.ReportFatal(QStringLiteral("second"));
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.Text(), QStringLiteral("first"));
}

// Last: once the application is asked to end, Qt lets no further modal loop
// run in this process.
TEST(EntryOpenForm, ARequestedEndOfTheApplicationShowsNothing) {
    app();
    FakeFolder folder("qc_10645", "cr_19");
    // Termination is requested inside the factory: the panel is still built and destroyed but
    // never shown. The flag is reset afterwards.
    EntryRun run = runEntry(folder.path(), false, true, false, true);
    EXPECT_TRUE(AppServices::TerminateRequested());
    AppServices::ResetTerminateRequest();
    EXPECT_FALSE(run.ev.shown);
    EXPECT_TRUE(run.ev.destroyed);
}
