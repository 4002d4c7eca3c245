// The Save and Load flow every panel uses, on a bare panel: the dialogs in
// their order with their kinds, a save whose bytes the panel's own decoder
// would refuse (nothing written, the field and value named), sections the
// read-back did not fill, the failure texts with the system's reason, and
// screenshots of the two questions.
#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TessaroRecords.h"
#include "platform/dialogs/dialogs.h"

#include "tests/support/SimTestEnv.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// A panel's arguments for the test panels below (the application first).
PluginEntry::PanelArgs args(bool demo) {
    halvane::test::testApp();
    PluginEntry::PanelArgs a;
    a.ipAddress = QStringLiteral("127.0.0.2");
    a.demo = demo;
    return a;
}

class BarePanel : public TPanelBase {
public:
    explicit BarePanel(bool demo) : TPanelBase(args(demo), Style{}) {}

protected:
    void FormShow() override {}
};

const TTessaroFileModel& model() { return TTessaroFileModel::Tessaro(); }

// A Tessaro file through the flow: the panel's sections, its decoder, and
// what it gathers.
struct TessaroFlow {
    TTessaroSettings settings;
    bool inputsRead = true;
    int applied = 0;
    PanelFiles::Flow flow;
    TessaroFlow() {
        using TessaroFile::Section;
        settings.outputs.resize(model().zones);
        settings.crosspoints.assign(model().Crosspoints(), 0);
        flow.family = flow.saveName = QStringLiteral("Tessaro");
        flow.size = model().Size();
        for (int s = 0; s < 5; ++s)
            flow.sections.push_back({TessaroFile::SaveErrorText(static_cast<Section>(s))});
        flow.sections[1].filled = [this] { return inputsRead; };
        flow.gather = [this] { return PanelFiles::Gathered{TessaroFile::Encode(model(), "1.1", settings)}; };
        flow.check = [](const QByteArray& bytes) {
            return PanelFiles::Checked([&] {
                const TessaroFile::Decoded d = TessaroFile::Decode(model(), bytes);
                return d.settings ? std::nullopt : std::optional<int>(static_cast<int>(d.failed));
            });
        };
        flow.fieldName = [](std::size_t off) { return ChannelRecords::InputFieldAt(off, model().InputsOffset(), 8); };
        flow.loadRefused = [](const QByteArray& file) {
            return TessaroFile::LoadErrorText(TessaroFile::Decode(model(), file).failed);
        };
        // Counts every file the kit hands over: it must have decoded it first.
        flow.apply = [this](const QByteArray&) -> std::optional<QString> {
            ++applied;
            return std::nullopt;
        };
    }
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the box of a request looks like, into build/screenshots/NAME.png.
void screenshot(const Dialogs::Request& r, const QString& name) {
    const QMessageBox::Icon icon = r.kind == Dialogs::Kind::Warning ? QMessageBox::Warning : QMessageBox::Information;
    QMessageBox box(icon, r.caption, r.text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.show();
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(HALVANE_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(box.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace

TEST(PanelFiles, SaveAndLoadShowTheirDialogsInOrder) {
    BarePanel panel(false);
    TessaroFlow t;
    int stored = 0;
    t.flow.freezeAfterSave = QStringLiteral("Freeze after saving?");
    t.flow.freezeAfterLoad = QStringLiteral("Freeze after loading?");
    t.flow.store = [&] { ++stored; };
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/t.dcf");
    QFile::copy(QStringLiteral(HALVANE_FIXTURES_DIR "/tessaro/Tessaro_unit.dcf"), name);
    {
        Dialogs::Recorder rec;
        // Blanks around the chosen name are dropped; the file exists.
        rec.Script({{Dialogs::Ok, QStringLiteral("  ") + name + QStringLiteral(" ")}, {Dialogs::Yes, {}}, {Dialogs::Yes, {}}});
        PanelFiles::Save(&panel, t.flow);
        const auto& r = rec.Requests();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].kind, Dialogs::Kind::SaveFile);
        EXPECT_EQ(r[0].caption, QStringLiteral("Tessaro Configuration Save"));
        EXPECT_EQ(r[0].value, QStringLiteral("Device Control File (*.DCF)|*.dcf"));
        EXPECT_EQ(r[1].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(r[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
        EXPECT_EQ(r[1].buttons, Dialogs::Yes | Dialogs::No);
        EXPECT_EQ(r[2].kind, Dialogs::Kind::Information);
        EXPECT_EQ(r[2].text, QStringLiteral("Freeze after saving?"));
        EXPECT_EQ(r[3].kind, Dialogs::Kind::Information);
        EXPECT_EQ(r[3].text, QStringLiteral("Configuration Saved"));
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(readAll(name), TessaroFile::Encode(model(), "1.1", t.settings));
        screenshot(r[1], QStringLiteral("panelkit_save_question"));
    }
    {
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, name}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
        PanelFiles::Load(&panel, t.flow);
        const auto& r = rec.Requests();
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].kind, Dialogs::Kind::OpenFile);
        EXPECT_EQ(r[0].caption, QStringLiteral("Tessaro Configuration Load"));
        EXPECT_EQ(r[0].value, QStringLiteral("Device Control File (*.dcf)|*.dcf|All files (*.*)|*.*"));
        EXPECT_EQ(r[1].kind, Dialogs::Kind::Information);
        EXPECT_EQ(r[1].text, QStringLiteral("Loading a configuration will overwrite the current settings.\n\n Are you "
                                            "sure you wish to continue?"));
        EXPECT_EQ(r[2].text, QStringLiteral("Freeze after loading?"));
        EXPECT_EQ(t.applied, 1);
        EXPECT_EQ(stored, 1);
        screenshot(r[1], QStringLiteral("panelkit_load_question"));
    }
    {
        // Declined: nothing is applied.
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, name}, {Dialogs::No, {}}});
        PanelFiles::Load(&panel, t.flow);
        EXPECT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(t.applied, 1);
    }
}

