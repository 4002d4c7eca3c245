// The Ombrell TRQ100-2 panel made directly and driven offscreen against
// cnsim: its reading, its two faders, failures and demo mode.
#include "OmbrellTRQ100.h"
#include "tests/support/SilenceListener.h"
#include "tests/norrik/OutputTestSupport.h"
#include "tests/norrik/UserInput.h"
#include "ReadBack.h"

#include "TFader.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <new>

using namespace outputtest;
using userinput::clickBox;
using userinput::drag;
using userinput::dragBack;
using userinput::enter;
using userinput::press;
using userinput::type;

// Allocation failure on demand, for the panel's own set-up failure: this
// thread's allocations of SIZE are counted, and the FAILAT-th of them fails
// as an exhausted heap would.
namespace {
struct AllocWatch {
    std::size_t size = 0;
    int seen = 0;
    int failAt = 0;
};
thread_local AllocWatch t_watch;
}  // namespace

void* operator new(std::size_t n) {
    if (n == t_watch.size && ++t_watch.seen == t_watch.failAt)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Sent = std::vector<std::pair<std::string, int64_t>>;

std::unique_ptr<TOmbrellTRQ100CtlForm> openPanel(const std::string& ip, bool demo = false) {
    auto f = std::make_unique<TOmbrellTRQ100CtlForm>(args(ip, demo));
    f->show();
    waitUntil([&] { return f->Filled() || f->Terminated(); });
    return f;
}


}  // namespace

TEST(OmbrellPanel, ReadsBothOutputsAndSendsTruncatedPositions) {
    const std::string ip = "127.0.33.20";
    auto& u = unit("Ombrell TRQ100-2", ip);
    u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(35));
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    auto f = openPanel(ip);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("TRQ100-2"));
    EXPECT_EQ(f->size(), QSize(176, 294));
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("127.0.33.20"));
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 60.0);
    EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), 35.0);
    const auto gets = env().journal(ip, 0xA0);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].varbinds.size(), 2u);
    f->grab().save(screenshotPath(QStringLiteral("ombrell_trq100")));

    env().agent().clearJournal();
    type(f->fdr_Volume1, "62.5");
    EXPECT_EQ(sent(ip), (Sent{{TOmbrell_TRQ100Device::kVolume1, 62}}));
    u.failWith(2);
    type(f->fdr_Volume2, "10");
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    u.failWith(0);
    type(f->fdr_Volume2, "11");
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("127.0.33.20"));
    EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume2)->integer, 11);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();

    // A fader outside the two outputs closes only this panel.
    f->fdr_Volume2->SetTag(2);
    env().agent().clearJournal();
    type(f->fdr_Volume2, "20");
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("Error in VolumeChange.")});
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_TRUE(f->Terminated());
    EXPECT_TRUE(waitUntil([&] { return !f->isVisible(); }));
    type(f->fdr_Volume1, "20");
    EXPECT_TRUE(env().journal(ip).empty());
}

TEST(OmbrellPanel, EachFaderShowsTheWordOfItsOwnOutput) {
    // Distinct words, swapped between the cases so that a fader reading the
    // other output's word fails; a word past the fader is shown at its end,
    // kept and named.
    const std::string ip = "127.0.33.23";
    auto& u = unit("Ombrell TRQ100-2", ip);
    struct Case {
        int32_t word1, word2;
        double shown1, shown2;
        QString note;
    } cases[] = {{17, 83, 17, 83, QString()},
                 {83, 17, 83, 17, QString()},
                 {0, 100, 0, 100, QString()},
                 {41, 120, 41, 100, QStringLiteral("Output 2 outside a control's range")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word1);
        u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(c.word1));
        u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(c.word2));
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), c.shown1);
        EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), c.shown2);
        EXPECT_TRUE(f->fdr_Volume1->isEnabled());
        EXPECT_TRUE(f->fdr_Volume2->isEnabled());
        EXPECT_EQ(f->StatusPanel2->toolTip(), c.note);
        if (c.note.isEmpty()) {
            EXPECT_EQ(f->StatusPanel2->Text(), QString::fromStdString(ip));
        }
        // Each fader writes its own output only.
        env().agent().clearJournal();
        type(f->fdr_Volume2, "44");
        EXPECT_EQ(sent(ip), (Sent{{TOmbrell_TRQ100Device::kVolume2, 44}}));
        EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume1)->integer, c.word1);
    }
}

