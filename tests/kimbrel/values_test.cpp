// What both Kimbrel panels keep of the unit, driven as a user would against
// cnsim: a write the unit never answered makes unknown only what it carried
// and is read again once the unit answers; a load part the unit refused
// shows the unit's values again; a click that moves nothing sends nothing;
// Enter and Esc stay in the crosspoint value box; values past a control's
// end survive Save and Load; a linked partner keeps what the unit holds; a
// solo whose rows the unit takes in part.
#include "KimbrelCtl.h"
#include "KimbrelDevice.h"
#include "KimbrelFile.h"
#include "KimbrelFormDriving.h"
#include "KimbrelFormSupport.h"
#include "KimbrelTestSupport.h"
#include "ReadBack.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace kimbreltest;
using namespace kimbreltest::form;
using halvane::test::serveFor;
using tessarotest::waitUntil;
using namespace std::chrono_literals;

namespace {

using Form = TKimbrelCtlFormBase;

QString note(Form* f) { return f->ReadBack().Note(); }
const QString kAgain = QStringLiteral(" not read from the unit: reading again when it answers");

void setWord(cnsim::Unit& u, const std::string& oid, int32_t v) { u.setValue(oid, cnsim::Value::makeInt(v)); }
int32_t wordOf(cnsim::Unit& u, const std::string& oid) { return u.value(oid)->integer; }

// The crosspoint send and level objects of input I, output O (from 0).
std::string sendOid(bool poe, int i, int o) {
    return oidOf(poe, "Crosspoint Mixer", "input_" + std::to_string(i + 1) + "_output_" + std::to_string(o + 1) + "_send");
}

// The send words of the 4 I/O unit's matrix, as the unit holds them and as
// the panel's controls make them.
std::vector<int32_t> unitSends(cnsim::Unit& u) {
    std::vector<int32_t> out;
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o)
            out.push_back(wordOf(u, sendOid(false, i, o)));
    return out;
}
std::vector<int32_t> shownSends(TKimbrelCtlFormBase* f) {
    std::vector<int32_t> out;
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o)
            out.push_back(f->CalculateMatrixValue(i, o));
    return out;
}
std::string levelOid(bool poe, int i, int o) {
    return oidOf(poe, "Matrix Levels", "user_int_" + std::to_string(o * kMatrixInputs + i + 1));
}

// A Save of F into PATH, without the freeze question: the bytes written.
QByteArray saveOf(Form* f, const QString& path) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    EXPECT_EQ(rec.Requests().empty() ? QString() : rec.Requests().back().text, QStringLiteral("Configuration Saved"));
    return readFile(path);
}

// A Load of PATH into F, without the freeze question: the last box's text.
QString loadInto(Form* f, const QString& path) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    f->btn_LoadFileClick();
    return rec.Requests().empty() ? QString() : rec.Requests().back().text;
}

}  // namespace

// A write the unit never answers makes unknown only what it carried (on a
// linked pair, the partner's too): those controls alone are disabled and
// named, the rest stays usable. Meanwhile the unit's value changes behind the
// panel; within seconds of the unit answering again the kit has read it, and
// the controls show the unit's value and send again, with no reopen or Load.
TEST(KimbrelValues, ALostWriteMakesUnknownOnlyWhatItCarriedUntilTheUnitAnswers) {
    struct Case {
        const char* what;
        bool poe;
        const char* ip;
        std::string block, param;         // the object whose requests go unanswered
        int32_t link;                     // the unit's link word
        std::function<void(Form*)> act;   // the user's move
        QStringList lost, usable;         // controls by name
        QString note;
        QString waiting;                  // what the note names until the object answers
        int32_t unitWord;                 // the object's word meanwhile
        std::function<void(Form*)> read;  // what shows once it is read again
        const char* shot = nullptr;       // a screenshot while it waits, of this page
        int page = 2;
    };
    const Case cases[] = {
        {"a compressor threshold", false, "127.0.31.1", "CH1 Input Processing/Compressor/Compressor", "threshold", 0,
         [](Form* f) { change(f->Ch[0].cklCompThresh, -10); }, {"cklCompThresh1"},
         {"cklCompRatio1", "fdrGain1", "cklCompThresh2"}, QStringLiteral("CH 1 compressor threshold") + kAgain,
         QStringLiteral("CH 1 compressor threshold"),
         w(CRUNCHER_Compressor(2, -20.0 + 23.0)),
         [](Form* f) { EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[0].cklCompThresh), -20.0); }},
        {"an output gain", true, "127.0.31.2", "CH3 Output Processing/Gain Settings", "user_int_1", 0,
         [](Form* f) { change(f->Ch[2].fdrOutGain, -20); },
         // The gain word follows mute and invert; their register is not written.
         {"fdrOutGain3"}, {"cbtnOutGainMute3", "cbtnOutGainInvert3", "cklOutLimitThresh3", "cklOutDelay3", "fdrInGain3"},
         QStringLiteral("Output CH 3 gain") + kAgain, QStringLiteral("Output CH 3 gain"), -30,
         [](Form* f) { EXPECT_DOUBLE_EQ(f->Ch[2].fdrOutGain->GetFaderPosition(), -30.0); }},
        {"a channel gain", false, "127.0.31.7", "CH2 Input Processing/Ch2 Gain", "user_int_1", 0,
         [](Form* f) { change(f->Ch[1].fdrGain, -20); }, {"fdrGain2"},
         {"cbtnGainMute2", "cbtnGainInvert2", "cklCompThresh2", "fdrGain1"}, QStringLiteral("CH 2 gain") + kAgain,
         QStringLiteral("CH 2 gain"), -30, [](Form* f) { EXPECT_DOUBLE_EQ(f->Ch[1].fdrGain->GetFaderPosition(), -30.0); }},
        {"a mute, with the invert its register holds", false, "127.0.31.8", "CH3 Input Processing/Ch3 Gain",
         "user_int_2", 0, [](Form* f) { click(f->Ch[2].cbtnGainMute); }, {"cbtnGainMute3", "cbtnGainInvert3"},
         {"fdrGain3", "cklCompThresh3", "cbtnGainMute2"}, QStringLiteral("CH 3 (invert, mute)") + kAgain,
         QStringLiteral("CH 3 (invert, mute)"), 2,
         [](Form* f) {
             EXPECT_FALSE(f->Ch[2].cbtnGainMute->GetBtnActive());
             EXPECT_TRUE(f->Ch[2].cbtnGainInvert->GetBtnActive());
         }},
        {"a band's gain, with its frequency and width", false, "127.0.31.3", "CH2 Input Processing/Parametric 3", "g",
         0, [](Form* f) { change(f->Ch[1].cklEQGain[2], 5); }, {"cklEQGain23", "cklEQFreq23", "cklEQBw23"},
         {"cklEQGain22", "cklLoShelfGain2", "cklEQGain13"},
         QStringLiteral("CH 2 (band 3 frequency, band 3 gain, band 3 width)") + kAgain,
         QStringLiteral("CH 2 (band 3 frequency, band 3 gain, band 3 width)"), w(CRUNCHER_ParaEQ(2, 0, 4.0, 0)),
         [](Form* f) { EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[1].cklEQGain[2]), 4.0); }, "kimbrel_lost_band.png", 0},
        {"a crosspoint typed into the value box", false, "127.0.31.4", "Matrix Levels", "user_int_55", 0,
         [](Form* f) {
             clickFace(f->ckMatrix[2][4]);
             type(f->edMixerValue, QStringLiteral("-20"), Qt::Key_Return);
         },
         // Its level alone: the faders and buttons its word follows are not written.
         {"ck0305"},
         {"ck0101", "ck0405", "ck0306", "fdrMatrixIn1", "fdrMatrixIn3", "fdrMatrixCNOut1", "cbtnMatrixInMute1",
          "cbtnMatrixInMute3", "cbtnMatrixOutInvert5", "cbtnMatrixInSolo7", "edMixerValue"},
         QStringLiteral("Crosspoint group 2 In 3 to CO 1") + kAgain, QStringLiteral("Crosspoint group 2 In 3 to CO 1"),
         -45,
         [](Form* f) { EXPECT_DOUBLE_EQ(f->ckMatrix[2][4]->GetKnobPosition(), -45.0); }, "kimbrel_lost_crosspoint.png"},
        {"a linked delay", true, "127.0.31.5", "CH3 Output Processing/Delay 20ms", "delay_1", 8,
         [](Form* f) { change(f->Ch[2].cklOutDelay, 5); }, {"cklOutDelay3", "cklOutDelay4"},
         {"cklOutLimitThresh3", "cklOutLimitThresh4", "cklOutDelay1"},
         QStringLiteral("Output CH 3 delay, Output CH 4 delay") + kAgain, QStringLiteral("Output CH 3 delay"), 480,
         [](Form* f) {
             EXPECT_DOUBLE_EQ(f->Ch[2].cklOutDelay->GetKnobPosition(), 10.0);
             EXPECT_DOUBLE_EQ(f->Ch[3].cklOutDelay->GetKnobPosition(), 0.0);   // never reached the unit
         }},
        {"a linked shelf gain, with the corners its word holds", false, "127.0.31.6", "CH1 Input Processing/Low Shelf",
         "g", 1, [](Form* f) { change(f->Ch[0].cklLoShelfGain, -3); },
         {"cklLoShelfGain1", "cklLoShelfFreq1", "cklLoShelfGain2", "cklLoShelfFreq2"},
         {"cklHiShelfGain1", "cklHiShelfGain2", "cklLoShelfGain3"},
         QStringLiteral("CH 1 (low shelf frequency, low shelf gain), CH 2 (low shelf frequency, low shelf gain)") +
             kAgain,
         QStringLiteral("CH 1 (low shelf frequency, low shelf gain)"), w(CRUNCHER_LowShelf(0, 6.0, 0)),
         [](Form* f) {
             EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[0].cklLoShelfGain), 6.0);
             EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[1].cklLoShelfGain), 0.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& u = unit(c.poe, c.ip);
        setWord(u, oidOf(c.poe, "StereoLink", "user_int_1"), c.link);
        Dialogs::Recorder rec;
        auto f = open(c.poe, c.ip);
        ASSERT_TRUE(rec.Requests().empty());
        f->PageControl1->setCurrentWidget(f->MatrixSheet);
        const std::string oid = oidOf(c.poe, c.block, c.param);
        u.dropRequestsNaming(oid, true);
        c.act(f.get());
        auto enabled = [&](const QString& name) { return child<QWidget>(f.get(), name)->isEnabled(); };
        for (const QString& n : c.lost)
            EXPECT_FALSE(enabled(n)) << n.toStdString();
        for (const QString& n : c.usable)
            EXPECT_TRUE(enabled(n)) << n.toStdString();
        EXPECT_EQ(note(f.get()), c.note);
        EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
        if (c.shot) {
            f->SetStatus(0);   // as after the user's next action: the note in panel 2
            f->PageControl1->setCurrentIndex(c.page);
            serveFor(300ms);
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/") + QString::fromLatin1(c.shot)));
        }
        // The unit changes meanwhile, and still does not answer that object:
        // no guess (what else the write carried may be read meanwhile).
        setWord(u, oid, c.unitWord);
        serveFor(1200ms);
        EXPECT_FALSE(enabled(c.lost[0]));
        EXPECT_TRUE(note(f.get()).contains(c.waiting)) << note(f.get()).toStdString();
        EXPECT_TRUE(note(f.get()).endsWith(kAgain)) << note(f.get()).toStdString();
        // It answers: read again within seconds, shown, usable.
        u.dropRequestsNaming(oid, false);
        EXPECT_TRUE(waitUntil(
            [&] { return std::all_of(c.lost.begin(), c.lost.end(), [&](const QString& n) { return enabled(n); }); },
            5000ms));
        EXPECT_EQ(note(f.get()), QString());
        c.read(f.get());
        EXPECT_TRUE(rec.Requests().empty());   // reading again shows no box
        env().agent().clearJournal();
        c.act(f.get());
        EXPECT_EQ(sets(c.ip).size(), 1u);
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_EQ(panel2(f.get()), QString());
    }
}