TEST(PanelFiles, ASaveTheDecoderWouldRefuseWritesNothingAndNamesTheField) {
    BarePanel panel(false);
    TessaroFlow t;
    t.settings.inputs[2].AutoMixerMode = -1;   // no item chosen on input 3
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/t.dcf");
    const QByteArray old = QByteArrayLiteral("the old file");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, name}, {Dialogs::Yes, {}}});
    PanelFiles::Save(&panel, t.flow);
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[2].text,
              QStringLiteral("Save Error: Could not write Local Input Channel data\n\nthe automixer mode of input 3 is -1"));
    EXPECT_EQ(readAll(name), old);

    // A field outside the named records is given by its place.
    t.settings.inputs[2].AutoMixerMode = 0;
    t.settings.outputs[1].LimiterBypass = 7;
    EXPECT_EQ(PanelFiles::SaveRefusal(t.flow, t.flow.gather().bytes.value(), false),
              QStringLiteral("Save Error: Could not write Local Output Channel data\n\nthe field at byte %1 is 7")
                  .arg(model().OutputsOffset() + model().outputSize + 48));
    t.settings.outputs[1].LimiterBypass = 1;
    EXPECT_EQ(PanelFiles::SaveRefusal(t.flow, t.flow.gather().bytes.value(), false), std::nullopt);
}

TEST(PanelFiles, SectionsTheReadBackDidNotFillAreNotSaved) {
    TessaroFlow t;
    t.inputsRead = false;
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/t.dcf");
    {
        BarePanel panel(false);
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, name}});
        PanelFiles::Save(&panel, t.flow);
        // Said before a name is asked for.
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text,
                  QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit"));
        EXPECT_FALSE(QFile::exists(name));
    }
    {
        // A demo panel has no unit to read: its values are saved.
        BarePanel demo(true);
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, name}});
        PanelFiles::Save(&demo, t.flow);
        ASSERT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("Configuration Saved"));
    }
}