TEST(OmbrellPanel, ASetTheUnitRefusesOrNeverAnswersCountsForNothing) {
    const std::string ip = "127.0.33.24";
    auto& u = unit("Ombrell TRQ100-2", ip);
    u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(30));
    u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(70));
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    // Refused: the unit keeps 30, which the fader shows again.
    u.failWith(2);
    type(f->fdr_Volume1, "90");
    u.failWith(0);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 30.0);
    EXPECT_TRUE(f->fdr_Volume1->isEnabled());
    // Never answered: what output 2 holds is not known; its fader is
    // disabled, output 1's stays usable.
    u.dropRequestsNaming(TOmbrell_TRQ100Device::kVolume2, true);
    type(f->fdr_Volume2, "10");
    u.dropRequestsNaming(TOmbrell_TRQ100Device::kVolume2, false);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f->fdr_Volume2->isEnabled());
    EXPECT_TRUE(f->fdr_Volume1->isEnabled());
    type(f->fdr_Volume1, "31");
    EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume1)->integer, 31);
    EXPECT_EQ(f->StatusPanel2->toolTip(),
              QStringLiteral("Output 2 not read from the unit: reading again when it answers"));
    // The unit answers again: the kit reads output 2, and its fader shows
    // the unit's volume and takes the next move.
    ASSERT_TRUE(waitUntil([&] { return f->fdr_Volume2->isEnabled(); }, std::chrono::seconds(6)));
    EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), 70.0);
    EXPECT_EQ(f->ReadBack().Note(), QString());
    // Nothing left to say: the address again.
    EXPECT_EQ(f->StatusPanel2->Text(), QString::fromStdString(ip));
    type(f->fdr_Volume2, "12");
    EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume2)->integer, 12);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(OmbrellPanel, AFailedReadWarnsAndThePanelStaysOpen) {
    const std::string ip = "127.0.33.21";
    auto& u = unit("Ombrell TRQ100-2", ip);
    u.failWith(2);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    u.failWith(0);
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:2 in GetCurrentSettings")});
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->Terminated());
    // The volumes were not read: the faders stay disabled and the status says so.
    EXPECT_FALSE(f->fdr_Volume1->isEnabled());
    EXPECT_FALSE(f->fdr_Volume2->isEnabled());
    EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Not read from the unit: reading again when it answers"));
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("Not read: reading again"));
    f->grab().save(screenshotPath(QStringLiteral("ombrell_trq100_unread")));
    // The unit answers now: the refused read is asked again, and the faders
    // come back.
    EXPECT_TRUE(halvane::test::waitUntil([&] { return f->fdr_Volume1->isEnabled() && f->fdr_Volume2->isEnabled(); }))
        << f->StatusPanel2->toolTip().toStdString();
}

TEST(OmbrellPanel, DemoModeShowsFiftyAndSendsNothing) {
    unit("Ombrell TRQ100-2", "127.0.33.22");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    Dialogs::Recorder rec;
    auto f = openPanel("", true);
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 50.0);
    EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), 50.0);
    // Both faders take what the user does and show it; neither tries to
    // send (an attempt would fail without a session, panel 2 would say so
    // and the fader go back to 50).
    type(f->fdr_Volume1, "80");
    drag(f->fdr_Volume2, -10);
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 80.0);
    EXPECT_GT(f->fdr_Volume2->GetFaderPosition(), 50.0);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("0.0.0.0"));
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(OmbrellPanel, UnableToInitialiseClosesOnlyThisPanel) {
    // The panel's set-up fails (the heap is exhausted as its device object
    // is made): the panel's own catch gives one warning box, a set-up the
    // host sees as failed, no device object, and the application goes on.
    env();
    AppServices::ResetTerminateRequest();
    PluginEntry::PanelArgs a = args("", true);
    // How many allocations of the device's size a set-up makes: the last of
    // them is the device object's (or one in its making).
    const std::size_t size = sizeof(TOmbrell_TRQ100Device);
    auto count = [&] {
        Dialogs::Recorder quiet;
        t_watch = {size, 0, 0};
        auto f = std::make_unique<TOmbrellTRQ100CtlForm>(a);
        const int n = t_watch.seen;
        t_watch = {};
        EXPECT_TRUE(f->Device);
        return n;
    };
    count();   // the first set-up fills Qt's caches
    const int n = count();
    ASSERT_GE(n, 1);
    Dialogs::Recorder rec;
    PluginEntry::SetupStatus setup;
    a.setup = &setup;
    t_watch = {size, 0, n};
    TOmbrellTRQ100CtlForm f(a);
    const bool failed = t_watch.seen >= n;
    t_watch = {};
    ASSERT_TRUE(failed);
    EXPECT_EQ(f.Device, nullptr);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("TRQ100: Unable to initialise"));
    EXPECT_TRUE(setup.Failed());
    EXPECT_TRUE(f.Terminated());
    EXPECT_FALSE(AppServices::TerminateRequested());
}