// A load part the unit refuses leaves the unit as it was (a SET is all or
// nothing): that channel shows the unit's values again, counts as read, and
// the load ends there.
TEST(KimbrelValues, ALoadPartTheUnitRefusedShowsTheUnitsValues) {
    const std::string ip = "127.0.31.10";
    auto& u = unit(false, ip);
    // Channel 3 at a threshold of -17 dB and a gain of -9 dB, which the file
    // does not hold; its ratio cannot be written.
    const std::string threshold = oidOf(false, "CH3 Input Processing/Compressor/Compressor", "threshold");
    const std::string gain = oidOf(false, "CH3 Input Processing/Ch3 Gain", "user_int_1");
    const std::string ratio = oidOf(false, "CH3 Input Processing/Compressor/Compressor", "dsp_ratio");
    setWord(u, threshold, w(CRUNCHER_Compressor(2, -17.0 + 23.0)));
    setWord(u, gain, -9);
    const cnsim::Value kept = *u.value(ratio);
    u.removeObject(ratio);
    u.addObject(ratio, kept, cnsim::Access::ReadOnly);
    const QString golden = QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/Kimbrel_distinct.dcf");
    const KimbrelFile::Decoded file = KimbrelFile::Decode(false, readFile(golden));
    ASSERT_NE(file.settings.channels[2].CompressorThreshold, -17.0);
    ASSERT_NE(file.settings.channels[2].Gain, -9.0);
    Dialogs::Recorder quiet;
    auto f = open(false, ip);
    const QString box = loadInto(f.get(), golden);
    u.removeObject(ratio);
    u.addObject(ratio, kept);
    EXPECT_EQ(box, QStringLiteral("Load Error: Cannot load Local Channel data\n\nLoaded: Links and sine, CH 1-2\n"
                                  "Not loaded: CH 3-4, Crosspoint group 1-4, Crosspoint words, Matrix faders, "
                                  "Matrix buttons"));
    EXPECT_DOUBLE_EQ(f->Ch[2].cklCompThresh->GetKnobPosition(), -17.0);
    EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[2].cklCompThresh), -17.0);
    EXPECT_DOUBLE_EQ(f->Ch[2].fdrGain->GetFaderPosition(), -9.0);
    EXPECT_TRUE(f->Ch[2].fdrGain->isEnabled());
    EXPECT_DOUBLE_EQ(f->Ch[1].fdrGain->GetFaderPosition(), file.settings.channels[1].Gain);   // loaded
    EXPECT_EQ(note(f.get()), QString());
    EXPECT_EQ(wordOf(u, gain), -9);
}

// An input that enters nothing is no move: a press and release at the centre
// of a face, Enter on a value box left as given, a drag that ends where it
// was pressed. On a knob, a fader and a crosspoint whose unit values lie past
// their ends (shown at the ends) nothing is sent, the unit keeps its words
// and the note still names them.
TEST(KimbrelValues, AClickOnAFaceShowingItsEndSendsNothing) {
    for (bool poe : {false, true}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.31.12" : "127.0.31.11";
        auto& u = unit(poe, ip);
        const std::string level = levelOid(poe, 0, 1);
        const std::string limiter = oidOf(poe, poe ? "CH2 Output Processing/Limiter/Compressor" : "Limiter2/Compressor",
                                          "threshold");
        const std::string fader = oidOf(poe, "Output Levels", "user_int_2");
        setWord(u, level, 6);
        setWord(u, limiter, w(CRUNCHER_Compressor(2, 6.0 + 23.0)));
        setWord(u, fader, 15);
        Dialogs::Recorder rec;
        auto f = open(poe, ip);
        const QString named = note(f.get());
        EXPECT_EQ(named, (poe ? QStringLiteral("Output CH 2, ") : QStringLiteral("CH 2, ")) +
                             QStringLiteral("Matrix faders, Crosspoint group 1 outside a control's range"));
        env().agent().clearJournal();
        // Back to where it was pressed: a knob's face, a fader's handle.
        auto dragBack = [](QWidget* w, QPoint at) {
            reach(w);
            QTest::mousePress(w, Qt::LeftButton, {}, at);
            for (int dy : {-10, -20, -10, 0}) {
                QMouseEvent e(QEvent::MouseMove, QPointF(at + QPoint(0, dy)), QPointF(w->mapToGlobal(at + QPoint(0, dy))),
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(w, &e);
            }
            QTest::mouseRelease(w, Qt::LeftButton, {}, at);
        };
        // Enter on a box as it was given.
        auto enterAsGiven = [](QLineEdit* box) {
            reach(box);
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
            QTest::keyClick(box, Qt::Key_Return);
        };
        TLabeledKnob* knob = f->Ch[1].cklLimitThresh;
        clickFace(knob);
        enterAsGiven(knob->ValueBox());
        dragBack(knob, faceCentre(knob));
        TFader* out2 = f->fdrMatrixOut[1];
        dragBack(out2, {out2->width() / 2, out2->HandleY() + 21});
        enterAsGiven(out2->ValueBox());
        TControlKnob* x = f->ckMatrix[0][1];
        clickFace(x);
        EXPECT_EQ(f->gbMixerValue->title(), QStringLiteral("In 1 Out 2"));   // selected all the same
        enterAsGiven(f->edMixerValue);
        dragBack(x, faceCentre(x));
        serveFor(200ms);
        EXPECT_TRUE(sets(ip).empty());
        EXPECT_EQ(wordOf(u, level), 6);
        EXPECT_EQ(wordOf(u, limiter), w(CRUNCHER_Compressor(2, 6.0 + 23.0)));
        EXPECT_EQ(wordOf(u, fader), 15);
        EXPECT_EQ(note(f.get()), named);
        EXPECT_EQ(knob->GetKnobPosition(), 0.0);
        EXPECT_EQ(out2->GetFaderPosition(), 12.0);
        EXPECT_EQ(x->GetKnobPosition(), 0.0);
        EXPECT_TRUE(rec.Requests().empty());
    }
}

// The unit holds values past the ends of a knob (a limiter threshold at
// +6 dB), a fader (an output fader at +15 dB) and a crosspoint (+6 dB),
// shown at the ends and named. The user types the end, drags onto it or
// types a value beyond it (clamped by the knob and the fader): each is one
// SET with the end's word, as the encoder makes it; the note no longer
// names it, and Save writes the file with the end. The crosspoint's box
// refuses a value beyond its end and sends nothing.
TEST(KimbrelValues, AnEndTypedOrDraggedOverAUnitValuePastItIsSent) {
    enum class Input { TypedEnd, Dragged, TypedBeyond };
    struct Case {
        const char* what;
        Input input;
        int control;   // 0 the limiter knob, 1 the output fader, 2 the crosspoint
    };
    const Case cases[] = {
        {"the knob's end typed", Input::TypedEnd, 0},      {"the knob dragged onto its end", Input::Dragged, 0},
        {"beyond the knob typed", Input::TypedBeyond, 0},  {"the fader's end typed", Input::TypedEnd, 1},
        {"the fader dragged onto its end", Input::Dragged, 1}, {"beyond the fader typed", Input::TypedBeyond, 1},
        {"the crosspoint's end typed", Input::TypedEnd, 2}, {"the crosspoint dragged onto its end", Input::Dragged, 2},
        {"beyond the crosspoint typed", Input::TypedBeyond, 2},
    };
    QTemporaryDir dir;
    for (bool poe : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(poe ? "KimbrelPoE: " : "Kimbrel: ") + c.what);
            const std::string ip = poe ? "127.0.31.41" : "127.0.31.40";
            auto& u = unit(poe, ip);
            const std::string limiter = oidOf(
                poe, poe ? "CH2 Output Processing/Limiter/Compressor" : "Limiter2/Compressor", "threshold");
            const std::string fader = oidOf(poe, "Output Levels", "user_int_2");
            const std::string level = levelOid(poe, 0, 1);
            setWord(u, limiter, w(CRUNCHER_Compressor(2, 6.0 + 23.0)));
            setWord(u, fader, 15);
            setWord(u, level, 6);
            Dialogs::Recorder rec;
            auto f = open(poe, ip);
            const QString knobSection = poe ? QStringLiteral("Output CH 2") : QStringLiteral("CH 2");
            const QStringList named = {knobSection, QStringLiteral("Matrix faders"), QStringLiteral("Crosspoint group 1")};
            EXPECT_EQ(note(f.get()), named.join(QStringLiteral(", ")) + QStringLiteral(" outside a control's range"));
            TLabeledKnob* knob = f->Ch[1].cklLimitThresh;
            TFader* out2 = f->fdrMatrixOut[1];
            TControlKnob* x = f->ckMatrix[0][1];
            env().agent().clearJournal();
            switch (c.control) {
            case 0:
                if (c.input == Input::Dragged)
                    dragFace(knob, -200);
                else
                    change(knob, c.input == Input::TypedEnd ? 0 : 5);
                break;
            case 1:
                if (c.input == Input::Dragged)
                    dragHandle(out2, -400);
                else
                    change(out2, c.input == Input::TypedEnd ? 12 : 20);
                break;
            case 2:
                if (c.input == Input::Dragged) {
                    dragFace(x, -200);
                } else {
                    clickFace(x);
                    type(f->edMixerValue, c.input == Input::TypedEnd ? QStringLiteral("0") : QStringLiteral("6"),
                         Qt::Key_Return);
                }
                break;
            }
            const auto j = sets(ip);
            if (c.control == 2 && c.input == Input::TypedBeyond) {
                // The box takes -100 to 0 only.
                EXPECT_TRUE(j.empty());
                ASSERT_EQ(rec.Requests().size(), 1u);
                EXPECT_EQ(rec.Requests()[0].text,
                          QStringLiteral("Control value must be an integer between -100dB and 0dB"));
                EXPECT_EQ(wordOf(u, level), 6);
                EXPECT_TRUE(note(f.get()).contains(named[2]));
                continue;
            }
            EXPECT_TRUE(rec.Requests().empty());
            ASSERT_EQ(j.size(), 1u);
            const auto& vb = j[0].varbinds;
            switch (c.control) {
            case 0:
                ASSERT_EQ(vb.size(), 1u);
                EXPECT_EQ(vb[0].first, limiter);
                EXPECT_EQ(vb[0].second.integer, *KimbrelWords::Threshold(0.0));
                EXPECT_EQ(knob->GetKnobPosition(), 0.0);
                break;
            case 1:
                ASSERT_EQ(vb.size(), 14u);
                EXPECT_EQ(vb[13].first, fader);
                EXPECT_EQ(vb[13].second.integer, 12);
                // Its column's words made with the end.
                for (int i = 0; i < kMatrixInputs; ++i)
                    EXPECT_EQ(vb[i].second.integer, f->CalculateMatrixValue(i, 1)) << i;
                EXPECT_EQ(out2->GetFaderPosition(), 12.0);
                break;
            case 2:
                ASSERT_EQ(vb.size(), 2u);
                EXPECT_EQ(vb[0].first, sendOid(poe, 0, 1));
                EXPECT_EQ(vb[0].second.integer, f->CalculateMatrixValue(0, 1));
                EXPECT_EQ(vb[1].first, level);
                EXPECT_EQ(vb[1].second.integer, 0);
                EXPECT_EQ(x->GetKnobPosition(), 0.0);
                break;
            }
            QStringList still = named;
            still.removeAt(c.control);
            EXPECT_EQ(note(f.get()), still.join(QStringLiteral(", ")) + QStringLiteral(" outside a control's range"));
            // Save writes the file, with the end where the unit now holds it.
            const KimbrelFile::Decoded d = KimbrelFile::Decode(poe, saveOf(f.get(), dir.path() + QStringLiteral("/end%1-%2.dcf").arg(poe).arg(&c - cases)));
            ASSERT_TRUE(d.headerOk && !d.failed);
            EXPECT_EQ(poe ? d.settings.outputs[1].LimiterThreshold : d.settings.channels[1].LimiterThreshold,
                      c.control == 0 ? 0.0 : KimbrelWords::ThresholdOf(*KimbrelWords::Threshold(6.0)));
            EXPECT_EQ(d.settings.faders[kMatrixInputs + 1], c.control == 1 ? 12 : 15);
            EXPECT_EQ(d.settings.levels[1], c.control == 2 ? 0 : 6);
        }
}