TEST(PanelFiles, FailuresNameTheirCauseAndLoadRefusesBeforeApplying) {
    BarePanel panel(false);
    TessaroFlow t;
    QTemporaryDir dir;
    {
        // The file cannot be created: the system's reason on a line of its own.
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, dir.path() + QStringLiteral("/missing/t.dcf")}});
        PanelFiles::Save(&panel, t.flow);
        ASSERT_EQ(rec.Requests().size(), 2u);
        const QStringList lines = rec.Requests()[1].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], QStringLiteral("Unable to open the file"));
        EXPECT_FALSE(lines[2].isEmpty());
    }
    {
        // What could not be gathered is named by its section.
        t.flow.gather = [] { return PanelFiles::Gathered{std::nullopt, 4}; };
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, dir.path() + QStringLiteral("/t.dcf")}});
        PanelFiles::Save(&panel, t.flow);
        ASSERT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("Save Error: Could not write Matrix Mixer Crosspoint DSP value data"));
        EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/t.dcf")));
    }
    {
        // A file the decoder refuses is never handed to the panel: one bad at
        // its header, one bad only in a later section (input 3's automixer).
        TTessaroSettings bad = t.settings;
        bad.inputs[2].AutoMixerMode = 7;
        const struct {
            QByteArray bytes;
            QString text;
        } refused[] = {{QByteArray(model().Size(), '\x07'), QStringLiteral("File does not match device")},
                       {TessaroFile::Encode(model(), "1.1", bad),
                        TessaroFile::LoadErrorText(TessaroFile::Section::Inputs)}};
        const QString path = dir.path() + QStringLiteral("/bad.dcf");
        for (const auto& r : refused) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(r.bytes);
            f.close();
            Dialogs::Recorder rec;
            rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
            PanelFiles::Load(&panel, t.flow);
            ASSERT_EQ(rec.Requests().size(), 3u);
            EXPECT_EQ(rec.Requests()[2].text, r.text);
            EXPECT_EQ(t.applied, 0);
        }
        // The same file whole is handed over once.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TessaroFile::Encode(model(), "1.1", t.settings));
        f.close();
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
        PanelFiles::Load(&panel, t.flow);
        EXPECT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(t.applied, 1);
    }
}

namespace {

// A live panel with eight faders ("Input 1" to "Input 8"), a box that
// serves the first two inputs, and the status bar.
class ReadPanel : public TPanelBase {
public:
    explicit ReadPanel(bool demo = false) : TPanelBase(args(demo), Style{}) {
        auto* v = new QVBoxLayout(this);
        for (int c = 0; c < 8; ++c) {
            faders[c] = PanelKit::Fader(QStringLiteral("f%1").arg(c + 1), c, 120);
            v->addWidget(faders[c]);
        }
        link = new QCheckBox(QStringLiteral("Link 1+2"));
        v->addWidget(link);
        v->addWidget(BuildStatusBar());
        resize(600, 1100);
        show();
        for (int c = 0; c < 8; ++c) {
            std::vector<QWidget*> controls{faders[c]};
            if (c < 2)
                controls.push_back(link);
            inputs[c] = ReadBack().Section(QStringLiteral("Input %1").arg(c + 1), controls);
        }
    }
    std::array<TFader*, 8> faders{};
    std::array<TReadSection*, 8> inputs{};
    QCheckBox* link = nullptr;
    QString panel2() const { return StatusPanel2->Text(); }

protected:
    void FormShow() override {}
};

std::vector<bool> enabled(const ReadPanel& p) {
    std::vector<bool> e;
    for (TFader* f : p.faders)
        e.push_back(f->isEnabled());
    return e;
}

}  // namespace