TEST(OmbrellPanel, ALostWriteMakesOnlyItsFaderUnknownUntilTheUnitAnswers) {
    // The unit leaves one output's requests unanswered for a while. The move
    // the user made there is lost: only that fader is disabled and named.
    // The unit meanwhile holds another volume; within seconds of it
    // answering again the kit has read it, the fader shows it and takes the
    // next move.
    const std::string ip = "127.0.33.25";
    auto& u = unit("Ombrell TRQ100-2", ip);
    struct Case {
        const char* what;
        std::string oid;
        std::function<void(TOmbrellTRQ100CtlForm*)> act, actAgain;
        std::function<TFader*(TOmbrellTRQ100CtlForm*)> lost, other;
        QString named;
        int32_t meanwhile;
    } cases[] = {
        {"output 1 dragged", TOmbrell_TRQ100Device::kVolume1,
         [](TOmbrellTRQ100CtlForm* f) { drag(f->fdr_Volume1, 12); },
         [](TOmbrellTRQ100CtlForm* f) { drag(f->fdr_Volume1, -8); },
         [](TOmbrellTRQ100CtlForm* f) { return f->fdr_Volume1; },
         [](TOmbrellTRQ100CtlForm* f) { return f->fdr_Volume2; }, QStringLiteral("Output 1"), 23},
        {"output 2 typed", TOmbrell_TRQ100Device::kVolume2,
         [](TOmbrellTRQ100CtlForm* f) { type(f->fdr_Volume2, "91"); },
         [](TOmbrellTRQ100CtlForm* f) { type(f->fdr_Volume2, "5"); },
         [](TOmbrellTRQ100CtlForm* f) { return f->fdr_Volume2; },
         [](TOmbrellTRQ100CtlForm* f) { return f->fdr_Volume1; }, QStringLiteral("Output 2"), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        TFader* lost = c.lost(f.get());
        TFader* other = c.other(f.get());
        u.dropRequestsNaming(c.oid, true);
        c.act(f.get());
        EXPECT_FALSE(lost->isEnabled());
        EXPECT_TRUE(other->isEnabled());
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(f->ReadBack().Note(), c.named + QStringLiteral(" not read from the unit: reading again when it answers"));
        u.setValue(c.oid, cnsim::Value::makeInt(c.meanwhile));
        ASSERT_TRUE(ReadAgainOnceItAnswers(u, c.oid, {lost}, f->ReadBack()));
        EXPECT_DOUBLE_EQ(lost->GetFaderPosition(), c.meanwhile);
        env().agent().clearJournal();
        c.actAgain(f.get());
        const auto again = sent(ip);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].first, c.oid);
        EXPECT_EQ(u.value(c.oid)->integer, again[0].second);
        EXPECT_NE(again[0].second, c.meanwhile);
        EXPECT_EQ(f->StatusPanel2->Text(), QString::fromStdString(ip));
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
}

TEST(OmbrellPanel, AnEndEnteredOverAUnitValuePastItIsSent) {
    // An output's volume past its fader (a unit's own 120, or -5): shown at
    // the end, kept and named. The end typed, a drag onto it and a value
    // typed beyond it each send the end's word (the position itself) once,
    // and the note no longer names it; a press on the handle, Enter on the
    // untouched box and a drag back to its press send nothing.
    const std::string ip = "127.0.33.26";
    auto& u = unit("Ombrell TRQ100-2", ip);
    struct Row {
        const char* what;
        std::string oid;
        int32_t unitWord;
        int end;
        const char* beyond;
        int towardEnd;
        QString named;
        std::function<TFader*(TOmbrellTRQ100CtlForm*)> fader;
    };
    const Row rows[] = {
        {"output 2 above the top", TOmbrell_TRQ100Device::kVolume2, 120, 100, "130", -40, QStringLiteral("Output 2"),
         [](TOmbrellTRQ100CtlForm* f) { return f->fdr_Volume2; }},
        {"output 1 below the floor", TOmbrell_TRQ100Device::kVolume1, -5, 0, "-20", 40, QStringLiteral("Output 1"),
         [](TOmbrellTRQ100CtlForm* f) { return f->fdr_Volume1; }},
    };
    using Gesture = userinput::FaderGesture<Row>;
    const std::vector<Gesture> gestures = userinput::faderGestures<Row>();
    for (const Row& row : rows) {
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(std::string(row.what) + ", " + g.what);
            u.setValue(row.oid, cnsim::Value::makeInt(row.unitWord));
            Dialogs::Recorder rec;
            auto f = openPanel(ip);
            TFader* fader = row.fader(f.get());
            ASSERT_DOUBLE_EQ(fader->GetFaderPosition(), row.end);
            ASSERT_EQ(f->ReadBack().Note(), row.named + QStringLiteral(" outside a control's range"));
            env().agent().clearJournal();
            g.act(fader, row);
            EXPECT_DOUBLE_EQ(fader->GetFaderPosition(), row.end);
            if (g.entered) {
                EXPECT_EQ(sent(ip), (Sent{{row.oid, row.end}}));
                EXPECT_EQ(u.value(row.oid)->integer, row.end);
                EXPECT_EQ(f->ReadBack().Note(), QString());
                EXPECT_EQ(f->StatusPanel2->Text(), QString::fromStdString(ip));
            } else {
                EXPECT_TRUE(sent(ip).empty());
                EXPECT_EQ(u.value(row.oid)->integer, row.unitWord);
                EXPECT_EQ(f->ReadBack().Note(), row.named + QStringLiteral(" outside a control's range"));
            }
            EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        }
        u.setValue(row.oid, cnsim::Value::makeInt(60));
    }
}

