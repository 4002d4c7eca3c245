// What the interface panels (Pravik and Zunder) know of the unit, driven by
// real mouse and key input against cnsim: a write the unit never answered
// makes unknown only what it carried, read again once the unit answers; a
// load part the unit refused shows the unit's values again; a click that
// moves nothing sends nothing; a unit read back saves words that load into
// another unit word for word; a linked partner takes the value its write
// carried.
#include "PravikCtl.h"
#include "ZunderCtl.h"
#include "tests/pravik/PanelTestSupport.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "TAlignedEdit.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "IoDevice.h"
#include "IoWords.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>

#include <functional>
#include <iterator>
#include <memory>
#include <set>

using namespace iotest;
using namespace std::chrono_literals;

namespace {

int32_t w(double v) { return *cruncher::toWord(v); }

std::string oid(const char* file, const QString& block, const char* param) {
    return oidOf(QLatin1String(file), block, QLatin1String(param));
}

// One panel of either family, opened on ADDRESS and shown.
struct Opened {
    PluginEntry::SetupStatus setup;
    std::unique_ptr<TIoPanelForm> f;
    ~Opened() {
        if (f)
            f->close();
        f.reset();
        QCoreApplication::processEvents();
    }
};
template <class Form, class Model>
void Open(Opened& o, const Model& m, const std::string& address, bool demo = false) {
    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(address);
    a.demo = demo;
    a.setup = &o.setup;
    typename Form::Options opts;
    opts.folder = QStringLiteral(HALVANE_BIN_DIR);
    o.f = std::make_unique<Form>(m, a, opts);
    o.f->show();
}

// The models, each with its unit, its description file and its golden file.
struct Model {
    const char* unit;   // cnsim's model
    const char* file;   // description and golden file ("PravikK8")
    const char* family; // the fixtures' folder
    std::function<void(Opened&, const std::string&)> open;
};
const Model kPravikK8{"Pravik K8", "PravikK8", "pravik",
                      [](Opened& o, const std::string& a) { Open<TPravikCtlForm>(o, TPravikFormModel::K8(), a); }};
const Model kPravikV2{"Pravik V2", "PravikV2", "pravik",
                      [](Opened& o, const std::string& a) { Open<TPravikCtlForm>(o, TPravikFormModel::V2(), a); }};
const Model kPravikJ3{"Pravik J3", "PravikJ3", "pravik",
                      [](Opened& o, const std::string& a) { Open<TPravikCtlForm>(o, TPravikFormModel::J3(), a); }};
const Model kZunderK8{"Zunder K8", "ZunderK8", "zunder",
                      [](Opened& o, const std::string& a) { Open<TZunderCtlForm>(o, TZunderFormModel::K8(), a); }};
const Model kZunderV2{"Zunder V2", "ZunderV2", "zunder",
                      [](Opened& o, const std::string& a) { Open<TZunderCtlForm>(o, TZunderFormModel::V2(), a); }};

TPravikCtlForm* asPravik(TIoPanelForm* f) { return static_cast<TPravikCtlForm*>(f); }
TZunderCtlForm* asZunder(TIoPanelForm* f) { return static_cast<TZunderCtlForm*>(f); }
TPravikCtlForm* pravik(const Opened& o) { return asPravik(o.f.get()); }

// Every value control of F a user sets, but the corner's "Meters Enabled".
std::vector<QObject*> userControls(TIoPanelForm* f) {
    std::vector<QObject*> out;
    for (QObject* c : PanelKit::ValueControls(f))
        if (c != f->cb_MetersEnabled)
            out.push_back(c);
    return out;
}

}  // namespace