TEST(ReadBack, WhatAReadDidNotFillStaysDisabledUnsavedAndNamed) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    rb.Begin();
    EXPECT_EQ(enabled(p), std::vector<bool>(8, false));
    EXPECT_FALSE(p.link->isEnabled());
    // Inputs 1, 3 and 4 read; 5's word has no number; 6's lies past the
    // fader's top; 7 and 8 were never read (a time-out ended the read-back);
    // 2 is shown from a number just past its end by a word's rounding.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[8] = {-10, 12.0000001, -30, -40, nan, 40, 0, 0};
    p.faders[4]->SetFaderPosition(-7);
    for (int c = 0; c < 6; ++c)
        rb.Fill(p.inputs[c], [&] { PanelKit::SetFader(p.faders[c], values[c]); });
    rb.End();
    EXPECT_EQ(enabled(p), (std::vector<bool>{true, true, true, true, false, true, false, false}));
    EXPECT_TRUE(p.link->isEnabled());
    EXPECT_DOUBLE_EQ(p.faders[4]->GetFaderPosition(), -7);   // no number: left as it was
    EXPECT_DOUBLE_EQ(p.faders[5]->GetFaderPosition(), 12);   // shown at its end
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[5]), 40);      // and kept as the unit has it
    EXPECT_EQ(rb.Note(), QStringLiteral("Input 5, Input 7-8 not read from the unit; Input 6 outside a control's range"));
    EXPECT_EQ(p.StatusPanel2->toolTip(), rb.Note());
    EXPECT_TRUE(TReadBack::AllRead({p.inputs[0], p.inputs[1], p.inputs[2], p.inputs[3], p.inputs[5]}));
    EXPECT_FALSE(TReadBack::AllRead({p.inputs[0], p.inputs[4]}));
    EXPECT_TRUE(p.inputs[5]->Filled());

    // Panel 2 shows a failure, then the note again after a success.
    p.SetStatus(5);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    p.SetStatus(0);
    EXPECT_EQ(p.StatusPanel2->toolTip(), rb.Note());
    EXPECT_NE(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(p.panel2().isEmpty());

    // The user sets input 6's fader and the unit takes it: what it shows is
    // the unit's now.
    p.faders[5]->SetFaderPosition(3);
    p.ValueSet(p.faders[5]);
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[5]), 3);
    EXPECT_EQ(p.panel2(), QStringLiteral("Input 5, Input 7-8 not read from the unit"));
    // A control a section keeps disabled may not be set at all.
    p.ValueSet(p.faders[6]);
    EXPECT_FALSE(p.inputs[6]->Read());

    // A box serving two sections waits for both.
    rb.Begin();
    rb.Fill(p.inputs[0], [] {});
    rb.End();
    EXPECT_FALSE(p.link->isEnabled());
    EXPECT_EQ(p.panel2(), QStringLiteral("Input 2-8 not read from the unit"));

    // A control the panel disabled itself stays the panel's, also one it
    // disables while its values are shown.
    rb.Begin();
    for (int c = 0; c < 8; ++c)
        rb.Fill(p.inputs[c], [] {});
    p.faders[2]->setEnabled(false);
    rb.Begin();
    rb.Fill(p.inputs[3], [&] { p.faders[3]->setEnabled(false); });
    EXPECT_FALSE(p.faders[3]->isEnabled());
    p.faders[3]->setEnabled(true);
    rb.Begin();
    for (int c = 0; c < 8; ++c)
        rb.Fill(p.inputs[c], [] {});
    rb.End();
    EXPECT_EQ(enabled(p), (std::vector<bool>{true, true, false, true, true, true, true, true}));
    EXPECT_EQ(p.panel2(), QString());

    // Nothing read at all; then a loaded file fills everything.
    rb.Begin();
    rb.End();
    EXPECT_EQ(p.panel2(), QStringLiteral("Not read from the unit"));
    rb.Loaded();
    EXPECT_EQ(p.panel2(), QString());
    EXPECT_TRUE(p.link->isEnabled());
    EXPECT_TRUE(TReadBack::AllRead({p.inputs.begin(), p.inputs.end()}));
}