// A typed text between the steps a value box shows sends the word that
// text makes: a delay of 121 samples (2.52 ms) typed as "2.5" is 120
// samples; a band at 1000.4 Hz typed as "1000" is the word of 1000 Hz.
TEST(KimbrelValues, ATypedTextBetweenDisplayStepsSendsTheWordItMakes) {
    {
        const std::string ip = "127.0.31.42";
        auto& u = unit(true, ip);
        const std::string delay = oidOf(true, "CH1 Output Processing/Delay 20ms", "delay_1");
        setWord(u, delay, 121);
        Dialogs::Recorder quiet;
        auto f = open(true, ip);
        EXPECT_EQ(PanelKit::Value(f->Ch[0].cklOutDelay), 2.52);
        env().agent().clearJournal();
        change(f->Ch[0].cklOutDelay, 2.5);
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[0].first, delay);
        EXPECT_EQ(j[0].varbinds[0].second.integer, *KimbrelWords::Delay(2.5));
        EXPECT_EQ(wordOf(u, delay), 120);
    }
    {
        const std::string ip = "127.0.31.43";
        auto& u = unit(false, ip);
        const std::string band = "CH1 Input Processing/Parametric 2";
        setWord(u, oidOf(false, band, "g"), *KimbrelWords::PeqG(0));
        setWord(u, oidOf(false, band, "b"), *KimbrelWords::PeqB(1000.4));
        setWord(u, oidOf(false, band, "a"), *KimbrelWords::PeqA(1000.4, 0, 1.0));
        Dialogs::Recorder quiet;
        auto f = open(false, ip);
        EXPECT_EQ(PanelKit::Value(f->Ch[0].cklEQFreq[1]), 1000.4);
        env().agent().clearJournal();
        change(f->Ch[0].cklEQFreq[1], 1000);
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 2u);
        EXPECT_EQ(j[0].varbinds[1].first, oidOf(false, band, "b"));
        EXPECT_EQ(j[0].varbinds[1].second.integer, *KimbrelWords::PeqB(1000));
        EXPECT_EQ(j[0].varbinds[0].second.integer, *KimbrelWords::PeqA(1000, 0, PanelKit::Value(f->Ch[0].cklEQBw[1])));
    }
}

// A crosspoint write the unit never answers makes unknown its level alone:
// while that object stays silent, the rest of the matrix is written as
// usual (a typed crosspoint, a dragged one, a typed fader, a mute), each
// word made from what the unit holds. Only a write whose words follow the
// unknown level (its input's row) waits, sends nothing and says so, until
// the unit answers and the level is read again.
TEST(KimbrelValues, MatrixWritesGoOnWhileALostCrosspointsObjectIsSilent) {
    const std::string ip = "127.0.31.44";
    auto& u = unit(false, ip);
    const std::string silent = levelOid(false, 2, 4);   // ck0305
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    u.dropRequestsNaming(silent, true);
    clickFace(f->ckMatrix[2][4]);
    type(f->edMixerValue, QStringLiteral("-20"), Qt::Key_Return);
    const QString waiting = QStringLiteral("Crosspoint group 2 In 3 to CO 1") + kAgain;
    EXPECT_EQ(note(f.get()), waiting);
    EXPECT_FALSE(f->ckMatrix[2][4]->isEnabled());
    serveFor(1500ms);   // tried again meanwhile, still silent
    EXPECT_EQ(note(f.get()), waiting);
    struct Move {
        const char* what;
        std::function<void()> act;
        std::string reg;     // the register the write ends with
        int32_t value;
        std::function<std::vector<int32_t>()> words;   // the send words it carries, as the panel makes them
    };
    auto row = [&](int i) {
        return [&, i] {
            std::vector<int32_t> out;
            for (int o = 0; o < kMatrixOutputs; ++o)
                out.push_back(f->CalculateMatrixValue(i, o));
            return out;
        };
    };
    const Move moves[] = {
        {"a crosspoint typed", [&] { clickFace(f->ckMatrix[0][0]); type(f->edMixerValue, QStringLiteral("-7"), Qt::Key_Return); },
         levelOid(false, 0, 0), -7, [&] { return std::vector<int32_t>{f->CalculateMatrixValue(0, 0)}; }},
        {"a crosspoint dragged", [&] { dragFace(f->ckMatrix[5][7], -30); }, levelOid(false, 5, 7), 0,
         [&] { return std::vector<int32_t>{f->CalculateMatrixValue(5, 7)}; }},
        {"an input fader typed", [&] { change(f->fdrMatrixIn[6], -9); }, oidOf(false, "Input Levels", "user_int_7"), -9,
         row(6)},
        {"a mute clicked", [&] { click(f->cbtnMatrixInMute[8]); }, oidOf(false, "Input Buttons", "user_int_9"), 1,
         row(8)},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        env().agent().clearJournal();
        m.act();
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        const auto& vb = j[0].varbinds;
        EXPECT_EQ(vb.back().first, m.reg);
        if (m.value != 0) {
            EXPECT_EQ(vb.back().second.integer, m.value);
        }
        const std::vector<int32_t> words = m.words();
        ASSERT_EQ(vb.size(), words.size() + 1);
        for (std::size_t k = 0; k < words.size(); ++k)
            EXPECT_EQ(vb[k].second.integer, words[k]) << k;
        EXPECT_EQ(panel2(f.get()), waiting);
    }
    // In 3's row follows the unknown level, and a solo every word: nothing
    // is sent, the button shows the unit's state, and panel 2 what waits.
    env().agent().clearJournal();
    click(f->cbtnMatrixInMute[2]);
    click(f->cbtnMatrixInSolo[9]);
    EXPECT_TRUE(sets(ip).empty());
    EXPECT_FALSE(f->cbtnMatrixInMute[2]->GetBtnActive());
    EXPECT_FALSE(f->cbtnMatrixInSolo[9]->GetBtnActive());
    EXPECT_EQ(panel2(f.get()), waiting);
    // It answers: the level is read again, and the row goes.
    setWord(u, silent, -45);
    u.dropRequestsNaming(silent, false);
    ASSERT_TRUE(waitUntil([&] { return f->ckMatrix[2][4]->isEnabled(); }, 5000ms));
    EXPECT_EQ(f->ckMatrix[2][4]->GetKnobPosition(), -45.0);
    EXPECT_EQ(note(f.get()), QString());
    env().agent().clearJournal();
    click(f->cbtnMatrixInMute[2]);
    const auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].varbinds[4].second.integer, 0);   // muted
    EXPECT_EQ(j[0].varbinds.back().second.integer, 1);
    EXPECT_TRUE(rec.Requests().empty());
}

// A value box typed into while the unit's values are read again keeps what
// the user typed: the read waits while the box holds the typed text and has
// the focus, even with the unit answering and its values changed behind
// the panel; Enter then sends the typed value, and the read follows. The
// crosspoint box of a group being read again, a knob's box of a channel.
TEST(KimbrelValues, ABoxTypedIntoWhileItsSectionIsReadAgainKeepsTheTextAndEnterSendsIt) {
    // The crosspoint box: ck0305's level lost, ck0204 (the same group) typed.
    {
        const std::string ip = "127.0.31.45";
        auto& u = unit(false, ip);
        const std::string lost = levelOid(false, 2, 4), typedAt = levelOid(false, 1, 3);
        Dialogs::Recorder rec;
        auto f = open(false, ip);
        u.dropRequestsNaming(lost, true);
        clickFace(f->ckMatrix[2][4]);
        type(f->edMixerValue, QStringLiteral("-20"), Qt::Key_Return);
        ASSERT_FALSE(f->ckMatrix[2][4]->isEnabled());
        clickFace(f->ckMatrix[1][3]);
        QLineEdit* box = f->edMixerValue;
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("-15"));
        // Behind the panel, and the unit answers again.
        setWord(u, typedAt, -40);
        setWord(u, lost, -45);
        env().agent().clearJournal();
        u.dropRequestsNaming(lost, false);
        serveFor(1500ms);
        EXPECT_EQ(box->text(), QStringLiteral("-15"));
        EXPECT_TRUE(box->isModified());
        EXPECT_TRUE(box->hasFocus());
        EXPECT_FALSE(f->ckMatrix[2][4]->isEnabled());   // not read yet
        EXPECT_TRUE(sets(ip).empty());
        QTest::keyClick(box, Qt::Key_Return);
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[1].first, typedAt);
        EXPECT_EQ(j[0].varbinds[1].second.integer, -15);
        EXPECT_EQ(box->text(), QStringLiteral("-15"));
        ASSERT_TRUE(waitUntil([&] { return f->ckMatrix[2][4]->isEnabled(); }, 5000ms));
        EXPECT_EQ(f->ckMatrix[2][4]->GetKnobPosition(), -45.0);
        EXPECT_EQ(f->ckMatrix[1][3]->GetKnobPosition(), -15.0);
        EXPECT_EQ(box->text(), QStringLiteral("-15"));
        EXPECT_EQ(wordOf(u, typedAt), -15);
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_TRUE(rec.Requests().empty());
    }
    // A knob's box: CH 1's threshold lost, its ratio typed.
    {
        const std::string ip = "127.0.31.46";
        auto& u = unit(false, ip);
        const std::string block = "CH1 Input Processing/Compressor/Compressor";
        const std::string threshold = oidOf(false, block, "threshold"), ratio = oidOf(false, block, "dsp_ratio");
        Dialogs::Recorder rec;
        auto f = open(false, ip);
        u.dropRequestsNaming(threshold, true);
        change(f->Ch[0].cklCompThresh, -10);
        ASSERT_FALSE(f->Ch[0].cklCompThresh->isEnabled());
        QLineEdit* box = f->Ch[0].cklCompRatio->ValueBox();
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("4"));
        setWord(u, ratio, *KimbrelWords::Ratio(7));
        setWord(u, threshold, *KimbrelWords::Threshold(-20));
        env().agent().clearJournal();
        u.dropRequestsNaming(threshold, false);
        serveFor(1500ms);
        EXPECT_EQ(box->text(), QStringLiteral("4"));
        EXPECT_FALSE(f->Ch[0].cklCompThresh->isEnabled());
        EXPECT_TRUE(sets(ip).empty());
        QTest::keyClick(box, Qt::Key_Return);
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[0].first, ratio);
        EXPECT_EQ(j[0].varbinds[0].second.integer, *KimbrelWords::Ratio(4));
        ASSERT_TRUE(waitUntil([&] { return f->Ch[0].cklCompThresh->isEnabled(); }, 5000ms));
        EXPECT_EQ(f->Ch[0].cklCompThresh->GetKnobPosition(), -20.0);
        EXPECT_EQ(f->Ch[0].cklCompRatio->GetKnobPosition(), 4.0);
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_TRUE(rec.Requests().empty());
    }
}