TEST(OmbrellPanel, WhatTheUserTypesIsNeverTakenByAReadAgain) {
    // Output 2's write was lost; its read gives both volumes, and output 1
    // was changed behind the panel meanwhile (60 to 25). The user types
    // "77" into output 1's box as the unit answers again: what is typed is
    // never changed nor joined by the read, Enter sends 77 to output 1 only,
    // and output 2 comes back after.
    struct Case {
        const char* what;
        bool firstKeyBeforeTheRead;
    };
    const Case cases[] = {{"the box clicked, the read due before the first key", false},
                          {"the first key typed, the read due before the second", true}};
    const std::string ip = "127.0.33.27";
    auto& u = unit("Ombrell TRQ100-2", ip);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(60));
        u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(40));
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        // Typed into as a user types: the window active, the box given the focus.
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
        u.dropRequestsNaming(TOmbrell_TRQ100Device::kVolume2, true);
        type(f->fdr_Volume2, "45");
        u.dropRequestsNaming(TOmbrell_TRQ100Device::kVolume2, false);
        ASSERT_FALSE(f->fdr_Volume2->isEnabled());
        u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(25));
        env().agent().clearJournal();
        clickBox(f->fdr_Volume1);
        if (c.firstKeyBeforeTheRead) {
            QTest::keyClicks(f->fdr_Volume1->ValueBox(), QStringLiteral("7"));
            serveFor(std::chrono::milliseconds(2500));
            EXPECT_FALSE(f->fdr_Volume2->isEnabled());
            EXPECT_TRUE(env().journal(ip, 0xA0).empty());
            EXPECT_EQ(f->fdr_Volume1->ValueBox()->text(), QStringLiteral("7"));
            QTest::keyClicks(f->fdr_Volume1->ValueBox(), QStringLiteral("7"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return f->fdr_Volume2->isEnabled(); }, std::chrono::seconds(6)));
            QTest::keyClicks(f->fdr_Volume1->ValueBox(), QStringLiteral("77"));
        }
        enter(f->fdr_Volume1);
        EXPECT_EQ(sent(ip), (Sent{{TOmbrell_TRQ100Device::kVolume1, 77}}));
        ASSERT_TRUE(waitUntil([&] { return f->fdr_Volume2->isEnabled(); }, std::chrono::seconds(6)));
        EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 77.0);
        EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), 40.0);
        EXPECT_EQ(f->ReadBack().Note(), QString());
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
}

TEST(OmbrellPanel, EveryWordReadsAtItsPositionAndEveryPositionTypedSendsItsWord) {
    // Every volume word, and one past each end, read onto both faders (the
    // second the mirror of the first): the fader stands at the word, exactly
    // at an end for 0 and 100, named only past them. Every whole position
    // typed sends its own word.
    const std::string ip = "127.0.33.28";
    auto& u = unit("Ombrell TRQ100-2", ip);
    for (int32_t w = -1; w <= 101; ++w) {
        SCOPED_TRACE(w);
        u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(w));
        u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(100 - w));
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), std::clamp(w, 0, 100));
        EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), std::clamp(100 - w, 0, 100));
        EXPECT_EQ(f->ReadBack().Note(),
                  w < 0 || w > 100 ? QStringLiteral("Output 1-2 outside a control's range") : QString());
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
    u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(60));
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    env().agent().clearJournal();
    Sent expected;
    for (int p = 0; p <= 100; ++p) {
        type(f->fdr_Volume1, QString::number(p));
        expected.emplace_back(TOmbrell_TRQ100Device::kVolume1, p);
    }
    EXPECT_EQ(sent(ip), expected);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}