TEST(ReadBack, ATimeOutEndsTheReadBackOtherFailuresDoNot) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    Dialogs::Recorder rec;
    rb.Begin();
    EXPECT_TRUE(rb.Ok(0, QStringLiteral("x %1")));
    EXPECT_FALSE(rb.Ok(5, QStringLiteral("failed %1")));
    EXPECT_TRUE(rb.Go());
    EXPECT_FALSE(rb.Ok(40, QStringLiteral("failed %1")));
    EXPECT_FALSE(rb.Go());
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("failed 5"));
    EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("failed 40"));
    // The next read-back may send again.
    rb.Begin();
    EXPECT_TRUE(rb.Go());
}

TEST(ReadBack, ValuesSentAloneStayUsableAndBecomeKnownOneByOne) {
    ReadPanel p;
    auto* volume = PanelKit::Fader(QStringLiteral("v"), 0, 120);
    auto* knob = PanelKit::Knob(QStringLiteral("k"), 0, 0, 10, 0, QStringLiteral("dB"), clBlue);
    TReadSection* s = p.ReadBack().Section(QStringLiteral("Ch1"), {volume, knob}, TReadSection::WhileUnread::Enabled,
                                           {volume, knob});
    TReadBack& rb = p.ReadBack();
    rb.Begin();
    rb.End();
    EXPECT_TRUE(volume->isEnabled());
    EXPECT_TRUE(knob->isEnabled());
    EXPECT_FALSE(s->Read());
    p.ValueSet(volume);
    EXPECT_FALSE(s->Read());
    p.ValueSet(knob);
    EXPECT_TRUE(s->Read());
    // A knob shown at its end after a read is read, and named until the
    // user sets it.
    rb.Begin();
    rb.Fill(s, [&] {
        PanelKit::SetFader(volume, -20);
        PanelKit::SetKnob(knob, 11);
    });
    rb.End();
    EXPECT_TRUE(s->Read());
    EXPECT_TRUE(rb.Note().endsWith(QStringLiteral("; Ch1 outside a control's range"))) << rb.Note().toStdString();
    p.ValueSet(knob);
    EXPECT_FALSE(rb.Note().contains(QStringLiteral("outside"))) << rb.Note().toStdString();
    delete volume;
    delete knob;
}

TEST(ReadBack, ADemoPanelCountsAsReadAndDisablesNothing) {
    ReadPanel p(true);
    p.ReadBack().Begin();
    p.ReadBack().End();
    EXPECT_EQ(enabled(p), std::vector<bool>(8, true));
    EXPECT_TRUE(TReadBack::AllRead({p.inputs.begin(), p.inputs.end()}));
    EXPECT_EQ(p.panel2(), QString());
}

TEST(ReadBack, WhatCountsAsPastARangesEnd) {
    const struct {
        double v, lo, hi;
        bool past;
    } cases[] = {{20000.0, 20, 20000, false},
                 {20000.5, 20, 20000, false},   // a word's rounding
                 {20100, 20, 20000, true},
                 {19.9, 20, 20000, true},
                 {19.99, 20, 20000, false},
                 {-76, -60, 0, true},
                 {-std::numeric_limits<double>::infinity(), -100, 12, true},   // a total cut, not -100 dB
                 {std::numeric_limits<double>::quiet_NaN(), -100, 12, false},
                 {25, 0, 24, true}};
    for (const auto& c : cases)
        EXPECT_EQ(PanelKit::PastEnd(c.v, c.lo, c.hi), c.past) << c.v;
}