// Enter in the crosspoint value box commits that box once (the focus moving
// on after it sends nothing more) and never presses a button (the tone
// dialog stays shut); Esc gives back the selected knob's value and never
// closes the panel, and the focus moving on after it sends nothing.
TEST(KimbrelValues, EnterCommitsTheValueBoxOnceAndEscGivesTheKnobsValueBack) {
    for (bool poe : {false, true}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.31.14" : "127.0.31.13";
        unit(poe, ip);
        Dialogs::Recorder rec;
        auto f = open(poe, ip);
        f->PageControl1->setCurrentWidget(f->MatrixSheet);
        QCoreApplication::processEvents();
        // Any window that comes up modally is counted and shut.
        int modal = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget(); m && m != f.get()) {
                ++modal;
                m->close();
            }
        });
        watch.start(20);
        QLineEdit* box = f->edMixerValue;
        clickFace(f->ckMatrix[3][5]);
        env().agent().clearJournal();
        type(box, QStringLiteral("-33"), Qt::Key_Return);
        auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[0].first, sendOid(poe, 3, 5));
        EXPECT_EQ(j[0].varbinds[1].first, levelOid(poe, 3, 5));
        EXPECT_EQ(j[0].varbinds[1].second.integer, -33);
        EXPECT_EQ(box->text(), QStringLiteral("-33"));
        f->btn_SaveFile->setFocus(Qt::TabFocusReason);
        serveFor(100ms);
        EXPECT_EQ(sets(ip).size(), 1u);
        // Typed again, the level the unit holds now: the same words, nothing sent.
        type(box, QStringLiteral("-33"), Qt::Key_Return);
        EXPECT_EQ(sets(ip).size(), 1u);
        // Another crosspoint selected, the box clicked into, typed, then Esc.
        clickFace(f->ckMatrix[0][0]);
        box->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(box->hasFocus());
        const QString shown = box->text();
        EXPECT_EQ(shown, QString::number(f->ckMatrix[0][0]->GetKnobPosition(), 'g', 15));
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("-7"));
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(box->text(), shown);
        f->btn_SaveFile->setFocus(Qt::TabFocusReason);
        serveFor(100ms);
        EXPECT_EQ(sets(ip).size(), 1u);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(modal, 0);
        EXPECT_TRUE(rec.Requests().empty());
    }
}

// Values past their controls' ends, saved, then loaded into another unit:
// that unit gets the same words (not the controls' ends), its panel shows
// the ends and names them, and its Save gives the same file. Words a hair
// past an end (a word step, a hertz) count as past it; the ends' own words
// are the ends, named nowhere.
TEST(KimbrelValues, ValuesPastTheirEndsSaveAndLoadAsTheUnitHoldsThem) {
    QTemporaryDir dir;
    for (bool poe : {false, true}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.31.16" : "127.0.31.15";
        const std::string other = poe ? "127.0.31.18" : "127.0.31.17";
        auto& from = unit(poe, ip);
        auto& to = unit(poe, other);
        // Bands at 1 kHz, flat: a width of 5 octaves lies past the knobs' 3.
        std::vector<std::pair<std::string, int32_t>> words = {
            {levelOid(poe, 0, 0), 5},                                     // knob 0 dB at most
            {levelOid(poe, 12, 11), 3},
            {oidOf(poe, "Input Levels", "user_int_1"), 6},                // fader 0 dB at most
            {oidOf(poe, "Output Levels", "user_int_2"), 15},              // fader 12 dB at most
            {oidOf(poe, "CH1 Input Processing/Compressor/Compressor", "threshold"),
             w(CRUNCHER_Compressor(2, 6.0 + 23.0))},                      // knob 0 dB at most
        };
        // A hair past: a release of 30.002 s, an attack of 1.00005 s, a
        // threshold 3 steps above 0 dB, a band at 20001 Hz.
        const std::string limiter = poe ? "CH3 Output Processing/Limiter/Compressor" : "Limiter3/Compressor";
        const std::string band = poe ? "CH3 Output Processing/Parametric 4" : "CH3 Input Processing/Parametric 6";
        const std::vector<std::pair<std::string, int32_t>> hair = {
            {oidOf(poe, limiter, "dsp_release"), 23859},
            {oidOf(poe, limiter, "dsp_attack"), 715672},
            {oidOf(poe, limiter, "threshold"), *KimbrelWords::Threshold(0.0) + 3},
            {oidOf(poe, band, "g"), *KimbrelWords::PeqG(0)},
            {oidOf(poe, band, "b"), *KimbrelWords::PeqB(20001)},
            {oidOf(poe, band, "a"), *KimbrelWords::PeqA(20001, 0, 1.0)},
        };
        words.insert(words.end(), hair.begin(), hair.end());
        EXPECT_EQ(*KimbrelWords::Release(30.0), 23860);
        EXPECT_EQ(*KimbrelWords::Attack(1.0), 715708);
        if (poe) {
            words.insert(words.end(), {
                {oidOf(true, "CH2 Output Processing/Delay 20ms", "delay_1"), 1440},   // 30 ms
                {oidOf(true, "CH3 Input Processing/Gain Settings", "user_int_1"), 20},
                {oidOf(true, "CH3 Input Processing/Gain", "g"), w(CRUNCHER_Gain(20))},
                {oidOf(true, "CH4 Output Processing/Parametric 2", "g"), w(CRUNCHER_ParaEQ(2, 0, 0, 0))},
                {oidOf(true, "CH4 Output Processing/Parametric 2", "b"), w(CRUNCHER_ParaEQ(1, 1000, 0, 0))},
                {oidOf(true, "CH4 Output Processing/Parametric 2", "a"), w(CRUNCHER_ParaEQ(0, 1000, 0, 5.0))},
            });
        } else {
            words.insert(words.end(), {
                {oidOf(false, "CH2 Input Processing/Parametric 4", "g"), w(CRUNCHER_ParaEQ(2, 0, 0, 0))},
                {oidOf(false, "CH2 Input Processing/Parametric 4", "b"), w(CRUNCHER_ParaEQ(1, 1000, 0, 0))},
                {oidOf(false, "CH2 Input Processing/Parametric 4", "a"), w(CRUNCHER_ParaEQ(0, 1000, 0, 5.0))},
                {oidOf(false, "CH3 Input Processing/High Shelf", "a"), w(CRUNCHER_HighShelf(1, 22000, 0))},
                {oidOf(false, "Limiter4/Compressor", "dsp_release"), w(CRUNCHER_Compressor(1, 45.0))},
            });
        }
        for (const auto& [oid, v] : words)
            setWord(from, oid, v);
        Dialogs::Recorder quiet;
        const QString path = dir.path() + (poe ? "/poe.dcf" : "/kim.dcf");
        QByteArray saved;
        QString named;
        {
            auto f = open(poe, ip);
            named = note(f.get());
            EXPECT_TRUE(named.endsWith(QStringLiteral(" outside a control's range"))) << named.toStdString();
            saved = saveOf(f.get(), path);
        }
        auto g = open(poe, other);
        EXPECT_TRUE(loadInto(g.get(), path).startsWith(QStringLiteral("Configuration loaded.")));
        for (const auto& [oid, v] : words)
            EXPECT_EQ(wordOf(to, oid), v) << oid;
        EXPECT_EQ(note(g.get()), named);
        EXPECT_EQ(g->ckMatrix[0][0]->GetKnobPosition(), 0.0);   // shown at the end
        EXPECT_EQ(saveOf(g.get(), dir.path() + (poe ? "/poe2.dcf" : "/kim2.dcf")), saved);
        // On a unit of its own: a hair past the ends is named; the ends' own
        // words are the ends, named nowhere.
        const std::string third = poe ? "127.0.31.48" : "127.0.31.47";
        auto& alone = unit(poe, third);
        for (const auto& [oid, v] : hair)
            setWord(alone, oid, v);
        const QString ch3 = (poe ? QStringLiteral("Output CH 3") : QStringLiteral("CH 3")) +
                            QStringLiteral(" outside a control's range");
        {
            auto h = open(poe, third);
            EXPECT_EQ(note(h.get()), ch3);
            EXPECT_EQ(PanelKit::Value(h->Ch[2].cklLimitRelease), 30.002);
            EXPECT_EQ(h->Ch[2].cklLimitRelease->GetKnobPosition(), 30.0);
        }
        for (const auto& [oid, v] : std::vector<std::pair<std::string, int32_t>>{
                 {oidOf(poe, limiter, "dsp_release"), *KimbrelWords::Release(30.0)},
                 {oidOf(poe, limiter, "dsp_attack"), *KimbrelWords::Attack(1.0)},
                 {oidOf(poe, limiter, "threshold"), *KimbrelWords::Threshold(0.0)},
                 {oidOf(poe, band, "b"), *KimbrelWords::PeqB(20000)},
                 {oidOf(poe, band, "a"), *KimbrelWords::PeqA(20000, 0, 1.0)}})
            setWord(alone, oid, v);
        auto h = open(poe, third);
        EXPECT_EQ(note(h.get()), QString());
        Form::Channel& ch = h->Ch[2];
        EXPECT_EQ(PanelKit::Value(ch.cklLimitRelease), 30.0);
        EXPECT_EQ(PanelKit::Value(ch.cklLimitAttack), 1.0);
        EXPECT_EQ(PanelKit::Value(ch.cklLimitThresh), 0.0);
        EXPECT_EQ(PanelKit::Value(ch.cklEQFreq[poe ? 3 : 5]), 20000.0);
    }
}