TEST(IoValues, ALostWriteMakesUnknownOnlyWhatItCarriedUntilTheUnitAnswersAgain) {
    // Each case: the unit leaves one object's requests unanswered while the
    // user acts; what the write carried (and a linked partner's
    // counterparts) is disabled and named, nothing else; once the unit
    // answers, the kit reads it again within seconds and it shows the
    // unit's value (the write never reached it) and takes the next move.
    struct Case {
        const char* name;
        const Model* model;
        const char* address;
        int32_t linkWord;   // -1: the model has none
        QString block;      // the object the unit leaves unanswered
        const char* param;
        std::function<void(TIoPanelForm*)> act;
        std::function<std::vector<QObject*>(TIoPanelForm*)> unknown;
        QString named;
    };
    const QString again = QStringLiteral(" not read from the unit: reading again when it answers");
    const Case cases[] = {
        {"Pravik K8 ratio typed", &kPravikK8, "127.0.33.2", 0, "CH3 Input Processing/Compressor/Compressor",
         "dsp_ratio", [](TIoPanelForm* f) { TypeInto(asPravik(f)->CompRatioKnobs[2], "7"); },
         [](TIoPanelForm* f) { return std::vector<QObject*>{asPravik(f)->CompRatioKnobs[2]}; },
         "CH 3 ratio" + again},
        {"Pravik K8 mid frequency of a linked pair typed", &kPravikK8, "127.0.33.3", 1,
         "CH1 Input Processing/Parametric 1", "b",
         [](TIoPanelForm* f) { TypeInto(asPravik(f)->EQFreqKnobs[0], "1500"); },
         [](TIoPanelForm* f) {
             auto* p = asPravik(f);
             return std::vector<QObject*>{p->EQFreqKnobs[0], p->EQGainKnobs[0], p->EQFreqKnobs[1]};
         },
         "CH 1 (mid freq, mid sweep), CH 2 mid freq" + again},
        {"Pravik K8 mute clicked", &kPravikK8, "127.0.33.4", 0, "CH5 Input Processing/Gain Settings", "user_int_2",
         [](TIoPanelForm* f) { ClickOn(f->MuteButtons[4]); },
         [](TIoPanelForm* f) {
             return std::vector<QObject*>{f->MuteButtons[4], f->GainFaders[4], f->InvertButtons[4]};
         },
         "CH 5 (gain, invert, mute)" + again},
        {"Pravik J3 link clicked", &kPravikJ3, "127.0.33.5", 0, "StereoLink", "user_int_1",
         [](TIoPanelForm* f) { ClickOn(f->LinkBoxes[0]); },
         [](TIoPanelForm* f) {
             std::vector<QObject*> all(f->LinkBoxes.begin(), f->LinkBoxes.end());
             all.insert(all.end(), f->MonoMixBoxes.begin(), f->MonoMixBoxes.end());
             all.push_back(asPravik(f)->cbSingleChMode);
             return all;
         },
         // A link box is also its pair's first channel's (it copies it): it
         // is named once. The copy waits for the box to be read again.
         "Links and mono mixes (link input CH2-CH3, link input CH4-CH5, mono mix CH2-CH3, mono mix CH4-CH5, "
         "single channel mode)" +
             again + "; CH 3 copy of CH 2 not written: writing again when it answers"},
        {"Zunder K8 delay of a linked pair typed", &kZunderK8, "127.0.33.6", 1, "CH2 Output Processing/Delay 10ms",
         "delay_1", [](TIoPanelForm* f) { TypeInto(f->DelayKnobs[1], "4.5"); },
         [](TIoPanelForm* f) { return std::vector<QObject*>{f->DelayKnobs[1], f->DelayKnobs[0]}; },
         "CH 1 delay, CH 2 delay" + again},
        {"Zunder V2 limiter bypass clicked", &kZunderV2, "127.0.33.7", -1, "CH1 Output Processing/Limiter/Compressor",
         "dsp_bypass", [](TIoPanelForm* f) { ClickOn(asZunder(f)->LimiterBypassButtons[0]); },
         [](TIoPanelForm* f) { return std::vector<QObject*>{asZunder(f)->LimiterBypassButtons[0]}; },
         "CH 1 limiter bypass" + again},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& u = env().unit(c.model->unit, c.address);
        if (c.linkWord >= 0)
            u.setValue(oid(c.model->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(c.linkWord));
        const std::string dropped = oid(c.model->file, c.block, c.param);
        ASSERT_FALSE(dropped.empty());
        Dialogs::Recorder rec;
        Opened o;
        c.model->open(o, c.address);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        ASSERT_EQ(f->ReadBack().Note(), QString());
        const std::vector<QObject*> unknown = c.unknown(f);
        std::vector<double> before;
        for (QObject* x : unknown)
            before.push_back(*PanelKit::Shown(x));

        u.dropRequestsNaming(dropped, true);
        c.act(f);
        EXPECT_EQ(f->ReadBack().Note(), c.named);
        for (QObject* x : userControls(f)) {
            const bool lost = std::find(unknown.begin(), unknown.end(), x) != unknown.end();
            EXPECT_EQ(static_cast<QWidget*>(x)->isEnabled(), !lost) << x->objectName().toStdString();
        }
        if (c.model == &kPravikK8 && std::string(c.param) == "user_int_2") {
            // As panel 2 shows it after the next action that succeeds.
            f->SetPanel2(QString());
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/pravik_k8_lost_write.png")));
        }
        // Still unanswered: what the user moved stays unknown, however often
        // the kit tries (a partner's channel answers its own read).
        serveFor(800ms);
        EXPECT_FALSE(static_cast<QWidget*>(unknown.front())->isEnabled());

        // The unit answers again. A copy waiting for its box goes out in a
        // round after the box's read, so the note clears after the controls.
        u.dropRequestsNaming(dropped, false);
        EXPECT_TRUE(waitUntil([&] {
            return f->ReadBack().Note().isEmpty() &&
                   std::all_of(unknown.begin(), unknown.end(),
                               [](QObject* x) { return static_cast<QWidget*>(x)->isEnabled(); });
        }, 5000ms));
        for (size_t k = 0; k < unknown.size(); ++k)
            EXPECT_EQ(*PanelKit::Shown(unknown[k]), before[k]) << unknown[k]->objectName().toStdString();
        EXPECT_EQ(f->ReadBack().Note(), QString());
        EXPECT_TRUE(rec.Requests().empty());
        // And it is usable: the same move goes to the unit.
        env().agent().clearJournal();
        c.act(f);
        bool sent = false;
        for (const auto& e : env().journal(c.address, 0xA3))
            for (const auto& vb : e.varbinds)
                sent = sent || vb.first == dropped;
        EXPECT_TRUE(sent);
        EXPECT_EQ(f->ReadBack().Note(), QString());
        EXPECT_EQ(f->StatusPanel2->Text(), QString());
    }
}

TEST(IoValues, ALoadPartTheUnitRefusesShowsTheUnitsValuesAgain) {
    // The unit refuses channel 4's part (one of its objects cannot be
    // written; an SNMP SET is all or nothing): channels 1-3 are the file's,
    // channel 4 shows what the unit kept, values with no control included,
    // is usable and saves as the unit has it; 5-8 (and the Pravik's mixer
    // after them) were neither shown nor sent. The Pravik's link word went
    // before: the mixer it stands for is written once the unit answers.
    struct Case {
        const Model* model;
        const char* address;
        QString block;
        const char* param;
        const char* general;
        const char* later;   // the parts after the channels
    };
    const Case cases[] = {
        {&kPravikK8, "127.0.33.10", "CH4 Input Processing/Low Shelf", "a", "Links and mono mixes",
         ", Mono mix crosspoints"},
        {&kZunderK8, "127.0.33.11", "CH4 Output Processing/Limiter/Compressor", "threshold", "Links", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->file);
        auto& u = env().unit(c.model->unit, c.address);
        Opened o;
        c.model->open(o, c.address);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        QGroupBox* fourth = f->findChild<QGroupBox*>(std::string(c.model->family) == "pravik" ? "gbInput4" : "gbOutput4");
        ASSERT_TRUE(fourth);
        const std::vector<PanelKit::Kept> before = PanelKit::Keep(PanelKit::ValueControls(fourth));
        std::array<double, 3> hidden{};
        if (std::string(c.model->family) == "pravik")
            hidden = {pravik(o)->LowShelfFreq[3], pravik(o)->EQBandwidth[3], pravik(o)->HighShelfFreq[3]};
        const std::string refusing = oid(c.model->file, c.block, c.param);
        u.addObject(refusing, *u.value(refusing), cnsim::Access::ReadOnly);
        env().agent().clearJournal();
        const QStringList boxes =
            LoadFrom(f, QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/") + c.model->family + "/" + c.model->file +
                            ".dcf");
        u.addObject(refusing, *u.value(refusing), cnsim::Access::ReadWrite);
        ASSERT_EQ(boxes.size(), 3);
        EXPECT_EQ(boxes[2], QStringLiteral("Load Error: Cannot load Local Channel data\n\nLoaded: %1, CH 1-3\n"
                                           "Not loaded: CH 4-8%2")
                                .arg(QLatin1String(c.general), QLatin1String(c.later)));
        ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 5000ms))
            << f->ReadBack().Note().toStdString();
        const std::vector<PanelKit::Kept> after = PanelKit::Keep(PanelKit::ValueControls(fourth));
        ASSERT_EQ(after.size(), before.size());
        for (size_t k = 0; k < before.size(); ++k) {
            SCOPED_TRACE(before[k].control->objectName().toStdString());
            EXPECT_EQ(after[k].display, before[k].display);
            EXPECT_EQ(after[k].unit, before[k].unit);
            EXPECT_TRUE(static_cast<QWidget*>(after[k].control.data())->isEnabled());
        }
        if (std::string(c.model->family) == "pravik") {
            EXPECT_EQ(pravik(o)->LowShelfFreq[3], hidden[0]);
            EXPECT_EQ(pravik(o)->EQBandwidth[3], hidden[1]);
            EXPECT_EQ(pravik(o)->HighShelfFreq[3], hidden[2]);
        }
        EXPECT_EQ(f->ReadBack().Note(), QString());
        for (const auto& e : env().journal(c.address, 0xA3))
            for (const auto& vb : e.varbinds)
                EXPECT_EQ(vb.first.find(oid(c.model->file, QString(c.block).replace("CH4", "CH5"), c.param)),
                          std::string::npos);
    }
}