TEST(ReadBack, AFieldWithNoControlIsKeptOnlyWhenAFileCanHoldIt) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v, lo, hi;
        bool kept;
    } cases[] = {{18000, 0, 24000, true},
                 {0, 0, 24000, true},
                 {24000, 0, 24000, true},
                 {24000.5, 0, 24000, false},
                 {-1, 0, 24000, false},
                 {3.5, 0.1, 3, false},
                 {std::numeric_limits<double>::quiet_NaN(), -inf, inf, false},
                 {inf, -inf, inf, true},   // no bounds: any number
                 {inf, 0, 24000, false}};
    for (const auto& c : cases) {
        ReadPanel p;
        TReadBack& rb = p.ReadBack();
        double field = 440;
        rb.Begin();
        rb.Fill(p.inputs[0], [&] { PanelKit::Keep(&field, c.v, c.lo, c.hi); });
        rb.End();
        EXPECT_EQ(p.inputs[0]->Read(), c.kept) << c.v;
        EXPECT_EQ(field, c.kept ? c.v : 440.0) << c.v;
    }
}

TEST(ReadBack, ANarrowPanelTwoShowsAsMuchOfTheNoteAsFitsWholeAndHintsTheRest) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    rb.Begin();
    for (int c = 0; c < 4; ++c)
        rb.Fill(p.inputs[c], [] {});
    rb.End();
    const QString note = QStringLiteral("Input 5-8 not read from the unit");
    for (int width : {600, 420, 370}) {
        p.resize(width, 1100);
        QCoreApplication::processEvents();
        p.SetStatus(0);
        const QString shown = p.panel2();
        EXPECT_LE(p.StatusPanel2->fontMetrics().horizontalAdvance(shown) + 4, p.StatusPanel2->width()) << width;
        EXPECT_TRUE(shown == note || shown == QStringLiteral("Input 5-8 not read") || shown == QStringLiteral("Not read"))
            << shown.toStdString();
        EXPECT_EQ(p.StatusPanel2->toolTip(), note);
    }
    EXPECT_NE(p.panel2(), note);   // the narrowest cannot hold it all
}

namespace {

// A strip of three knobs that one write carries together (a band's gain,
// frequency and Q), with the words the last write carried.
class BandPanel : public TPanelBase {
public:
    BandPanel() : TPanelBase(args(false), Style{}) {
        auto* v = new QVBoxLayout(this);
        gain = PanelKit::Knob(QStringLiteral("gain"), 0, -12, 12, 0, QStringLiteral("dB"), clBlue);
        freq = PanelKit::Knob(QStringLiteral("freq"), 0, 20, 20000, 1000, QStringLiteral("Hz"), clBlue, true);
        q = PanelKit::Knob(QStringLiteral("q"), 0, 0.1, 3, 1, QString(), clBlue);
        for (TLabeledKnob* k : {gain, freq, q})
            v->addWidget(k);
        v->addWidget(BuildStatusBar());
        resize(600, 400);
        show();
        band = ReadBack().Section(QStringLiteral("Output 1"), {gain, freq, q});
        const Handler<TLabeledKnob> h{1, "Error in BandChange.", {}, [this](int, TLabeledKnob*) {
                                          sent.push_back({PanelKit::Value(gain), PanelKit::Value(freq), PanelKit::Value(q)});
                                          return answer;
                                      }};
        for (TLabeledKnob* k : {gain, freq, q})
            Bind<TLabeledKnob>(k, &TLabeledKnob::OnChange, h);
    }
    // The user turns K to V.
    void turn(TLabeledKnob* k, double v) {
        k->SetKnobPosition(v);
        emit k->OnChange(k);
    }
    void read(double g, double f, double bw) {
        ReadBack().Begin();
        ReadBack().Fill(band, [&] {
            PanelKit::SetKnob(gain, g);
            PanelKit::SetKnob(freq, f);
            PanelKit::SetKnob(q, bw);
        });
        ReadBack().End();
    }
    TLabeledKnob *gain, *freq, *q;
    TReadSection* band;
    std::vector<std::array<double, 3>> sent;
    int answer = 0;

protected:
    void FormShow() override {}
};

}  // namespace