// A linked write on a pair whose channels differ: the partner keeps what a
// read of the unit shows afterwards (a shelf's corner taken from the
// sender's word, a band's width read from the written word with the
// partner's own frequency and gain), so a fresh panel saves the same file. A
// partner that follows its sender to a control's end keeps that end.
TEST(KimbrelValues, ALinkedPartnerKeepsWhatTheUnitHoldsAfterTheWrite) {
    QTemporaryDir dir;
    {
        const std::string ip = "127.0.31.20";
        auto& u = unit(false, ip);
        auto set = [&](const char* block, const char* param, double v) { setWord(u, oidOf(false, block, param), w(v)); };
        setWord(u, oidOf(false, "StereoLink", "user_int_1"), 1);
        set("CH1 Input Processing/Low Shelf", "a", CRUNCHER_LowShelf(1, 100, 0));
        set("CH2 Input Processing/Low Shelf", "a", CRUNCHER_LowShelf(1, 1000, 0));
        set("CH1 Input Processing/Parametric 1", "b", CRUNCHER_ParaEQ(1, 1000, 0, 0));
        set("CH1 Input Processing/Parametric 1", "a", CRUNCHER_ParaEQ(0, 1000, 0, 0.5));
        set("CH2 Input Processing/Parametric 1", "g", CRUNCHER_ParaEQ(2, 0, 3, 0));
        set("CH2 Input Processing/Parametric 1", "b", CRUNCHER_ParaEQ(1, 5000, 0, 0));
        set("CH2 Input Processing/Parametric 1", "a", CRUNCHER_ParaEQ(0, 5000, 3, 2.0));
        set("CH2 Input Processing/High Shelf", "g", CRUNCHER_HighShelf(0, -6, 0));
        set("CH2 Input Processing/High Shelf", "a", CRUNCHER_HighShelf(1, 5000, -6));
        Dialogs::Recorder quiet;
        auto f = open(false, ip);
        Form::Channel& s = f->Ch[0];
        change(s.cklLoShelfGain, -3);   // gain and corner reach channel 2
        change(s.cklEQGain[0], 6);      // the band's gain and "a" word
        change(s.cklEQBw[0], 1.0);      // its "a" word alone
        change(s.cklHiShelfFreq, 8000); // the shelf's "a" word alone, read with channel 2's cut
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[1].cklLoShelfFreq), 100.0);
        EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[1].cklEQFreq[0]), 5000.0);   // its own
        auto g = open(false, ip);
        for (auto knob : {&Form::Channel::cklLoShelfGain, &Form::Channel::cklLoShelfFreq, &Form::Channel::cklHiShelfGain,
                          &Form::Channel::cklHiShelfFreq})
            EXPECT_EQ(PanelKit::UnitValue(f->Ch[1].*knob), PanelKit::UnitValue(g->Ch[1].*knob))
                << (f->Ch[1].*knob)->objectName().toStdString();
        for (auto band : {&Form::Channel::cklEQGain, &Form::Channel::cklEQFreq, &Form::Channel::cklEQBw})
            EXPECT_EQ(PanelKit::UnitValue((f->Ch[1].*band)[0]), PanelKit::UnitValue((g->Ch[1].*band)[0]))
                << (f->Ch[1].*band)[0]->objectName().toStdString();
        EXPECT_EQ(saveOf(f.get(), dir.path() + "/first.dcf"), saveOf(g.get(), dir.path() + "/fresh.dcf"));
    }
    {
        const std::string ip = "127.0.31.21";
        auto& u = unit(true, ip);
        auto set = [&](const char* block, const char* param, double v) { setWord(u, oidOf(true, block, param), w(v)); };
        setWord(u, oidOf(true, "StereoLink", "user_int_1"), 1 + 4);
        set("CH1 Input Processing/Parametric 1", "b", CRUNCHER_ParaEQ(1, 600, 0, 0));
        set("CH1 Input Processing/Parametric 1", "a", CRUNCHER_ParaEQ(0, 600, 0, 0.35));
        set("CH2 Input Processing/Parametric 1", "b", CRUNCHER_ParaEQ(1, 2000, 0, 0));
        set("CH2 Input Processing/Parametric 1", "a", CRUNCHER_ParaEQ(0, 2000, 0, 1.5));
        set("CH2 Input Processing/Low Shelf", "a", CRUNCHER_LowShelf(1, 150, 0));
        set("CH1 Output Processing/Limiter/Compressor", "threshold", CRUNCHER_Compressor(2, -5.0 + 23.0));
        set("CH2 Output Processing/Limiter/Compressor", "threshold", CRUNCHER_Compressor(2, 6.0 + 23.0));
        Dialogs::Recorder quiet;
        auto f = open(true, ip);
        EXPECT_EQ(note(f.get()), QStringLiteral("Output CH 2 outside a control's range"));
        change(f->Ch[0].cklInEQMidGain, -4);
        change(f->Ch[0].cklInEQLowShelfGain, -2);
        change(f->Ch[0].cklLimitThresh, 0);   // to its end: the partner keeps 0 dB, not its +6
        EXPECT_DOUBLE_EQ(PanelKit::Value(f->Ch[1].cklLimitThresh), 0.0);
        EXPECT_EQ(note(f.get()), QString());
        auto g = open(true, ip);
        EXPECT_EQ(f->InMidBandwidth[1], g->InMidBandwidth[1]);
        EXPECT_EQ(f->InLowShelfFreq[1], g->InLowShelfFreq[1]);
        EXPECT_EQ(saveOf(f.get(), dir.path() + "/poe.dcf"), saveOf(g.get(), dir.path() + "/poefresh.dcf"));
    }
}

// A solo writes every row, one request each, whatever the rows before got.
// When the unit refuses one or never answers it, the button shows what its
// own row's register holds, the unit's send words are a mix no read shows:
// named ("not written") and refused by Save until the unit takes them again,
// written from the matrix as read once it answers. Then every send word is
// what the buttons stand for, Save files the unit's words, and the next
// click sends the other state.
TEST(KimbrelValues, ASoloWhoseRowsTheUnitTakesInPartCountsEachRow) {
    const QString rewrite = QStringLiteral("Crosspoint words not written: writing again when it answers");
    const struct {
        const char* what;
        const char* ip;
        int row;        // the row the unit does not take
        bool lost;      // never answered (else refused: its send word cannot be written)
        bool soloOn;    // the button after the click
        QString note;
    } cases[] = {
        {"another row refused", "127.0.31.22", 5, false, true, rewrite},
        {"its own row refused", "127.0.31.23", 1, false, false, rewrite},
        {"another row never answered", "127.0.31.19", 5, true, true,
         QStringLiteral("Matrix buttons (CI 2 invert, CI 2 mute, CI 2 solo)") + kAgain + QStringLiteral("; ") + rewrite},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& u = unit(false, c.ip);
        // Every crosspoint at 0 dB: a word that passes is 2^29, one soloed out 0.
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o) {
                setWord(u, levelOid(false, i, o), 0);
                setWord(u, sendOid(false, i, o), 536870912);
            }
        const std::string refused = sendOid(false, c.row, 0);
        const std::string lost = oidOf(false, "Input Buttons", "user_int_" + std::to_string(c.row + 1));
        const cnsim::Value kept = *u.value(refused);
        auto fault = [&](bool on) {
            if (c.lost) {
                u.dropRequestsNaming(lost, on);
                return;
            }
            const cnsim::Value now = *u.value(refused);
            u.removeObject(refused);
            u.addObject(refused, now, on ? cnsim::Access::ReadOnly : cnsim::Access::ReadWrite);
        };
        Dialogs::Recorder quiet;
        auto f = open(false, c.ip);
        // What the solo of input 2 stands for, on or off.
        auto soloWords = [](bool on) {
            std::vector<int32_t> out;
            for (int i = 0; i < kMatrixInputs; ++i)
                for (int o = 0; o < kMatrixOutputs; ++o)
                    out.push_back(!on || i == 1 ? 536870912 : 0);
            return out;
        };
        ASSERT_EQ(unitSends(u), soloWords(false));
        fault(true);
        env().agent().clearJournal();
        TControlButton* solo = f->cbtnMatrixInSolo[1];
        click(solo);
        EXPECT_EQ(sets(c.ip).size(), c.lost ? 14u : 13u);   // a row never answered is sent again once
        EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(solo->GetBtnActive(), c.soloOn);
        EXPECT_EQ(note(f.get()), c.note);
        EXPECT_NE(unitSends(u), soloWords(c.soloOn));
        if (c.lost) {
            f->SetStatus(0);   // as after the user's next action: the note in panel 2
            serveFor(300ms);
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/kimbrel_solo_not_written.png")));
        }
        {
            Dialogs::Recorder rec;
            rec.Script({{Dialogs::Ok, dir.path() + "/mixed.dcf"}});
            f->btn_SaveFileClick();
            ASSERT_EQ(rec.Requests().size(), 1u);
            // The words' own section: the levels were read.
            EXPECT_TRUE(rec.Requests()[0].text.startsWith(
                QStringLiteral("Save Error: Could not write Matrix Mixer Crosspoint DSP value data\n\n")))
                << rec.Requests()[0].text.toStdString();
        }
        // The words wait, named, until the unit takes them (refused twice in
        // a row they would be given up with a box: the kit's own test).
        EXPECT_EQ(note(f.get()), c.note);
        fault(false);
        ASSERT_TRUE(waitUntil([&] { return note(f.get()).isEmpty(); }, 10000ms)) << note(f.get()).toStdString();
        EXPECT_EQ(solo->GetBtnActive(), c.soloOn);
        EXPECT_EQ(wordOf(u, oidOf(false, "Input Buttons", "user_int_2")), c.soloOn ? 2 : 0);
        EXPECT_EQ(unitSends(u), soloWords(c.soloOn));
        EXPECT_EQ(unitSends(u), shownSends(f.get()));
        // Save files what the unit holds: its words, the button as lit.
        const QByteArray saved = saveOf(f.get(), dir.path() + "/" + QString::number(&c - cases) + ".dcf");
        ASSERT_EQ(saved.size(), 2696);
        const int dsp = 45 + 24 + 1216 + 624, buttons = dsp + 624 + 100;
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o) {
                int32_t word = 0;
                std::memcpy(&word, saved.constData() + dsp + 4 * (o * kMatrixInputs + i), 4);
                EXPECT_EQ(word, wordOf(u, sendOid(false, i, o))) << i << "," << o;
            }
        EXPECT_EQ(saved[buttons + 13 + 1] != 0, c.soloOn);
        // The next click sends the other state.
        env().agent().clearJournal();
        click(solo);
        const auto j = sets(c.ip);
        ASSERT_EQ(j.size(), 13u);
        EXPECT_EQ(j[1].varbinds.back().first, oidOf(false, "Input Buttons", "user_int_2"));
        EXPECT_EQ(j[1].varbinds.back().second.integer, c.soloOn ? 0 : 2);
        EXPECT_EQ(unitSends(u), soloWords(!c.soloOn));
        f.reset();
        u.removeObject(refused);
        u.addObject(refused, kept);
    }
}

// A load whose crosspoint words the unit takes only in part (one group of
// four refused): the unit's words are a mix no read shows. The load ends
// there and says so; the words are named as not written and Save refuses
// them; once the unit takes them, they are written again from the matrix
// as the panel holds it.
TEST(KimbrelValues, ALoadWhoseCrosspointWordsTheUnitTakesInPartWritesThemAgain) {
    const std::string ip = "127.0.31.49";
    auto& u = unit(false, ip);
    const std::string refused = sendOid(false, 0, 6);   // group 3 (outputs CO 3 to CO 5)
    const cnsim::Value kept = *u.value(refused);
    u.removeObject(refused);
    u.addObject(refused, kept, cnsim::Access::ReadOnly);
    Dialogs::Recorder quiet;
    auto f = open(false, ip);
    const QString box = loadInto(f.get(), QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/Kimbrel_distinct.dcf"));
    EXPECT_EQ(box, QStringLiteral("Load Error: Cannot load Matrix Mixer Crosspoint DSP value data\n\nLoaded: Links and "
                                  "sine, CH 1-4, Crosspoint group 1-4\nNot loaded: Crosspoint words, Matrix faders, "
                                  "Matrix buttons"));
    EXPECT_EQ(note(f.get()), QStringLiteral("Crosspoint words not written: writing again when it answers"));
    EXPECT_NE(unitSends(u), shownSends(f.get()));
    const cnsim::Value now = *u.value(refused);
    u.removeObject(refused);
    u.addObject(refused, now);
    ASSERT_TRUE(waitUntil([&] { return note(f.get()).isEmpty(); }, 10000ms)) << note(f.get()).toStdString();
    EXPECT_EQ(unitSends(u), shownSends(f.get()));
}

namespace {

// The send word of input I to output O as F's controls show them, worked out
// here from the gains of the input fader, the output fader and the knob,
// each 10^(dB/20) as a double, scaled by 2^29 and taken toward zero; a muted
// input or output, or an input soloed out, gives 0, an invert a negative word.
int32_t shownWord(Form* f, int i, int o) {
    bool anySolo = false;
    for (const TControlButton* b : f->cbtnMatrixInSolo)
        anySolo = anySolo || b->GetBtnActive();
    if (f->cbtnMatrixInMute[i]->GetBtnActive() || f->cbtnMatrixOutMute[o]->GetBtnActive() ||
        (anySolo && !f->cbtnMatrixInSolo[i]->GetBtnActive()))
        return 0;
    auto gain = [](double dB) { return static_cast<double>(std::pow(10.0L, static_cast<long double>(dB) / 20)); };
    const double sign = (f->cbtnMatrixInInvert[i]->GetBtnActive() ? -1 : 1) *
                        (f->cbtnMatrixOutInvert[o]->GetBtnActive() ? -1 : 1);
    const double t = gain(f->ckMatrix[i][o]->GetKnobPosition()) *
                     (gain(f->fdrMatrixOut[o]->GetFaderPosition()) * (gain(f->fdrMatrixIn[i]->GetFaderPosition())));
    return static_cast<int32_t>(std::trunc(536870912.0 * sign * t));
}

// The unit's words that differ from what F's controls show (by more than
// the last bit a double's rounding may give), as "input,output".
std::vector<std::string> wordsOutOfStep(cnsim::Unit& u, bool poe, Form* f) {
    std::vector<std::string> out;
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o)
            if (std::llabs(static_cast<long long>(wordOf(u, sendOid(poe, i, o))) - shownWord(f, i, o)) > 1)
                out.push_back(std::to_string(i) + "," + std::to_string(o));
    return out;
}

}  // namespace