namespace {

// A unit value past the end of a knob or a fader: shown at the end, named.
struct PastEndCase {
    const char* name;
    const Model* model;
    const char* address;
    int32_t linkWord;   // -1: the model has none
    QString block;
    const char* param;
    int32_t word;       // past the control's end
    std::function<QWidget*(TIoPanelForm*)> control;
    bool pastMax;       // past the top end (else the bottom one)
    QString endText, beyondText;   // typed: the end, and a value past it
    // The words one SET of the end sends, by object (block, parameter).
    std::vector<std::tuple<QString, const char*, int32_t>> endWords;
    QString named;
    // Further words the unit holds first (the rest of a band).
    std::vector<std::tuple<QString, const char*, int32_t>> before = {};
};

std::vector<PastEndCase> pastEndCases() {
    const auto level = [](double dB) { return *IoWords::Level().Word(dB); };
    return {
        {"Pravik K8 CH 1 low cut 500 Hz", &kPravikK8, "127.0.33.20", 0, "CH1 Input Processing/High Pass Settings",
         "user_int_2", 500, [](TIoPanelForm* f) -> QWidget* { return asPravik(f)->HighPassFreqKnobs[0]; }, true, "300",
         "400", {{"CH1 Input Processing/High Pass Settings", "user_int_2", 300},
                 {"CH1 Input Processing/High Pass", "a_1", w(CRUNCHER_HP_LP_Filter(0, 2, 2, 300, 0, true))}},
         "CH 1 outside a control's range"},
        {"Pravik V2 mid sweep -15 dB", &kPravikV2, "127.0.33.21", -1, "CH2 Input Processing/Parametric 1", "g",
         level(-15), [](TIoPanelForm* f) -> QWidget* { return asPravik(f)->EQGainKnobs[1]; }, false, "-12", "-20",
         {{"CH2 Input Processing/Parametric 1", "g", level(-12)}}, "CH 2 outside a control's range",
         {{"CH2 Input Processing/Parametric 1", "b", *IoWords::MidFreq().Word(1000)},
          {"CH2 Input Processing/Parametric 1", "a", *IoWords::BandWord(1000, -15, 1.0)}}},
        {"Zunder K8 limiter threshold +6 dB", &kZunderK8, "127.0.33.22", 0, "CH5 Output Processing/Limiter/Compressor",
         "threshold", *IoWords::Threshold().Word(6),
         [](TIoPanelForm* f) -> QWidget* { return asZunder(f)->LimiterThresholdKnobs[4]; }, true, "0", "10",
         {{"CH5 Output Processing/Limiter/Compressor", "threshold", *IoWords::Threshold().Word(0)}},
         "CH 5 outside a control's range"},
        {"Zunder V2 gain +20 dB", &kZunderV2, "127.0.33.23", -1, "CH1 Output Processing/Gain Settings", "user_int_1", 20,
         [](TIoPanelForm* f) -> QWidget* { return f->GainFaders[0]; }, true, "12", "15",
         {{"CH1 Output Processing/Gain Settings", "user_int_1", 12},
          {"CH1 Output Processing/Gain", "g", *IoDevice::GainWord(12, false, false)}},
         "CH 1 outside a control's range"},
    };
}

// The unit of C holding its value past the end again, and a panel opened
// on it.
TIoPanelForm* OpenPastEnd(Opened& o, const PastEndCase& c) {
    auto& u = env().unit(c.model->unit, c.address);
    if (c.linkWord >= 0)
        u.setValue(oid(c.model->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(c.linkWord));
    u.setValue(oid(c.model->file, c.block, c.param), cnsim::Value::makeInt(c.word));
    for (const auto& [block, param, word] : c.before)
        u.setValue(oid(c.model->file, block, param), cnsim::Value::makeInt(word));
    c.model->open(o, c.address);
    EXPECT_TRUE(waitUntil([&] { return o.f->Filled(); }));
    EXPECT_EQ(o.f->ReadBack().Note(), c.named);
    return o.f.get();
}

}  // namespace

TEST(IoValues, AClickOnAKnobOrFaderWhoseUnitValueLiesPastItsEndSendsNothing) {
    // A press and release on the face with no move (the usual way to reach
    // its value box), an Enter in the box left as it was given, and a drag
    // that ends where it was pressed: no entry, no move. The unit keeps its
    // value, and the note that names it stays.
    for (const PastEndCase& c : pastEndCases()) {
        SCOPED_TRACE(c.name);
        Opened o;
        TIoPanelForm* f = OpenPastEnd(o, c);
        auto& u = env().unit(c.model->unit, c.address);
        QWidget* x = c.control(f);
        env().agent().clearJournal();
        for (int k = 0; k < 3; ++k)
            PressFace(x);
        if (auto* knob = qobject_cast<TLabeledKnob*>(x))
            EnterUntouched(knob);
        else
            EnterUntouched(static_cast<TFader*>(x));
        DragAndBack(x, c.pastMax ? 30 : -30);
        EXPECT_TRUE(env().journal(c.address, 0xA3).empty());
        EXPECT_EQ(u.value(oid(c.model->file, c.block, c.param))->integer, c.word);
        EXPECT_EQ(f->ReadBack().Note(), c.named);
        EXPECT_EQ(*PanelKit::ValueOf(x), *PanelKit::UnitValue(x));
    }
}

TEST(IoValues, TheEndEnteredOverAUnitValuePastItIsSent) {
    // The natural mend of a value the note names: the end typed into the
    // box, the knob or fader dragged onto its end, a value past the end
    // typed (taken as the end). Each sends one SET with the end's words, as
    // the family's encoders give them; the note no longer names it, and Save
    // writes the file.
    enum class Input { TypedEnd, DraggedOnto, TypedBeyond };
    for (const PastEndCase& c : pastEndCases()) {
        for (Input in : {Input::TypedEnd, Input::DraggedOnto, Input::TypedBeyond}) {
            SCOPED_TRACE(std::string(c.name) + (in == Input::TypedEnd      ? ", end typed"
                                                : in == Input::DraggedOnto ? ", dragged onto the end"
                                                                           : ", past the end typed"));
            Opened o;
            TIoPanelForm* f = OpenPastEnd(o, c);
            auto& u = env().unit(c.model->unit, c.address);
            QWidget* x = c.control(f);
            env().agent().clearJournal();
            auto* knob = qobject_cast<TLabeledKnob*>(x);
            auto* fader = qobject_cast<TFader*>(x);
            switch (in) {
            case Input::TypedEnd:
            case Input::TypedBeyond: {
                const QString text = in == Input::TypedEnd ? c.endText : c.beyondText;
                knob ? TypeInto(knob, text) : TypeInto(fader, text);
                break;
            }
            case Input::DraggedOnto:
                knob ? DragKnob(knob, c.pastMax ? -300 : 300) : Drag(fader, c.pastMax ? -400 : 400);
                break;
            }
            const auto sets = env().journal(c.address, 0xA3);
            ASSERT_EQ(sets.size(), 1u);
            for (const auto& [block, param, word] : c.endWords) {
                const std::string object = oid(c.model->file, block, param);
                bool found = false;
                for (const auto& vb : sets[0].varbinds)
                    if (vb.first == object) {
                        found = true;
                        EXPECT_EQ(vb.second.integer, word) << param;
                    }
                EXPECT_TRUE(found) << param;
                EXPECT_EQ(u.value(object)->integer, word) << param;
            }
            EXPECT_EQ(f->ReadBack().Note(), QString());
            EXPECT_EQ(f->StatusPanel2->Text(), QString());
            QTemporaryDir dir;
            const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/end.dcf"));
            ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
            EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
        }
    }
}

TEST(IoValues, AUnitHoldingTheGoldensWordsSavesAfterTheReadBackAndLoadsWordForWord) {
    // The packer's words for every golden file (distinct values in every
    // field; the K8's channel 8 attack at its end, 1 s): read back, saved,
    // and the file loaded into another unit gives it the same words.
    const Model* models[] = {&kPravikK8, &kPravikV2, &kPravikJ3, &kZunderK8, &kZunderV2};
    int n = 0;
    for (const Model* m : models) {
        SCOPED_TRACE(m->file);
        const std::string a = "127.0.33." + std::to_string(30 + n), b = "127.0.33." + std::to_string(40 + n);
        ++n;
        const std::vector<PackedWord> words = PackedWords(m->family, m->file);
        Serve(env().unit(m->unit, a), words);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/read.dcf");
        {
            Dialogs::Recorder rec;
            Opened o;
            m->open(o, a);
            ASSERT_TRUE(waitUntil([&] { return o.f->Filled(); }));
            EXPECT_TRUE(rec.Requests().empty());
            EXPECT_EQ(o.f->ReadBack().Note(), QString());
            const QStringList saved = SaveTo(o.f.get(), path);
            ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
            EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
        }
        auto& other = env().unit(m->unit, b);
        for (const PackedWord& x : words)
            other.setValue(x.oid, cnsim::Value::makeInt(0x2BADF00D));
        Opened o;
        m->open(o, b);
        ASSERT_TRUE(waitUntil([&] { return o.f->Filled(); }));
        const QStringList loaded = LoadFrom(o.f.get(), path);
        ASSERT_EQ(loaded.size(), 3) << loaded.join('|').toStdString();
        ExpectUnitHolds(other, words);
    }
}

TEST(IoValues, AZunderPartnerAtItsEndTakesTheGainItsLinkedWriteCarried) {
    // Channel 2's gain is +20 dB on the unit, shown at the fader's +12.
    // Channel 1's fader dragged to its top takes channel 2 there too: its
    // invert then sends the +12 dB word, not the +20 dB one (saturated).
    const std::string a = "127.0.33.50";
    auto& u = env().unit("Zunder K8", a);
    const auto gain = [](int ch, const char* block, const char* p) {
        return oid("ZunderK8", QStringLiteral("CH%1 Output Processing/").arg(ch) + QLatin1String(block), p);
    };
    u.setValue(oid("ZunderK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(1));
    u.setValue(gain(1, "Gain Settings", "user_int_1"), cnsim::Value::makeInt(0));
    u.setValue(gain(2, "Gain Settings", "user_int_1"), cnsim::Value::makeInt(20));
    u.setValue(gain(2, "Gain Settings", "user_int_2"), cnsim::Value::makeInt(0));
    Opened o;
    kZunderK8.open(o, a);
    TIoPanelForm* f = o.f.get();
    ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
    ASSERT_EQ(f->ReadBack().Note(), QStringLiteral("CH 2 outside a control's range"));
    Drag(f->GainFaders[0], -400);
    ASSERT_EQ(f->GainFaders[0]->GetFaderPosition(), 12);
    EXPECT_EQ(u.value(gain(2, "Gain Settings", "user_int_1"))->integer, 12);
    EXPECT_EQ(PanelKit::Value(f->GainFaders[1]), 12);
    EXPECT_EQ(f->ReadBack().Note(), QString());
    ClickOn(f->InvertButtons[1]);
    ASSERT_TRUE(f->InvertButtons[1]->GetBtnActive());
    const int64_t inverted = -w(CRUNCHER_Gain(12));
    EXPECT_EQ(u.value(gain(1, "Gain", "g"))->integer, inverted);
    EXPECT_EQ(u.value(gain(2, "Gain", "g"))->integer, inverted);
}

TEST(IoValues, AGainWithAFractionIsReadFromTheWordThatPlaysIt) {
    // The unit keeps a gain in whole dB in its register and plays its gain
    // word: a typed -58.6 dB holds -58 and the word for -58.6. Read back,
    // the fader shows -58.6 and a file carries it to another unit word for
    // word; muted, the word is 0 and the register is all the unit holds.
    struct Case {
        const Model* model;
        const char* address;
        const char* other;
        QString settings;   // the gain's register block
        QString gain;       // its word's block
        bool muted;
        double shown;
    };
    const Case cases[] = {
        {&kPravikK8, "127.0.33.60", "127.0.33.61", "CH3 Input Processing/Gain Settings", "CH3 Input Processing/Gain",
         false, -58.6},
        {&kZunderV2, "127.0.33.62", "127.0.33.63", "CH2 Output Processing/Gain Settings", "CH2 Output Processing/Gain",
         false, -58.6},
        {&kZunderV2, "127.0.33.64", "127.0.33.65", "CH2 Output Processing/Gain Settings", "CH2 Output Processing/Gain",
         true, -58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model->file) + (c.muted ? " muted" : ""));
        auto& u = env().unit(c.model->unit, c.address);
        const std::string reg = oid(c.model->file, c.settings, "user_int_1"),
                          bits = oid(c.model->file, c.settings, "user_int_2"), word = oid(c.model->file, c.gain, "g");
        u.setValue(reg, cnsim::Value::makeInt(-58));
        u.setValue(bits, cnsim::Value::makeInt(c.muted ? 3 : 2));
        u.setValue(word, cnsim::Value::makeInt(c.muted ? 0 : -w(CRUNCHER_Gain(-58.6))));
        const int ch = c.settings.mid(2, 1).toInt() - 1;
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/gain.dcf");
        {
            Opened o;
            c.model->open(o, c.address);
            ASSERT_TRUE(waitUntil([&] { return o.f->Filled(); }));
            EXPECT_NEAR(o.f->GainFaders[ch]->GetFaderPosition(), c.shown, 1e-6);
            EXPECT_EQ(o.f->ReadBack().Note(), QString());
            ASSERT_EQ(SaveTo(o.f.get(), path).size(), 3);
        }
        auto& other = env().unit(c.model->unit, c.other);
        Opened o;
        c.model->open(o, c.other);
        ASSERT_TRUE(waitUntil([&] { return o.f->Filled(); }));
        ASSERT_EQ(LoadFrom(o.f.get(), path).size(), 3);
        for (const std::string& x : {reg, bits, word})
            EXPECT_EQ(other.value(x)->integer, u.value(x)->integer) << x;
    }
}

TEST(IoValues, AMuteKeepsATypedGainFraction) {
    // A gain typed with a fraction plays as such. Muted, the unit's gain word
    // is 0 and its register keeps whole dB, but the fraction is the user's:
    // the fader keeps it (also through a read of its channel again), and
    // unmuting plays it. Reopened, the panel has only the unit's register.
    const struct {
        const Model* m;
        const char* address;
        const char* settings;   // the gain's blocks, and the delay's
        const char* gain;
        const char* delay;
    } cases[] = {{&kPravikV2, "127.0.33.70", "CH2 Input Processing/Gain Settings", "CH2 Input Processing/Gain",
                  "CH2 Input Processing/Delay 50ms"},
                 {&kZunderK8, "127.0.33.71", "CH2 Output Processing/Gain Settings", "CH2 Output Processing/Gain",
                  "CH2 Output Processing/Delay 10ms"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m->file);
        auto& u = env().unit(c.m->unit, c.address);
        if (c.m == &kZunderK8)
            u.setValue(oid(c.m->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        const std::string reg = oid(c.m->file, c.settings, "user_int_1"), bits = oid(c.m->file, c.settings, "user_int_2"),
                          word = oid(c.m->file, c.gain, "g"), delay = oid(c.m->file, c.delay, "delay_1");
        const auto played = [](double dB) { return int64_t(*IoDevice::GainWord(dB, false, false)); };
        {
            Opened o;
            c.m->open(o, c.address);
            ASSERT_TRUE(waitUntil([&] { return o.f->Filled(); }));
            TFader* f = o.f->GainFaders[1];
            TControlButton* mute = o.f->MuteButtons[1];
            TypeInto(f, QStringLiteral("-6.5"));
            EXPECT_EQ(u.value(word)->integer, played(-6.5));
            ClickOn(mute);
            ASSERT_TRUE(mute->GetBtnActive());
            EXPECT_EQ(u.value(word)->integer, 0);
            EXPECT_EQ(u.value(reg)->integer, -6);
            EXPECT_DOUBLE_EQ(f->GetFaderPosition(), -6.5);
            EXPECT_DOUBLE_EQ(PanelKit::Value(f), -6.5);
            ClickOn(mute);
            EXPECT_EQ(u.value(word)->integer, played(-6.5));
            EXPECT_NE(played(-6.5), played(-6));

            // Typed while muted: kept, and played once unmuted.
            ClickOn(mute);
            TypeInto(f, QStringLiteral("-3.5"));
            EXPECT_EQ(u.value(word)->integer, 0);
            EXPECT_EQ(u.value(reg)->integer, -3);
            EXPECT_DOUBLE_EQ(f->GetFaderPosition(), -3.5);
            // The channel read again meanwhile (a delay write never
            // answered): the register still agrees, the fraction stays.
            u.dropRequestsNaming(delay, true);
            TypeInto(o.f->DelayKnobs[1], QStringLiteral("4"));
            ASSERT_FALSE(o.f->DelayKnobs[1]->isEnabled());
            u.dropRequestsNaming(delay, false);
            ASSERT_TRUE(waitUntil([&] { return o.f->DelayKnobs[1]->isEnabled(); }, 5000ms));
            EXPECT_DOUBLE_EQ(f->GetFaderPosition(), -3.5);
            ClickOn(mute);
            ASSERT_FALSE(mute->GetBtnActive());
            EXPECT_EQ(u.value(word)->integer, played(-3.5));
            EXPECT_EQ(u.value(bits)->integer, 0);
            ClickOn(mute);
        }
        Opened o;
        c.m->open(o, c.address);
        ASSERT_TRUE(waitUntil([&] { return o.f->Filled(); }));
        EXPECT_DOUBLE_EQ(o.f->GainFaders[1]->GetFaderPosition(), -3);
        EXPECT_TRUE(o.f->MuteButtons[1]->GetBtnActive());
    }
}

TEST(IoValues, ALinkedMuteOrInvertKeepsEachChannelsOwnGain) {
    // A pair linked on the unit with unequal gains (another controller, a
    // lost answer): a mute or invert of channel 1 sets both channels' mute
    // and invert, and each gain word plays its own channel's gain, as its
    // register and fader say; a linked gain write keeps each channel's own
    // invert in its gain word.
    for (const Model* m : {&kPravikK8, &kZunderK8}) {
        SCOPED_TRACE(m->file);
        const std::string a = m == &kPravikK8 ? "127.0.33.80" : "127.0.33.81";
        const char* kind = m == &kPravikK8 ? "Input" : "Output";
        auto& u = env().unit(m->unit, a);
        const auto at = [&](int ch, const char* block, const char* p) {
            return oid(m->file, QStringLiteral("CH%1 %2 Processing/%3").arg(ch).arg(QLatin1String(kind), QLatin1String(block)),
                       p);
        };
        const auto played = [](double dB, bool invert = false) {
            return int64_t(*IoDevice::GainWord(dB, false, invert));
        };
        u.setValue(oid(m->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(1));
        for (auto [ch, dB] : {std::pair{1, -10}, std::pair{2, -30}}) {
            u.setValue(at(ch, "Gain Settings", "user_int_1"), cnsim::Value::makeInt(dB));
            u.setValue(at(ch, "Gain Settings", "user_int_2"), cnsim::Value::makeInt(0));
            u.setValue(at(ch, "Gain", "g"), cnsim::Value::makeInt(played(dB)));
        }
        Opened o;
        m->open(o, a);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        ClickOn(f->MuteButtons[0]);
        ASSERT_TRUE(f->MuteButtons[1]->GetBtnActive());
        EXPECT_EQ(u.value(at(2, "Gain", "g"))->integer, 0);
        EXPECT_EQ(u.value(at(2, "Gain Settings", "user_int_2"))->integer, 1);
        ClickOn(f->MuteButtons[0]);
        EXPECT_EQ(u.value(at(1, "Gain", "g"))->integer, played(-10));
        EXPECT_EQ(u.value(at(2, "Gain", "g"))->integer, played(-30));
        ClickOn(f->InvertButtons[0]);
        EXPECT_EQ(u.value(at(1, "Gain", "g"))->integer, played(-10, true));
        EXPECT_EQ(u.value(at(2, "Gain", "g"))->integer, played(-30, true));
        EXPECT_EQ(u.value(at(2, "Gain Settings", "user_int_2"))->integer, 2);
        EXPECT_EQ(f->GainFaders[1]->GetFaderPosition(), -30);
        EXPECT_EQ(u.value(at(2, "Gain Settings", "user_int_1"))->integer, -30);
        // Channel 2's invert alone off on the unit (behind the panel, read
        // again): channel 1's gain typed goes to both, each word with its
        // own channel's invert.
        ClickOn(f->InvertButtons[0]);
        u.setValue(at(2, "Gain Settings", "user_int_2"), cnsim::Value::makeInt(2));
        u.setValue(at(2, "Gain", "g"), cnsim::Value::makeInt(played(-30, true)));
        o.f->ReadBack().Unread({f->ReadBack().SectionsOf(f->GainFaders[1]).front()}, true);
        ASSERT_TRUE(waitUntil([&] { return f->GainFaders[1]->isEnabled(); }, 5000ms));
        ASSERT_TRUE(f->InvertButtons[1]->GetBtnActive());
        TypeInto(f->GainFaders[0], QStringLiteral("-12"));
        EXPECT_EQ(u.value(at(1, "Gain", "g"))->integer, played(-12));
        EXPECT_EQ(u.value(at(2, "Gain", "g"))->integer, played(-12, true));
        EXPECT_EQ(u.value(at(2, "Gain Settings", "user_int_1"))->integer, -12);
        EXPECT_EQ(f->GainFaders[1]->GetFaderPosition(), -12);
        EXPECT_EQ(f->ReadBack().Note(), QString());
    }
}

TEST(IoValues, ALinkWordWhoseAnswerWasLostCopiesThePairOnceItReadsBackLinked) {
    // The unit takes "Link CH1-CH2" but its answers come too late: the box
    // is unknown and the copy waits, named, Save refusing. Once the unit
    // answers, the box reads back linked and channel 1 is copied to channel
    // 2, on the unit and the panel; a linked mute then leaves channel 2
    // playing the gain its fader shows.
    for (const Model* m : {&kPravikK8, &kZunderK8}) {
        SCOPED_TRACE(m->file);
        const std::string a = m == &kPravikK8 ? "127.0.33.82" : "127.0.33.83";
        const char* kind = m == &kPravikK8 ? "Input" : "Output";
        auto& u = env().unit(m->unit, a);
        const auto at = [&](int ch, const char* block, const char* p) {
            return oid(m->file, QStringLiteral("CH%1 %2 Processing/%3").arg(ch).arg(QLatin1String(kind), QLatin1String(block)),
                       p);
        };
        u.setValue(oid(m->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        u.setValue(at(1, "Gain Settings", "user_int_1"), cnsim::Value::makeInt(0));
        u.setValue(at(1, "Gain", "g"), cnsim::Value::makeInt(*IoDevice::GainWord(0, false, false)));
        u.setValue(at(2, "Gain Settings", "user_int_1"), cnsim::Value::makeInt(-30));
        u.setValue(at(2, "Gain", "g"), cnsim::Value::makeInt(*IoDevice::GainWord(-30, false, false)));
        for (int ch : {1, 2})
            u.setValue(at(ch, "Gain Settings", "user_int_2"), cnsim::Value::makeInt(0));
        Opened o;
        m->open(o, a);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        // Later than the panel's own session waits (the Zunder's 20 retries
        // of 75 ms included).
        u.setDelay(2000ms);
        ClickOn(f->LinkBoxes[0]);
        EXPECT_FALSE(f->LinkBoxes[0]->isEnabled());
        EXPECT_TRUE(f->ReadBack().Note().endsWith(QStringLiteral("CH 2 copy of CH 1 not written: writing again when it answers")))
            << f->ReadBack().Note().toStdString();
        {
            Dialogs::Recorder rec;
            f->btn_SaveFileClick();
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_TRUE(rec.Requests()[0].text.endsWith(QStringLiteral("not read from the unit")));
        }
        if (m == &kZunderK8) {
            f->SetPanel2(QString());
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/zunder_k8_link_copy_waits.png")));
        }
        u.setDelay(0ms);
        ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 10000ms))
            << f->ReadBack().Note().toStdString();
        EXPECT_TRUE(f->LinkBoxes[0]->isChecked());
        EXPECT_TRUE(f->LinkBoxes[0]->isEnabled());
        EXPECT_EQ(u.value(at(2, "Gain Settings", "user_int_1"))->integer, 0);
        EXPECT_EQ(f->GainFaders[1]->GetFaderPosition(), 0);
        ClickOn(f->MuteButtons[0]);
        ClickOn(f->MuteButtons[0]);
        EXPECT_EQ(u.value(at(2, "Gain", "g"))->integer, *IoDevice::GainWord(0, false, false));
        QTemporaryDir dir;
        const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/pair.dcf"));
        ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
    }
}

TEST(IoValues, TextTypedIntoABoxIsKeptWhileItsChannelWaitsToBeReadAgain) {
    // A channel waits to be read again (its delay write went unanswered) and
    // the unit changes a value behind the panel. The user types into that
    // value's box and has not pressed Enter yet when the unit answers again:
    // the kit does not read the channel under the user's hand, the typed
    // text stays, Enter sends it, and the channel is read afterwards.
    struct Case {
        const Model* model;
        const char* address;
        QString delayBlock;
        std::function<QWidget*(TIoPanelForm*)> typedInto;
        QString block;   // of the value changed behind the panel
        const char* param;
        int32_t behind;   // its word set behind the panel
        QString typed;
        int32_t typedWord;
    };
    const Case cases[] = {
        {&kPravikK8, "127.0.33.90", "CH3 Input Processing/Delay 10ms",
         [](TIoPanelForm* f) -> QWidget* { return asPravik(f)->CompThresholdKnobs[2]; },
         "CH3 Input Processing/Compressor/Compressor", "threshold", *IoWords::Threshold().Word(-30), "-44",
         *IoWords::Threshold().Word(-44)},
        {&kZunderV2, "127.0.33.91", "CH1 Output Processing/Delay 50ms",
         [](TIoPanelForm* f) -> QWidget* { return f->GainFaders[0]; }, "CH1 Output Processing/Gain Settings",
         "user_int_1", -30, "-44", -44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->file);
        auto& u = env().unit(c.model->unit, c.address);
        if (c.model == &kPravikK8)
            u.setValue(oid(c.model->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        Opened o;
        c.model->open(o, c.address);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        const int ch = c.delayBlock.mid(2, 1).toInt() - 1;
        const std::string delay = oid(c.model->file, c.delayBlock, "delay_1");
        u.dropRequestsNaming(delay, true);
        TypeInto(f->DelayKnobs[ch], QStringLiteral("4"));
        ASSERT_FALSE(f->DelayKnobs[ch]->isEnabled());
        const std::string changed = oid(c.model->file, c.block, c.param);
        u.setValue(changed, cnsim::Value::makeInt(c.behind));

        QWidget* x = c.typedInto(f);
        TAlignedEdit* box = nullptr;
        if (auto* k = qobject_cast<TLabeledKnob*>(x)) {
            TypeOnly(k, c.typed);
            box = k->ValueBox();
        } else {
            TypeOnly(static_cast<TFader*>(x), c.typed);
            box = static_cast<TFader*>(x)->ValueBox();
        }
        u.dropRequestsNaming(delay, false);
        // The unit answers its polls and the kit would read again within a
        // second: not while the box is being typed into.
        serveFor(1500ms);
        EXPECT_FALSE(f->DelayKnobs[ch]->isEnabled());
        EXPECT_EQ(box->text(), c.typed);
        env().agent().clearJournal();
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(u.value(changed)->integer, c.typedWord);
        ASSERT_TRUE(waitUntil([&] { return f->DelayKnobs[ch]->isEnabled(); }, 5000ms));
        EXPECT_DOUBLE_EQ(*PanelKit::Shown(x), c.typed.toDouble());
        EXPECT_EQ(f->ReadBack().Note(), QString());
    }
}

TEST(IoValues, ATextTypedBetweenDisplayStepsSendsTheWordItMakes) {
    // The unit holds a value between two of the box's display steps (121
    // samples shown "2.50ms"; 1000.4 Hz shown "1000Hz"). Enter on the box as
    // given confirms it and sends nothing; the shown text typed anew is an
    // entry and sends the word that text makes, as the family's encoder
    // gives it.
    struct Case {
        const char* name;
        const Model* model;
        const char* address;
        QString block;
        const char* param;
        int32_t held;   // the unit's word
        std::function<TLabeledKnob*(TIoPanelForm*)> knob;
        QString typed;
        int32_t sent;
    };
    const Case cases[] = {
        {"Pravik K8 delay of 121 samples", &kPravikK8, "127.0.33.100", "CH1 Input Processing/Delay 10ms", "delay_1",
         121, [](TIoPanelForm* f) { return f->DelayKnobs[0]; }, "2.5", *IoWords::DelayWord(2.5)},
        {"Pravik K8 mid frequency of 1000.4 Hz", &kPravikK8, "127.0.33.101", "CH1 Input Processing/Parametric 1", "b",
         *IoWords::MidFreq().Word(1000.4), [](TIoPanelForm* f) { return asPravik(f)->EQFreqKnobs[0]; }, "1000",
         *IoWords::MidFreq().Word(1000)},
        {"Zunder V2 delay of 1600 samples", &kZunderV2, "127.0.33.102", "CH2 Output Processing/Delay 50ms", "delay_1",
         1600, [](TIoPanelForm* f) { return f->DelayKnobs[1]; }, "33.3", *IoWords::DelayWord(33.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& u = env().unit(c.model->unit, c.address);
        if (c.model == &kPravikK8)
            u.setValue(oid(c.model->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        const std::string object = oid(c.model->file, c.block, c.param);
        u.setValue(object, cnsim::Value::makeInt(c.held));
        ASSERT_NE(c.sent, c.held);
        Opened o;
        c.model->open(o, c.address);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        EXPECT_EQ(f->ReadBack().Note(), QString());
        TLabeledKnob* k = c.knob(f);
        ASSERT_EQ(k->GetKnobPosition(), c.typed.toDouble());
        env().agent().clearJournal();
        EnterUntouched(k);
        EXPECT_TRUE(env().journal(c.address, 0xA3).empty());
        EXPECT_EQ(u.value(object)->integer, c.held);
        TypeInto(k, c.typed);
        EXPECT_EQ(env().journal(c.address, 0xA3).size(), 1u);
        EXPECT_EQ(u.value(object)->integer, c.sent);
        EXPECT_EQ(f->StatusPanel2->Text(), QString());
    }
}

TEST(IoValues, ADelayWordReadsTheSameWhicheverWayThePanelGotIt) {
    // CH 1 holds 121 samples (2.52 ms, shown to 0.1 ms): read from the unit,
    // copied to CH 2 by a link, and loaded from the file the panel saved,
    // each box shows "2.50ms", and the units hold 121 samples on both.
    for (const Model* m : {&kPravikK8, &kZunderK8}) {
        SCOPED_TRACE(m->file);
        const bool inputs = m == &kPravikK8;
        const std::string a = inputs ? "127.0.33.110" : "127.0.33.111", b = inputs ? "127.0.33.112" : "127.0.33.113";
        const auto delay = [&](int ch) {
            return oid(m->file, QStringLiteral("CH%1 %2 Processing/Delay 10ms").arg(ch).arg(inputs ? "Input" : "Output"),
                       "delay_1");
        };
        auto& u = env().unit(m->unit, a);
        auto& other = env().unit(m->unit, b);
        for (auto* x : {&u, &other}) {
            x->setValue(oid(m->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
            x->setValue(delay(1), cnsim::Value::makeInt(x == &u ? 121 : 7));
            x->setValue(delay(2), cnsim::Value::makeInt(30));
        }
        const QString text = QStringLiteral("2.50ms");
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/delay.dcf");
        {
            Opened o;
            m->open(o, a);
            TIoPanelForm* f = o.f.get();
            ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
            EXPECT_EQ(f->DelayKnobs[0]->ValueBox()->text(), text);
            ClickOn(f->LinkBoxes[0]);
            ASSERT_TRUE(f->LinkBoxes[0]->isChecked());
            EXPECT_EQ(u.value(delay(2))->integer, 121);
            EXPECT_EQ(f->DelayKnobs[1]->ValueBox()->text(), text);
            const QStringList saved = SaveTo(f, path);
            ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
        }
        Opened o;
        m->open(o, b);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        const QStringList loaded = LoadFrom(f, path);
        ASSERT_EQ(loaded.size(), 3) << loaded.join('|').toStdString();
        for (int ch : {1, 2}) {
            EXPECT_EQ(other.value(delay(ch))->integer, 121) << ch;
            EXPECT_EQ(f->DelayKnobs[ch - 1]->ValueBox()->text(), text) << ch;
        }
        EXPECT_EQ(f->ReadBack().Note(), QString());
    }
}

TEST(IoValues, AMoveWhileTheLinkWordIsUnknownIsWrittenToNeitherChannel) {
    // The unit drops every request of its link word: "Link CH1-CH2" clicked
    // leaves the word unknown. Until it is read again a move of any channel
    // a link could pair is sent to no channel (it would write one channel's
    // value into the other, for a link the unit may never have taken): the
    // knob shows the unit's value again and panel 2 names the links. Once
    // the unit answers, the box reads back unlinked, each channel kept its
    // own threshold, and a move goes to its own channel only.
    for (const Model* m : {&kPravikK8, &kZunderK8}) {
        SCOPED_TRACE(m->file);
        const bool inputs = m == &kPravikK8;
        const std::string a = inputs ? "127.0.33.120" : "127.0.33.121";
        const auto threshold = [&](int ch) {
            return oid(m->file,
                       QStringLiteral("CH%1 %2 Processing/%3/Compressor")
                           .arg(ch)
                           .arg(inputs ? "Input" : "Output", inputs ? "Compressor" : "Limiter"),
                       "threshold");
        };
        const auto knob = [&](TIoPanelForm* f, int ch) {
            return inputs ? asPravik(f)->CompThresholdKnobs[ch - 1] : asZunder(f)->LimiterThresholdKnobs[ch - 1];
        };
        const auto word = [](double dB) { return int64_t(*IoWords::Threshold().Word(dB)); };
        auto& u = env().unit(m->unit, a);
        const std::string link = oid(m->file, "StereoLink", "user_int_1");
        u.setValue(link, cnsim::Value::makeInt(0));
        for (auto [ch, dB] : {std::pair{1, -10}, std::pair{2, -20}, std::pair{3, -15}})
            u.setValue(threshold(ch), cnsim::Value::makeInt(word(dB)));
        Opened o;
        m->open(o, a);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        u.dropRequestsNaming(link, true);
        ClickOn(f->LinkBoxes[0]);
        ASSERT_TRUE(f->LinkBoxes[0]->isChecked());
        ASSERT_FALSE(f->LinkBoxes[0]->isEnabled());
        env().agent().clearJournal();
        for (auto [ch, typed, unit] : {std::tuple{2, "-30", -20.0}, std::tuple{1, "-40", -10.0}, std::tuple{3, "-35", -15.0}}) {
            SCOPED_TRACE(ch);
            TypeInto(knob(f, ch), QString::fromLatin1(typed));
            EXPECT_NEAR(knob(f, ch)->GetKnobPosition(), unit, 1e-9);
        }
        EXPECT_TRUE(env().journal(a, 0xA3).empty());
        const QString note = f->ReadBack().Note();
        EXPECT_TRUE(note.startsWith(QLatin1String(inputs ? "Links and mono mixes (link input CH1-CH2, " : "Links (link CH1-CH2, ")))
            << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral(") not read from the unit: reading again when it answers; ")))
            << note.toStdString();
        for (auto [ch, dB] : {std::pair{1, -10}, std::pair{2, -20}, std::pair{3, -15}})
            EXPECT_EQ(u.value(threshold(ch))->integer, word(dB)) << ch;
        if (inputs) {
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/pravik_k8_link_unknown.png")));
        }

        u.dropRequestsNaming(link, false);
        ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 10000ms))
            << f->ReadBack().Note().toStdString();
        EXPECT_FALSE(f->LinkBoxes[0]->isChecked());
        env().agent().clearJournal();
        TypeInto(knob(f, 2), QStringLiteral("-30"));
        const auto sets = env().journal(a, 0xA3);
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(names(sets[0]), (std::vector<std::string>{threshold(2)}));
        EXPECT_EQ(u.value(threshold(2))->integer, word(-30));
        EXPECT_EQ(u.value(threshold(1))->integer, word(-10));
    }
}

TEST(IoValues, ALinkedGainMuteOrInvertWaitsUntilThePartnerIsRead) {
    // A linked gain, mute or invert gives the partner the gain word of its
    // own strip. On every linked pair of the three panels that have links,
    // with the partner's read refused or never answered at opening, the
    // sender's gain, mute and invert each go to neither channel: no SET, the
    // unit's words as they were, the sender showing the unit's value again
    // and panel 2 naming the partner. Once the partner answers, the kit reads
    // it by itself and each move is sent, every channel with the word of its
    // own strip (worked out here from a model of the two strips).
    struct Strip {
        int dB;
        bool mute, invert;
        int64_t word() const { return mute ? 0 : (invert ? -1 : 1) * int64_t(w(CRUNCHER_Gain(dB))); }
        int bits() const { return (mute ? 1 : 0) + (invert ? 2 : 0); }
    };
    enum class Move { Gain, Mute, Invert };
    struct Row {
        const Model* m;
        int sender;   // from 0; the partner is the next channel
        int bit;      // of the pair's link box in the unit's word
        bool dropped; // else refused
    };
    std::vector<Row> rows;
    for (bool dropped : {true, false}) {
        for (int k = 0; k < 4; ++k) {
            rows.push_back({&kPravikK8, 2 * k, k, dropped});
            rows.push_back({&kZunderK8, 2 * k, k, dropped});
        }
        for (int k = 0; k < 2; ++k)
            rows.push_back({&kPravikJ3, 2 * k + 1, k, dropped});
    }
    int n = 0;
    for (const Row& r : rows) {
        const bool inputs = r.m != &kZunderK8;
        const int s = r.sender, p = r.sender + 1;
        SCOPED_TRACE(std::string(r.m->file) + " CH" + std::to_string(s + 1) + "-CH" + std::to_string(p + 1) +
                     (r.dropped ? " never answered" : " refused"));
        const std::string a = "127.0.34." + std::to_string(10 + n);
        // Each row leads with another move, from strips on which that move
        // gives the partner another word than the sender's strip would.
        const Move first = std::array{Move::Gain, Move::Mute, Move::Invert}[n % 3];
        ++n;
        const auto at = [&](int ch, const char* block, const char* param) {
            return oid(r.m->file,
                       QStringLiteral("CH%1 %2 Processing/%3").arg(ch + 1).arg(inputs ? "Input" : "Output", block),
                       param);
        };
        const std::string faulty = at(p, inputs ? "Compressor/Compressor" : "Limiter/Compressor", "threshold");
        auto& u = env().unit(r.m->unit, a);
        Strip strips[2] = {{-10, first == Move::Mute, false}, {-40, first == Move::Gain, false}};
        u.setValue(oid(r.m->file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(1 << r.bit));
        for (int k : {0, 1}) {
            const int ch = k ? p : s;
            u.setValue(at(ch, "Gain", "g"), cnsim::Value::makeInt(strips[k].word()));
            u.setValue(at(ch, "Gain Settings", "user_int_1"), cnsim::Value::makeInt(strips[k].dB));
            u.setValue(at(ch, "Gain Settings", "user_int_2"), cnsim::Value::makeInt(strips[k].bits()));
        }
        const cnsim::Value kept = *u.value(faulty);
        const auto fault = [&](bool on) {
            if (r.dropped) {
                u.dropRequestsNaming(faulty, on);
            } else if (on) {
                u.removeObject(faulty);
            } else {
                u.addObject(faulty, kept);
            }
        };
        const auto expectUnitHolds = [&] {
            for (int k : {0, 1}) {
                const int ch = k ? p : s;
                SCOPED_TRACE(ch + 1);
                EXPECT_EQ(u.value(at(ch, "Gain", "g"))->integer, strips[k].word());
                EXPECT_EQ(u.value(at(ch, "Gain Settings", "user_int_1"))->integer, strips[k].dB);
                EXPECT_EQ(u.value(at(ch, "Gain Settings", "user_int_2"))->integer, strips[k].bits());
            }
        };
        Dialogs::Recorder quiet;
        fault(true);
        Opened o;
        r.m->open(o, a);
        TIoPanelForm* f = o.f.get();
        ASSERT_TRUE(f->Filled());
        ASSERT_TRUE(f->LinkBoxes[size_t(r.bit)]->isChecked());
        ASSERT_TRUE(f->GainFaders[s]->isEnabled());
        ASSERT_FALSE(f->GainFaders[p]->isEnabled());
        const auto act = [&](Move m) {
            switch (m) {
            case Move::Gain: TypeInto(f->GainFaders[s], QStringLiteral("-12")); break;
            case Move::Mute: ClickOn(f->MuteButtons[s]); break;
            case Move::Invert: ClickOn(f->InvertButtons[s]); break;
            }
        };
        const QString partner = QStringLiteral("CH %1").arg(p + 1);
        env().agent().clearJournal();
        for (Move m : {Move::Gain, Move::Mute, Move::Invert}) {
            SCOPED_TRACE(int(m));
            act(m);
            EXPECT_TRUE(env().journal(a, 0xA3).empty());
            EXPECT_EQ(f->GainFaders[s]->GetFaderPosition(), strips[0].dB);
            EXPECT_EQ(f->MuteButtons[s]->GetBtnActive(), strips[0].mute);
            EXPECT_EQ(f->InvertButtons[s]->GetBtnActive(), strips[0].invert);
            const QString shown = o.f->StatusPanel2->Text();
            EXPECT_TRUE(shown.startsWith(partner) && shown.contains(QStringLiteral(" not read")))
                << shown.toStdString();
        }
        expectUnitHolds();
        if (r.m == &kZunderK8 && s == 0 && r.dropped) {
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/zunder_k8_partner_unread.png")));
        }

        fault(false);
        ASSERT_TRUE(waitUntil([&] { return f->GainFaders[p]->isEnabled() && f->ReadBack().Note().isEmpty(); },
                              15000ms))
            << f->ReadBack().Note().toStdString();
        for (int k = 0; k < 3; ++k) {
            const Move m = std::array{Move::Gain, Move::Mute, Move::Invert}[(int(first) + k) % 3];
            SCOPED_TRACE(int(m));
            // The sender's move; the partner takes the register it writes
            // and keeps the rest of its own strip.
            Strip& x = strips[0];
            Strip& y = strips[1];
            if (m == Move::Gain) {
                x.dB = y.dB = -12;
            } else {
                (m == Move::Mute ? x.mute : x.invert) ^= true;
                y.mute = x.mute;
                y.invert = x.invert;
            }
            const bool sameAsSender = x.word() == y.word();
            env().agent().clearJournal();
            act(m);
            EXPECT_EQ(env().journal(a, 0xA3).size(), 1u);
            expectUnitHolds();
            if (k == 0) {
                // The first move is one where the sender's strip would have
                // given the partner another word.
                EXPECT_FALSE(sameAsSender);
            }
            EXPECT_EQ(f->GainFaders[p]->GetFaderPosition(), y.dB);
            EXPECT_EQ(f->MuteButtons[p]->GetBtnActive(), y.mute);
            EXPECT_EQ(f->InvertButtons[p]->GetBtnActive(), y.invert);
            EXPECT_EQ(o.f->StatusPanel2->Text(), QString());
        }
    }
}

TEST(IoPanels, EveryPanelOpensWithItsMetersDark) {
    // The Pravik K8 and J3 draw their level meters at zero as they are shown;
    // the Pravik V2 and the Zunder panels have no such step, and their
    // meters too show nothing until the meter thread reports (a demo panel
    // has none): no meter shows a level the unit never gave.
    app();
    for (const Model* m : {&kPravikK8, &kPravikV2, &kPravikJ3, &kZunderK8, &kZunderV2}) {
        SCOPED_TRACE(m->file);
        Opened o;
        PluginEntry::PanelArgs args;
        args.ipAddress = QStringLiteral("0.0.0.0");
        args.demo = true;
        args.setup = &o.setup;
        if (m->family == std::string("pravik")) {
            TPravikCtlForm::Options opts;
            opts.folder = QStringLiteral(HALVANE_BIN_DIR);
            const TPravikFormModel& model = m == &kPravikK8   ? TPravikFormModel::K8()
                                            : m == &kPravikV2 ? TPravikFormModel::V2()
                                                              : TPravikFormModel::J3();
            o.f = std::make_unique<TPravikCtlForm>(model, args, opts);
        } else {
            TZunderCtlForm::Options opts;
            opts.folder = QStringLiteral(HALVANE_BIN_DIR);
            o.f = std::make_unique<TZunderCtlForm>(m == &kZunderK8 ? TZunderFormModel::K8() : TZunderFormModel::V2(),
                                                   args, opts);
        }
        o.f->show();
        for (TLevelMeter* meter : o.f->GainMeters) {
            if (!meter)
                continue;
            SCOPED_TRACE(meter->objectName().toStdString());
            // Its first paint, then the same meter lit and dark.
            ASSERT_EQ(meter->PaintCount(), 0);
            const QImage first = meter->grab().toImage();
            meter->SetLevel(60);
            const QImage lit = meter->grab().toImage();
            meter->SetLevel(0);
            const QImage dark = meter->grab().toImage();
            ASSERT_NE(lit, dark);
            EXPECT_EQ(first, dark);
        }
    }
}