TEST(ReadBack, AWriteCarriesTheUnitsValuesOfTheControlsTheUserDidNotMove) {
    BandPanel p;
    // 22 kHz lies past the frequency knob's top, a -inf gain past its floor.
    p.read(-std::numeric_limits<double>::infinity(), 22000, 1.5);
    EXPECT_DOUBLE_EQ(p.freq->GetKnobPosition(), 20000);
    EXPECT_DOUBLE_EQ(p.gain->GetKnobPosition(), -12);
    EXPECT_TRUE(p.gain->isEnabled());
    EXPECT_TRUE(p.band->Read());
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("Output 1 outside a control's range"));

    // Q changes: gain and frequency go as the unit has them.
    p.turn(p.q, 2);
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0][0], -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(p.sent[0][1], 22000);
    EXPECT_DOUBLE_EQ(p.sent[0][2], 2);
    // The gain the user turns goes as shown, the frequency still as the unit's.
    p.turn(p.gain, -3);
    EXPECT_DOUBLE_EQ(p.sent[1][0], -3);
    EXPECT_DOUBLE_EQ(p.sent[1][1], 22000);
    // Turned to the very end it shows, the frequency is the user's: 20 kHz.
    p.turn(p.freq, 20000);
    EXPECT_DOUBLE_EQ(p.sent[2][1], 20000);
    EXPECT_DOUBLE_EQ(p.sent[2][0], -3);
    EXPECT_EQ(p.ReadBack().Note(), QString());
}

TEST(ReadBack, OnlyWhatTheUnitTookCounts) {
    BandPanel p;
    p.read(-6, 1000, 1);
    // Refused: the control shows the unit's value again, still read.
    p.answer = SNMP_ERRORSTATUS_BADVALUE;
    p.turn(p.gain, 4);
    EXPECT_DOUBLE_EQ(p.gain->GetKnobPosition(), -6);
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.gain), -6);
    EXPECT_TRUE(p.band->Read());
    EXPECT_EQ(p.StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    // Taken: what it shows is the unit's now, and stays after a refusal of
    // another control.
    p.answer = 0;
    p.turn(p.gain, 5);
    p.answer = SNMP_ERRORSTATUS_READONLY;
    p.turn(p.freq, 2000);
    EXPECT_DOUBLE_EQ(p.freq->GetKnobPosition(), 1000);
    EXPECT_DOUBLE_EQ(p.gain->GetKnobPosition(), 5);
    EXPECT_EQ(p.sent.back()[0], 5);
    // Never answered: nothing about the band is known until it is read again.
    p.answer = SNMP_MGMTAPI_TIMEOUT;
    p.turn(p.q, 2.5);
    EXPECT_FALSE(p.band->Read());
    EXPECT_FALSE(p.q->isEnabled());
    EXPECT_FALSE(p.gain->isEnabled());
    EXPECT_FALSE(PanelKit::UnitValue(p.gain));
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("Not read from the unit"));
    EXPECT_EQ(p.StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    // The next success elsewhere shows the note.
    p.SetStatus(0);
    EXPECT_EQ(p.StatusPanel2->Text(), QStringLiteral("Not read from the unit"));
    p.read(-1, 500, 1);
    EXPECT_TRUE(p.band->Read());
    EXPECT_TRUE(p.q->isEnabled());
}