// A load's matrix parts (the crosspoint levels in four groups, the words,
// the faders, the buttons) make the unit's send words only together. When
// the unit does not take a part after it took another (refused, or never
// answered), or may have taken some of a part it never answered, the load
// ends there and the unit's words are made from a matrix the panel does not
// show: they are named as not written and Save refuses their section until
// the unit takes them; once it answers they are written again from the
// controls, every one of the 156 what the panel shows, and Save files them.
// A first part the unit refuses whole changes nothing: no word is written.
TEST(KimbrelValues, ALoadEndingAtAnyMatrixPartWritesTheWordsAgainFromTheControls) {
    const QString waiting = QStringLiteral("Crosspoint words not written: writing again when it answers");
    const QString levels = QStringLiteral("Crosspoint"), words = QStringLiteral("Matrix Mixer Crosspoint DSP value"),
                  faders = QStringLiteral("Matrix Mixer Fader"), buttons = QStringLiteral("Matrix Mixer Button");
    const struct {
        const char* what;
        bool poe;
        const char* ip;
        std::string object;   // refused (read-only) or never answered
        bool dropped;
        QString ends;         // the section the load box names
        bool rewrite;         // the words wait to be written again
        QString saveRefused;  // the section Save refuses meanwhile
        const char* shot = nullptr;   // a screenshot while the words wait
    } cases[] = {
        {"levels group 1 refused", false, "127.0.31.70", levelOid(false, 3, 1), false, levels, false, {}},
        {"levels group 2 refused", false, "127.0.31.71", levelOid(false, 2, 4), false, levels, true, words},
        {"levels group 1 never answered", false, "127.0.31.72", levelOid(false, 3, 1), true, levels, true, levels},
        {"levels group 4 never answered", false, "127.0.31.73", levelOid(false, 12, 11), true, levels, true, levels},
        {"words refused whole", true, "127.0.31.74", sendOid(true, 0, 0), false, words, true, words},
        {"words never answered", false, "127.0.31.75", sendOid(false, 5, 1), true, words, true, words},
        {"faders refused", false, "127.0.31.76", oidOf(false, "Input Levels", "user_int_1"), false, faders, true,
         words},
        {"faders never answered", false, "127.0.31.77", oidOf(false, "Output Levels", "user_int_12"), true, faders,
         true, words, "kimbrel_load_words_not_written"},
        {"buttons refused", true, "127.0.31.78", oidOf(true, "Output Buttons", "user_int_3"), false, buttons, true,
         words},
        {"buttons never answered", false, "127.0.31.79", oidOf(false, "Input Buttons", "user_int_13"), true, buttons,
         true, words},
    };
    QTemporaryDir dir;
    // One case; a failed assertion ends only its own.
    auto run = [&](const auto& c) {
        auto& u = unit(c.poe, c.ip);
        // A unit whose words are what its matrix makes: every level, fader
        // and button at 0, every word 2^29.
        for (int i = 0; i < kMatrixInputs; ++i) {
            for (int o = 0; o < kMatrixOutputs; ++o) {
                setWord(u, levelOid(c.poe, i, o), 0);
                setWord(u, sendOid(c.poe, i, o), 536870912);
            }
            setWord(u, oidOf(c.poe, "Input Levels", "user_int_" + std::to_string(i + 1)), 0);
            setWord(u, oidOf(c.poe, "Input Buttons", "user_int_" + std::to_string(i + 1)), 0);
        }
        for (int o = 0; o < kMatrixOutputs; ++o) {
            setWord(u, oidOf(c.poe, "Output Levels", "user_int_" + std::to_string(o + 1)), 0);
            setWord(u, oidOf(c.poe, "Output Buttons", "user_int_" + std::to_string(o + 1)), 0);
        }
        auto fault = [&](bool on) {
            if (c.dropped) {
                u.dropRequestsNaming(c.object, on);
                return;
            }
            const cnsim::Value now = *u.value(c.object);
            u.removeObject(c.object);
            u.addObject(c.object, now, on ? cnsim::Access::ReadOnly : cnsim::Access::ReadWrite);
        };
        Dialogs::Recorder quiet;
        auto f = open(c.poe, c.ip);
        ASSERT_EQ(note(f.get()), QString());
        fault(true);
        // The second distinct file: its words are none the controls make.
        const QString file = QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/") +
                             (c.poe ? QStringLiteral("KimbrelPoE_distinct2.dcf") : QStringLiteral("Kimbrel_distinct2.dcf"));
        const QString box = loadInto(f.get(), file);
        EXPECT_TRUE(box.startsWith(QStringLiteral("Load Error: Cannot load %1 data\n\n").arg(c.ends)))
            << box.toStdString();
        if (!c.rewrite) {
            // Nothing of the matrix changed at the unit: its words stay, and
            // nothing writes them.
            fault(false);
            EXPECT_EQ(note(f.get()), QString());
            env().agent().clearJournal();
            serveFor(1500ms);
            EXPECT_TRUE(sets(c.ip).empty());
            EXPECT_EQ(wordsOutOfStep(u, c.poe, f.get()), std::vector<std::string>());
            EXPECT_EQ(wordOf(u, sendOid(c.poe, 7, 7)), 536870912);
            return;
        }
        EXPECT_TRUE(note(f.get()).endsWith(waiting)) << note(f.get()).toStdString();
        EXPECT_NE(wordsOutOfStep(u, c.poe, f.get()), std::vector<std::string>());
        {
            // Save names the section that waits (before any file dialog).
            Dialogs::Recorder rec;
            const QString name = dir.path() + QStringLiteral("/refused%1.dcf").arg(&c - cases);
            rec.Script({{Dialogs::Ok, name}});
            f->btn_SaveFileClick();
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_TRUE(rec.Requests()[0].text.startsWith(
                QStringLiteral("Save Error: Could not write %1 data\n\n").arg(c.saveRefused)))
                << rec.Requests()[0].text.toStdString();
            EXPECT_FALSE(QFile::exists(name));
        }
        if (c.dropped) {
            serveFor(1200ms);   // tried meanwhile, still silent
            EXPECT_TRUE(note(f.get()).endsWith(waiting)) << note(f.get()).toStdString();
        }
        if (c.shot) {
            f->SetStatus(0);   // as after the user's next action: the note in panel 2
            f->PageControl1->setCurrentWidget(f->MatrixSheet);
            serveFor(300ms);
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/%1.png").arg(c.shot)));
        }
        fault(false);
        ASSERT_TRUE(waitUntil([&] { return note(f.get()).isEmpty(); }, 20000ms)) << note(f.get()).toStdString();
        EXPECT_EQ(wordsOutOfStep(u, c.poe, f.get()), std::vector<std::string>());
        // Save files the unit's words, which are what the controls show.
        const QByteArray saved = saveOf(f.get(), dir.path() + QStringLiteral("/%1.dcf").arg(&c - cases));
        const KimbrelFile::Decoded d = KimbrelFile::Decode(c.poe, saved);
        ASSERT_FALSE(d.failed);
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o)
                ASSERT_EQ(d.settings.sends[o * kMatrixInputs + i], wordOf(u, sendOid(c.poe, i, o))) << i << "," << o;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
    }
}