TEST(ReadBack, ALoadCountsAPartOnlyOnceTheUnitTookAllOfIt) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    rb.Begin();
    for (int c = 0; c < 8; ++c)
        rb.Fill(p.inputs[c], [&] { PanelKit::SetFader(p.faders[c], -c); });
    rb.End();
    // Inputs 1-3 taken, input 4 refused; 5-8 never shown nor sent.
    PanelFiles::LoadSteps steps(&p);
    std::vector<int> sentFor;
    for (int c = 0; c < 8; ++c)
        steps.Step(p.inputs[c]->Name(), {p.inputs[c]}, [&] { PanelKit::SetFader(p.faders[c], -20 - c); },
                   [&] {
                       sentFor.push_back(c);
                       return c == 3 ? SNMP_ERRORSTATUS_GENERR : 0;
                   });
    EXPECT_TRUE(steps.Failed());
    EXPECT_EQ(sentFor, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(steps.Outcome(QStringLiteral("Load Error: Cannot load Local Input Channel data")),
              QStringLiteral("Load Error: Cannot load Local Input Channel data\n\nLoaded: Input 1-3\n"
                             "Not loaded: Input 4-8"));
    EXPECT_EQ(enabled(p), (std::vector<bool>{true, true, true, false, true, true, true, true}));
    EXPECT_EQ(rb.Note(), QStringLiteral("Input 4 not read from the unit"));
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[1]), -21);   // the file's, taken
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[5]), -5);    // the unit's, as read
    EXPECT_FALSE(PanelKit::UnitValue(p.faders[3]));

    // A part the panel cannot load at all is named, and the rest goes on.
    PanelFiles::LoadSteps skipping(&p);
    skipping.Step(QStringLiteral("Inputs"), {p.inputs.begin(), p.inputs.end()}, [] {}, [] { return 0; });
    skipping.Skip(QStringLiteral("Analog I/O"));
    EXPECT_FALSE(skipping.Failed());
    EXPECT_FALSE(skipping.Complete());
    EXPECT_EQ(skipping.Outcome(QStringLiteral("x")), QStringLiteral("x\n\nLoaded: Inputs\nNot loaded: Analog I/O"));
    EXPECT_EQ(rb.Note(), QString());
}

TEST(ReadBack, WhatThePanelDisablesByItsOwnRulesStaysDisabled) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    // Fader 2 follows the link box: disabled while it is ticked.
    rb.SetEnableRules([&] {
        if (p.link->isChecked())
            p.faders[1]->setEnabled(false);
    });
    rb.Begin();
    p.link->setChecked(true);
    p.faders[1]->setEnabled(false);
    for (int c = 0; c < 8; ++c)
        rb.Fill(p.inputs[c], [] {});
    rb.End();
    EXPECT_FALSE(p.faders[1]->isEnabled());
    rb.Unread({p.inputs[0]});
    rb.Loaded({p.inputs[0]});
    EXPECT_FALSE(p.faders[1]->isEnabled());
    EXPECT_TRUE(p.faders[0]->isEnabled());
}

TEST(ReadBack, AThreadsLossReportStaysInFrontOfTheNote) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    rb.Begin();
    p.LossReporter()(QStringLiteral("SNMP update failed."));
    rb.End();
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    rb.Loaded({p.inputs[0]});
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    // The user's next action that succeeds replaces it.
    p.SetStatus(0);
    EXPECT_EQ(p.panel2(), QStringLiteral("Input 2-8 not read from the unit"));
}

TEST(StatusPanel, ATextTooWideForThePanelIsShortenedAndHintedWhole) {
    halvane::test::testApp();
    TStatusPanel panel;
    panel.resize(300, 18);
    panel.show();
    panel.SetText(QStringLiteral("SNMP update failed."));
    EXPECT_EQ(panel.Fitted().text, QStringLiteral("SNMP update failed."));
    EXPECT_EQ(panel.toolTip(), QString());
    for (int width : {90, 68, 50}) {
        panel.resize(width, 18);
        QCoreApplication::processEvents();
        const TStatusPanel::Drawn d = panel.Fitted();
        QFont f = panel.font();
        f.setStretch(d.stretch);
        EXPECT_LE(QFontMetrics(f).horizontalAdvance(d.text), width - 4) << width;
        EXPECT_TRUE(d.text.contains(QStringLiteral("pdate failed")) || d.text.endsWith(QChar(0x2026)))
            << d.text.toStdString();
        EXPECT_EQ(panel.toolTip(), QStringLiteral("SNMP update failed.")) << width;
        EXPECT_TRUE(panel.IsRed());
    }
}