// A linked gain, mute or invert sets the partner's register as the sender's
// and gives each channel the gain word of its own strip: a fader move keeps
// the partner's own mute and invert in its word, a mute or invert keeps its
// own gain. On pairs whose gains and buttons differ, each channel's word is
// what its own fader and buttons show, in the unit and after each move.
TEST(KimbrelValues, ALinkedGainMuteOrInvertGivesEachChannelTheWordOfItsOwnStrip) {
    // A gain strip: its word and its two registers at the unit, its controls.
    struct Strip {
        std::string word, gain, bits;
        TFader* fader = nullptr;
        TControlButton *mute = nullptr, *invert = nullptr;
    };
    auto strip = [](bool poe, bool output, int c, Form* f = nullptr) {
        const std::string chain = "CH" + std::to_string(c + 1) + (output ? " Output Processing/" : " Input Processing/");
        const std::string regs = poe ? chain + "Gain Settings" : chain + "Ch" + std::to_string(c + 1) + " Gain";
        Strip s{oidOf(poe, chain + "Gain", "g"), oidOf(poe, regs, "user_int_1"), oidOf(poe, regs, "user_int_2")};
        if (f) {
            const Form::Channel& ch = f->Ch[c];
            s.fader = output ? ch.fdrOutGain : ch.fdrGain;
            s.mute = output ? ch.cbtnOutGainMute : ch.cbtnGainMute;
            s.invert = output ? ch.cbtnOutGainInvert : ch.cbtnGainInvert;
        }
        return s;
    };
    // The word a strip's controls make, from the coefficient library.
    auto shownGain = [](const Strip& s) {
        return s.mute->GetBtnActive() ? 0 : (s.invert->GetBtnActive() ? -1 : 1) * w(CRUNCHER_Gain(s.fader->GetFaderPosition()));
    };
    const struct {
        const char* what;
        bool poe, output;
        const char* ip;
        int32_t link;
        int sender;
        int32_t partnerGain, partnerBits;   // the partner's registers before
        std::function<void(const Strip&)> act;
        int32_t partnerWord;                // its word after, worked out here
    } cases[] = {
        {"a gain onto an inverted partner", false, false, "127.0.31.80", 1, 0, -30, 2,
         [](const Strip& s) { change(s.fader, -10); }, -w(CRUNCHER_Gain(-10))},
        {"an unmute onto a quieter partner", false, false, "127.0.31.82", 2, 2, -30, 1,
         [](const Strip& s) {
             click(s.mute);   // muted at the panel and the unit first
             click(s.mute);
         },
         w(CRUNCHER_Gain(-30))},
        {"an invert onto a quieter partner", false, false, "127.0.31.83", 2, 2, -30, 0,
         [](const Strip& s) { click(s.invert); }, -w(CRUNCHER_Gain(-30))},
        {"a PoE input gain onto a muted partner", true, false, "127.0.31.84", 1, 0, -20, 1,
         [](const Strip& s) { change(s.fader, -6); }, 0},
        {"a PoE output invert onto a quieter partner", true, true, "127.0.31.85", 8, 2, -25, 0,
         [](const Strip& s) { click(s.invert); }, -w(CRUNCHER_Gain(-25))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& u = unit(c.poe, c.ip);
        Dialogs::Recorder quiet;
        {
            const Strip p = strip(c.poe, c.output, c.sender + 1);
            const Strip s = strip(c.poe, c.output, c.sender);
            setWord(u, oidOf(c.poe, "StereoLink", "user_int_1"), c.link);
            setWord(u, s.gain, 0);
            setWord(u, s.bits, 0);
            setWord(u, s.word, w(CRUNCHER_Gain(0)));
            setWord(u, p.gain, c.partnerGain);
            setWord(u, p.bits, c.partnerBits);
            setWord(u, p.word, (c.partnerBits & 1) ? 0 : (c.partnerBits & 2 ? -1 : 1) * w(CRUNCHER_Gain(c.partnerGain)));
        }
        auto f = open(c.poe, c.ip);
        const Strip s = strip(c.poe, c.output, c.sender, f.get());
        const Strip p = strip(c.poe, c.output, c.sender + 1, f.get());
        ASSERT_NE(s.fader, nullptr);
        ASSERT_EQ(p.fader->GetFaderPosition(), c.partnerGain);
        c.act(s);
        EXPECT_EQ(panel2(f.get()), QString());
        EXPECT_EQ(wordOf(u, p.word), c.partnerWord);
        for (const Strip* x : {&s, &p}) {
            SCOPED_TRACE(x->fader->objectName().toStdString());
            EXPECT_EQ(wordOf(u, x->word), shownGain(*x));
            EXPECT_EQ(wordOf(u, x->gain), x->fader->GetFaderPosition());
            EXPECT_EQ(wordOf(u, x->bits), (x->mute->GetBtnActive() ? 1 : 0) + (x->invert->GetBtnActive() ? 2 : 0));
        }
        // The pair still plays what a reopened panel reads.
        auto g = open(c.poe, c.ip);
        const Strip q = strip(c.poe, c.output, c.sender + 1, g.get());
        EXPECT_EQ(q.fader->GetFaderPosition(), p.fader->GetFaderPosition());
        EXPECT_EQ(shownGain(q), wordOf(u, p.word));
    }
}

// A linked gain, mute or invert carries the partner's strip. On every
// linked pair of both panels, with the partner's channel refused or never
// answered at opening, the sender's gain, mute and invert go to neither
// channel: no SET, the unit's registers as they were, the sender showing
// the unit's value again, panel 2 naming the partner. Once the partner
// answers and the kit has read it, each move is sent, each channel with the
// word of its own strip (worked out here from a model of the two strips).
TEST(KimbrelValues, ALinkedGainMuteOrInvertWaitsUntilThePartnerIsRead) {
    struct Model {
        int dB;
        bool mute, invert;
        int32_t word() const { return mute ? 0 : (invert ? -1 : 1) * w(CRUNCHER_Gain(dB)); }
        int32_t bits() const { return (mute ? 1 : 0) + (invert ? 2 : 0); }
    };
    enum class Move { Gain, Mute, Invert };
    struct Row {
        bool poe, output;
        int sender;   // the partner is the next channel
        int32_t link;
        bool dropped; // else refused
    };
    std::vector<Row> rows;
    for (bool dropped : {true, false}) {
        for (bool poe : {false, true})
            for (int pair = 0; pair < 2; ++pair)
                rows.push_back({poe, false, 2 * pair, 1 << pair, dropped});
        for (int pair = 0; pair < 2; ++pair)
            rows.push_back({true, true, 2 * pair, 4 << pair, dropped});
    }
    int n = 0;
    for (const Row& r : rows) {
        const int s = r.sender, p = r.sender + 1;
        const std::string chain = r.output ? " Output Processing/" : " Input Processing/";
        SCOPED_TRACE(std::string(r.poe ? "PoE" : "4 I/O") + chain + std::to_string(s + 1) + "-" +
                     std::to_string(p + 1) + (r.dropped ? " never answered" : " refused"));
        const std::string ip = "127.0.36." + std::to_string(10 + n);
        const Move first = std::array{Move::Gain, Move::Mute, Move::Invert}[n % 3];
        ++n;
        auto& u = unit(r.poe, ip);
        struct Regs {
            std::string word, gain, bits;
        };
        const auto regsOf = [&](int c) {
            const std::string ch = "CH" + std::to_string(c + 1) + chain;
            const std::string regs = r.poe ? ch + "Gain Settings" : ch + "Ch" + std::to_string(c + 1) + " Gain";
            return Regs{oidOf(r.poe, ch + "Gain", "g"), oidOf(r.poe, regs, "user_int_1"), oidOf(r.poe, regs, "user_int_2")};
        };
        const Regs regs[2] = {regsOf(s), regsOf(p)};
        const std::string faulty = oidOf(
            r.poe, "CH" + std::to_string(p + 1) + chain + (r.output ? "Limiter/Compressor" : "Compressor/Compressor"),
            "threshold");
        Model strips[2] = {{-10, first == Move::Mute, false}, {-40, first == Move::Gain, false}};
        setWord(u, oidOf(r.poe, "StereoLink", "user_int_1"), r.link);
        for (int k : {0, 1}) {
            setWord(u, regs[k].word, strips[k].word());
            setWord(u, regs[k].gain, strips[k].dB);
            setWord(u, regs[k].bits, strips[k].bits());
        }
        const cnsim::Value kept = *u.value(faulty);
        const auto fault = [&](bool on) {
            if (r.dropped)
                u.dropRequestsNaming(faulty, on);
            else if (on)
                u.removeObject(faulty);
            else
                u.addObject(faulty, kept);
        };
        const auto expectUnitHolds = [&] {
            for (int k : {0, 1}) {
                SCOPED_TRACE(k ? "partner" : "sender");
                EXPECT_EQ(wordOf(u, regs[k].word), strips[k].word());
                EXPECT_EQ(wordOf(u, regs[k].gain), strips[k].dB);
                EXPECT_EQ(wordOf(u, regs[k].bits), strips[k].bits());
            }
        };
        Dialogs::Recorder quiet;
        fault(true);
        auto f = open(r.poe, ip);
        const Form::Channel &sc = f->Ch[s], &pc = f->Ch[p];
        TFader* fader = r.output ? sc.fdrOutGain : sc.fdrGain;
        TControlButton* mute = r.output ? sc.cbtnOutGainMute : sc.cbtnGainMute;
        TControlButton* invert = r.output ? sc.cbtnOutGainInvert : sc.cbtnGainInvert;
        TFader* pFader = r.output ? pc.fdrOutGain : pc.fdrGain;
        TControlButton* pMute = r.output ? pc.cbtnOutGainMute : pc.cbtnGainMute;
        TControlButton* pInvert = r.output ? pc.cbtnOutGainInvert : pc.cbtnGainInvert;
        ASSERT_TRUE(fader->isEnabled());
        ASSERT_FALSE(pFader->isEnabled());
        const auto act = [&](Move m) {
            switch (m) {
            case Move::Gain: change(fader, -12); break;
            case Move::Mute: click(mute); break;
            case Move::Invert: click(invert); break;
            }
        };
        const QString partner = (r.poe ? (r.output ? QStringLiteral("Output CH ") : QStringLiteral("Input CH "))
                                       : QStringLiteral("CH ")) +
                                QString::number(p + 1);
        env().agent().clearJournal();
        for (Move m : {Move::Gain, Move::Mute, Move::Invert}) {
            SCOPED_TRACE(int(m));
            act(m);
            EXPECT_TRUE(sets(ip).empty());
            EXPECT_EQ(fader->GetFaderPosition(), strips[0].dB);
            EXPECT_EQ(mute->GetBtnActive(), strips[0].mute);
            EXPECT_EQ(invert->GetBtnActive(), strips[0].invert);
            const QString shown = panel2(f.get());
            EXPECT_TRUE(shown.startsWith(partner) && shown.contains(QStringLiteral(" not read"))) << shown.toStdString();
        }
        expectUnitHolds();

        fault(false);
        ASSERT_TRUE(waitUntil([&] { return pFader->isEnabled() && note(f.get()).isEmpty(); }, 15000ms))
            << note(f.get()).toStdString();
        for (int k = 0; k < 3; ++k) {
            const Move m = std::array{Move::Gain, Move::Mute, Move::Invert}[(int(first) + k) % 3];
            SCOPED_TRACE(int(m));
            Model& x = strips[0];
            Model& y = strips[1];
            if (m == Move::Gain) {
                x.dB = y.dB = -12;
            } else {
                (m == Move::Mute ? x.mute : x.invert) ^= true;
                y.mute = x.mute;
                y.invert = x.invert;
            }
            // The first move gives the partner another word than the
            // sender's strip would.
            if (k == 0) {
                const Model sender = x;
                EXPECT_NE(y.word(), sender.word());
            }
            env().agent().clearJournal();
            act(m);
            EXPECT_EQ(sets(ip).size(), 1u);
            expectUnitHolds();
            EXPECT_EQ(pFader->GetFaderPosition(), y.dB);
            EXPECT_EQ(pMute->GetBtnActive(), y.mute);
            EXPECT_EQ(pInvert->GetBtnActive(), y.invert);
            EXPECT_EQ(panel2(f.get()), QString());
        }
    }
}

// The crosspoint value box over a knob a lost write left unknown takes no
// entry: nothing is sent, the knob and the box keep the level it had, and
// panel 2 says what waits. Once the level is read again, the box sends.
TEST(KimbrelValues, TheValueBoxTakesNoEntryWhileItsKnobIsUnknown) {
    const std::string ip = "127.0.31.86";
    auto& u = unit(false, ip);
    const std::string level = levelOid(false, 2, 4);   // ck0305
    setWord(u, level, -50);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    TControlKnob* k = f->ckMatrix[2][4];
    QLineEdit* box = f->edMixerValue;
    clickFace(k);
    u.dropRequestsNaming(level, true);
    type(box, QStringLiteral("-20"), Qt::Key_Return);   // never answered
    ASSERT_FALSE(k->isEnabled());
    EXPECT_EQ(k->GetKnobPosition(), -50.0);
    EXPECT_EQ(box->text(), QStringLiteral("-50"));
    const QString waiting = QStringLiteral("Crosspoint group 2 In 3 to CO 1") + kAgain;
    env().agent().clearJournal();
    type(box, QStringLiteral("-30"), Qt::Key_Return);
    EXPECT_TRUE(sets(ip).empty());
    EXPECT_EQ(k->GetKnobPosition(), -50.0);
    EXPECT_EQ(box->text(), QStringLiteral("-50"));
    EXPECT_EQ(panel2(f.get()), waiting);
    // It answers, holding what another writer set meanwhile.
    setWord(u, level, -45);
    u.dropRequestsNaming(level, false);
    ASSERT_TRUE(waitUntil([&] { return k->isEnabled(); }, 5000ms));
    EXPECT_EQ(k->GetKnobPosition(), -45.0);
    EXPECT_EQ(box->text(), QStringLiteral("-45"));
    env().agent().clearJournal();
    type(box, QStringLiteral("-30"), Qt::Key_Return);
    const auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].varbinds[1].first, level);
    EXPECT_EQ(j[0].varbinds[1].second.integer, -30);
    EXPECT_EQ(k->GetKnobPosition(), -30.0);
    EXPECT_TRUE(rec.Requests().empty());
}

// A link copies the pair's first channel as the unit holds it: while a
// value of that channel is unknown (a write of it went unanswered), the
// copy is not sent, the box shows the unit's state again and panel 2 says
// what waits; once the value is read again, the copy goes.
TEST(KimbrelValues, ALinkCopyOfAChannelWithAnUnknownValueWaitsForItsRead) {
    const std::string ip = "127.0.31.50";
    auto& u = unit(true, ip);
    const std::string threshold = oidOf(true, "CH1 Input Processing/Compressor/Compressor", "threshold");
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    u.dropRequestsNaming(threshold, true);
    change(f->Ch[0].cklCompThresh, -10);
    ASSERT_FALSE(f->Ch[0].cklCompThresh->isEnabled());
    env().agent().clearJournal();
    click(f->cbInLink[0]);
    EXPECT_TRUE(sets(ip).empty());
    EXPECT_FALSE(f->cbInLink[0]->isChecked());
    EXPECT_EQ(panel2(f.get()), note(f.get()));
    EXPECT_EQ(note(f.get()), QStringLiteral("Input CH 1 compressor threshold") + kAgain);
    setWord(u, threshold, *KimbrelWords::Threshold(-20));
    u.dropRequestsNaming(threshold, false);
    ASSERT_TRUE(waitUntil([&] { return f->Ch[0].cklCompThresh->isEnabled(); }, 5000ms));
    env().agent().clearJournal();
    click(f->cbInLink[0]);
    const auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 28u);
    EXPECT_EQ(j[0].varbinds[20].first, oidOf(true, "CH2 Input Processing/Compressor/Compressor", "threshold"));
    EXPECT_EQ(j[0].varbinds[20].second.integer, *KimbrelWords::Threshold(-20));
    EXPECT_TRUE(f->cbInLink[0]->isChecked());
    EXPECT_EQ(f->Ch[1].cklCompThresh->GetKnobPosition(), -20.0);
    EXPECT_TRUE(rec.Requests().empty());
}

// Every word a row or column write makes carries the unit's values of the
// other controls: a crosspoint past its knob's end (+5 dB, shown 0 dB) and
// a gain fader past its end (+20 dB, shown +12 dB) as the unit holds them.
TEST(KimbrelValues, AWriteCarriesTheUnitsValueOfAKnobOrFaderShownAtItsEnd) {
    for (bool poe : {false, true}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.31.25" : "127.0.31.24";
        auto& u = unit(poe, ip);
        setWord(u, levelOid(poe, 0, 1), 5);
        const std::string gainReg = poe ? oidOf(true, "CH1 Input Processing/Gain Settings", "user_int_1")
                                        : oidOf(false, "CH1 Input Processing/Ch1 Gain", "user_int_1");
        const std::string gainWord = oidOf(poe, "CH1 Input Processing/Gain", "g");
        setWord(u, gainReg, 20);
        setWord(u, gainWord, w(CRUNCHER_Gain(20)));
        Dialogs::Recorder quiet;
        auto f = open(poe, ip);
        EXPECT_EQ(f->ckMatrix[0][1]->GetKnobPosition(), 0.0);
        EXPECT_EQ(f->Ch[0].fdrGain->GetFaderPosition(), 12);
        // Input 1's fader: its row of words, In 1 to Out2 at +5 dB.
        env().agent().clearJournal();
        change(f->fdrMatrixIn[0], -10);
        auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 13u);
        EXPECT_EQ(j[0].varbinds[1].first, sendOid(poe, 0, 1));
        EXPECT_NEAR(static_cast<double>(j[0].varbinds[1].second.integer),
                    536870912.0 * std::pow(10.0, -10.0 / 20.0) * std::pow(10.0, 5.0 / 20.0), 1.0);
        // Channel 1's invert: the gain word of +20 dB, inverted.
        env().agent().clearJournal();
        clickFace(f->Ch[0].cbtnGainInvert);
        j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 2u);
        EXPECT_EQ(j[0].varbinds[0].first, gainWord);
        EXPECT_EQ(j[0].varbinds[0].second.integer, -w(CRUNCHER_Gain(20)));
        EXPECT_EQ(j[0].varbinds[1].second.integer, 2);
    }
}

// A matrix part not read at open holds the whole matrix, the value box with
// it; a whole Load brings every part back.
TEST(KimbrelValues, AWholeLoadBringsBackAMatrixPartNotRead) {
    const std::string ip = "127.0.31.26";
    auto& u = unit(false, ip);
    const std::string gone = levelOid(false, 4, 7);   // group 3 (outputs CO 1-3 ... 7-9)
    const cnsim::Value kept = *u.value(gone);
    u.removeObject(gone);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    u.addObject(gone, kept);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(note(f.get()), QStringLiteral("Crosspoint group 3 not read from the unit: reading again when it answers"));
    EXPECT_FALSE(f->edMixerValue->isEnabled());
    EXPECT_FALSE(f->ckMatrix[0][0]->isEnabled());
    EXPECT_FALSE(f->fdrMatrixOut[11]->isEnabled());
    EXPECT_TRUE(f->Ch[0].cklLimitThresh->isEnabled());   // a channel's, on the same page
    f->PageControl1->setCurrentWidget(f->MatrixSheet);
    serveFor(300ms);
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/kimbrel_matrix_unread.png")));
    EXPECT_TRUE(loadInto(f.get(), QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/Kimbrel_distinct.dcf"))
                    .startsWith(QStringLiteral("Configuration loaded.")));
    EXPECT_EQ(note(f.get()), QString());
    EXPECT_TRUE(f->edMixerValue->isEnabled());
    EXPECT_TRUE(f->ckMatrix[4][7]->isEnabled());
    EXPECT_TRUE(f->fdrMatrixOut[11]->isEnabled());
}

// The unit keeps a gain in whole dB and a filter's frequency in whole hertz
// (its registers), from which a read makes the words again: a gain fader and
// a filter knob take whole values, so that the words a typed value makes are
// the ones a read, a Save and a Load make again.
TEST(KimbrelValues, GainsAndFilterFrequenciesAreTakenWholeAsTheUnitKeepsThem) {
    for (bool poe : {false, true}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.31.28" : "127.0.31.27";
        unit(poe, ip);
        Dialogs::Recorder quiet;
        auto f = open(poe, ip);
        const std::string gainWord = oidOf(poe, "CH2 Input Processing/Gain", "g");
        const std::string gainReg = poe ? oidOf(true, "CH2 Input Processing/Gain Settings", "user_int_1")
                                        : oidOf(false, "CH2 Input Processing/Ch2 Gain", "user_int_1");
        env().agent().clearJournal();
        type(f->Ch[1].fdrGain->ValueBox(), QStringLiteral("-58.6"), Qt::Key_Return);
        EXPECT_EQ(f->Ch[1].fdrGain->GetFaderPosition(), -59.0);
        auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 2u);
        EXPECT_EQ(j[0].varbinds[0].first, gainWord);
        EXPECT_EQ(j[0].varbinds[0].second.integer, w(CRUNCHER_Gain(-59)));
        EXPECT_EQ(j[0].varbinds[1].first, gainReg);
        EXPECT_EQ(j[0].varbinds[1].second.integer, -59);
        // A matrix output fader: its register and its column's words alike.
        f->PageControl1->setCurrentWidget(f->MatrixSheet);
        QCoreApplication::processEvents();
        env().agent().clearJournal();
        type(f->fdrMatrixOut[0]->ValueBox(), QStringLiteral("-7.8"), Qt::Key_Return);
        EXPECT_EQ(f->fdrMatrixOut[0]->GetFaderPosition(), -8.0);
        j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 14u);
        EXPECT_EQ(j[0].varbinds[13].second.integer, -8);
        if (poe) {
            f->PageControl1->setCurrentIndex(3);
            QCoreApplication::processEvents();
            env().agent().clearJournal();
            type(f->Ch[0].cklOutHighPassFreq->ValueBox(), QStringLiteral("741.3"), Qt::Key_Return);
            EXPECT_EQ(f->Ch[0].cklOutHighPassFreq->GetKnobPosition(), 741.0);
            j = sets(ip);
            ASSERT_EQ(j.size(), 1u);
            ASSERT_EQ(j[0].varbinds.size(), 6u);
            EXPECT_EQ(j[0].varbinds[1].second.integer, w(CRUNCHER_HP_LP_Filter(2, 2, 2, 741, 0, 1)));
            EXPECT_EQ(j[0].varbinds[4].second.integer, 741);
        }
        // Read again as set.
        auto g = open(poe, ip);
        EXPECT_EQ(g->Ch[1].fdrGain->GetFaderPosition(), -59.0);
        EXPECT_EQ(g->fdrMatrixOut[0]->GetFaderPosition(), -8.0);
        if (poe) {
            EXPECT_EQ(g->Ch[0].cklOutHighPassFreq->GetKnobPosition(), 741.0);
        }
    }
}

// A band's "a" word that no width gives back (the largest word, a band
// narrower than a millionth of an octave): shown at the width knob's end and named,
// and carried as it is by the band's gain and frequency writes until the
// user sets the width.
TEST(KimbrelValues, ABandsWordNoWidthGivesBackIsCarriedAsTheUnitsOwn) {
    for (bool poe : {false, true}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.31.30" : "127.0.31.29";
        auto& u = unit(poe, ip);
        const std::string band = poe ? "CH1 Output Processing/Parametric 1" : "CH1 Input Processing/Parametric 1";
        const std::string g = oidOf(poe, band, "g"), b = oidOf(poe, band, "b"), a = oidOf(poe, band, "a");
        setWord(u, g, w(CRUNCHER_ParaEQ(2, 0, 0, 0)));
        setWord(u, b, w(CRUNCHER_ParaEQ(1, 1000, 0, 0)));
        setWord(u, a, INT32_MAX);
        Dialogs::Recorder quiet;
        auto f = open(poe, ip);
        const Form::Channel& s = f->Ch[0];
        EXPECT_EQ(note(f.get()), (poe ? QStringLiteral("Output CH 1") : QStringLiteral("CH 1")) +
                                     QStringLiteral(" outside a control's range"));
        env().agent().clearJournal();
        change(s.cklEQGain[0], 3);
        change(s.cklEQFreq[0], 2000);
        auto j = sets(ip);
        ASSERT_EQ(j.size(), 2u);
        EXPECT_EQ(j[0].varbinds[1].first, a);
        EXPECT_EQ(j[0].varbinds[1].second.integer, INT32_MAX);
        EXPECT_EQ(j[1].varbinds[0].first, a);
        EXPECT_EQ(j[1].varbinds[0].second.integer, INT32_MAX);
        EXPECT_EQ(wordOf(u, a), INT32_MAX);
        // Set by the user, the width is the knob's from then on.
        env().agent().clearJournal();
        change(s.cklEQBw[0], 1.0);
        change(s.cklEQGain[0], 2);
        j = sets(ip);
        ASSERT_EQ(j.size(), 2u);
        EXPECT_EQ(j[0].varbinds[0].second.integer, w(CRUNCHER_ParaEQ(0, 2000, 3, 1.0)));
        EXPECT_EQ(j[1].varbinds[1].second.integer, w(CRUNCHER_ParaEQ(0, 2000, 2, 1.0)));
        EXPECT_EQ(note(f.get()), QString());
    }
}
