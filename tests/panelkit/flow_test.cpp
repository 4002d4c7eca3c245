// The Save and Load flow every panel uses, on a bare panel: the dialogs in
// their order with their kinds, a save whose bytes the panel's own decoder
// would refuse (nothing written, the field and value named), sections the
// read-back did not fill, the failure texts with the system's reason, and
// screenshots of the two questions.
#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "TAlignedEdit.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TessaroRecords.h"
#include "platform/dialogs/dialogs.h"

#include "tests/support/EventWait.h"
#include "tests/support/SimTestEnv.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <algorithm>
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
        // Read, but its words wait to be written again: said so.
        PanelFiles::Flow f = t.flow;
        bool rewriting = true;
        for (PanelFiles::Section& s : f.sections)
            s.rewriting = [&] { return rewriting; };
        BarePanel panel(false);
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, name}});
        PanelFiles::Save(&panel, f);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Save Error: Could not write Local Input Channel data\n\n"
                                                         "not written to the unit: writing again when it answers"));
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
    // The first read disables what stays unread once, at its end (nothing
    // is painted or clicked meanwhile).
    rb.Begin();
    // Inputs 1, 3 and 4 read; 5's word has no number; 6's lies past the
    // fader's top; 7 and 8 were never read (a time-out ended the read-back);
    // 2 is at its end exactly, as a decoder gives an end that makes the word.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[8] = {-10, 12, -30, -40, nan, 40, 0, 0};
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
    // A later read starts from every section unread and disabled.
    rb.Begin();
    EXPECT_EQ(enabled(p), std::vector<bool>(8, false));
    EXPECT_FALSE(p.link->isEnabled());
    for (int c = 0; c < 6; ++c)
        rb.Fill(p.inputs[c], [&] { PanelKit::SetFader(p.faders[c], values[c]); });
    rb.End();
    EXPECT_EQ(enabled(p), (std::vector<bool>{true, true, true, true, false, true, false, false}));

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
    // The decoders give an end exactly where it makes the unit's word: any
    // other value outside the range is past it, however near.
    const struct {
        double v, lo, hi;
        bool past;
    } cases[] = {{20000.0, 20, 20000, false},
                 {20000.0 + 1e-9, 20, 20000, false},   // a double's last bits
                 {20000.5, 20, 20000, true},           // a unit's 20000.5 Hz is no 20000 Hz
                 {20001.5, 20, 20000, true},
                 {20100, 20, 20000, true},
                 {19.999, 20, 20000, true},
                 {20, 20, 20000, false},
                 {3001, 20, 3000, true},
                 {-100.00115, -100, 12, true},   // a word of its own
                 {-100, -100, 12, false},
                 {12.001, -100, 12, true},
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
                 {24000.5, 0, 24000, false},   // past the end: no file holds it
                 {24100, 0, 24000, false},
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
        EXPECT_EQ(field, c.kept ? std::clamp(c.v, c.lo, c.hi) : 440.0) << c.v;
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

// The user clicks CONTROL's value box, types TEXT over what it shows and
// presses Enter.
template <class C>
void typeInto(C* control, const QString& text) {
    TAlignedEdit* box = control->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Shows P and makes it the active window, as a user's panel is.
void activate(QWidget* p) {
    p->show();
    p->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p));
}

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
        // What the unit holds, read again by the kit when it asks.
        ReadBack().Reader({band}, [this] {
            ++reads;
            if (ReadBack().Ok(readAnswer, QStringLiteral("errorStatus:%1 in GetCurrentSettings")))
                ReadBack().Fill(band, [&] {
                    PanelKit::SetKnob(gain, unit[0]);
                    PanelKit::SetKnob(freq, unit[1]);
                    PanelKit::SetKnob(q, unit[2]);
                });
        });
    }
    // The user types V into K's box.
    void turn(TLabeledKnob* k, double v) {
        activate(this);
        typeInto(k, QString::number(v));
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
    std::array<double, 3> unit{-1, 500, 1};   // what a read gives
    int readAnswer = 0;
    int reads = 0;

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
    // The very end it shows, typed over the unit's 22 kHz, is the user's:
    // sent, and the note goes once the unit took it.
    p.turn(p.freq, 20000);
    ASSERT_EQ(p.sent.size(), 3u);
    EXPECT_DOUBLE_EQ(p.sent[2][1], 20000);
    EXPECT_DOUBLE_EQ(p.sent[2][0], -3);
    EXPECT_EQ(p.ReadBack().Note(), QString());
    // Typed again, the unit holds it now: the same word, nothing sent.
    p.turn(p.freq, 20000);
    EXPECT_EQ(p.sent.size(), 3u);
}

TEST(ReadBack, AValueAtAnEndIsThatEndAndOneAHairPastIsNamed) {
    // A decoder gives an end exactly where the end makes the unit's word:
    // shown, carried and saved as the end. A word of its own a hair past
    // the end is past it: kept as the unit gave it and named.
    BandPanel p;
    p.read(-12, 20000, 0.1);
    EXPECT_EQ(p.ReadBack().Note(), QString());
    EXPECT_TRUE(p.band->Read());
    EXPECT_EQ(PanelKit::Value(p.gain), -12);
    EXPECT_EQ(PanelKit::Value(p.freq), 20000);
    EXPECT_EQ(PanelKit::Value(p.q), 0.1);
    p.read(-12.00000006, 20001.5, 0.0999998);
    EXPECT_EQ(PanelKit::Value(p.gain), -12.00000006);
    EXPECT_EQ(PanelKit::Value(p.freq), 20001.5);
    EXPECT_EQ(PanelKit::Value(p.q), 0.0999998);
    EXPECT_EQ(p.freq->GetKnobPosition(), 20000);
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("Output 1 outside a control's range"));
    // A fader's floor the same way.
    ReadPanel r;
    r.ReadBack().Begin();
    r.ReadBack().Fill(r.inputs[0], [&] { PanelKit::SetFader(r.faders[0], -100.00115); });
    r.ReadBack().Fill(r.inputs[1], [&] { PanelKit::SetFader(r.faders[1], -100); });
    r.ReadBack().End();
    EXPECT_EQ(PanelKit::Value(r.faders[0]), -100.00115);
    EXPECT_FALSE(r.inputs[0]->Beyond().empty());
    EXPECT_EQ(PanelKit::Value(r.faders[1]), -100);
    EXPECT_TRUE(r.inputs[1]->Beyond().empty());
}

TEST(ReadBack, APlainClickOnAKnobMovesNothingAndSendsNothing) {
    // A press and release on the face, the usual way to reach its value box.
    BandPanel p;
    p.read(-3, 22000, 1);
    for (TLabeledKnob* k : {p.freq, p.gain, p.q}) {
        const QPoint centre(k->width() / 2, k->width() / 2);
        QTest::mousePress(k, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(k, Qt::LeftButton, Qt::NoModifier, centre);
    }
    EXPECT_TRUE(p.sent.empty());
    EXPECT_EQ(PanelKit::Value(p.freq), 22000);
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("Output 1 outside a control's range"));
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
    // Never answered: what the write carried (the band's three values) is
    // not known until it is read again; the section is not saved meanwhile.
    p.answer = SNMP_MGMTAPI_TIMEOUT;
    p.turn(p.q, 2.5);
    EXPECT_FALSE(p.band->Read());
    EXPECT_FALSE(p.q->isEnabled());
    EXPECT_FALSE(p.gain->isEnabled());
    EXPECT_FALSE(PanelKit::UnitValue(p.gain));
    const QString waiting = QStringLiteral("Output 1 (freq, gain, q) not read from the unit: reading again when it answers");
    EXPECT_EQ(p.ReadBack().Note(), waiting);
    EXPECT_EQ(p.StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    // The next success elsewhere shows the note.
    p.SetStatus(0);
    EXPECT_EQ(p.StatusPanel2->toolTip(), waiting);
    p.read(-1, 500, 1);
    EXPECT_TRUE(p.band->Read());
    EXPECT_TRUE(p.q->isEnabled());
}

namespace {

// Two strips a write carries separately, read by readers of their own, on
// two agents; one fader's write carries the other's value too (a packed
// word), as a matrix word carries its faders.
class TwoStripPanel : public TPanelBase {
public:
    TwoStripPanel() : TPanelBase(args(false), Style{}) {
        auto* v = new QVBoxLayout(this);
        for (int c = 0; c < 2; ++c) {
            faders[c] = PanelKit::Fader(QStringLiteral("fdr%1").arg(c + 1), c, 120);
            mutes[c] = new QCheckBox(QStringLiteral("Mute"));
            v->addWidget(faders[c]);
            v->addWidget(mutes[c]);
        }
        v->addWidget(BuildStatusBar());
        resize(400, 400);
        show();
        for (int c = 0; c < 2; ++c) {
            strips[c] = ReadBack().Section(QStringLiteral("CH %1").arg(c + 1), {faders[c], mutes[c]});
            ReadBack().Reader({strips[c]}, [this, c] {
                ++reads[c];
                if (ReadBack().Ok(readAnswer[c], QStringLiteral("errorStatus:%1")))
                    ReadBack().Fill(strips[c], [&] {
                        PanelKit::SetFader(faders[c], unit[c]);
                        PanelKit::SetCheck(mutes[c], false);
                    });
            }, c);
        }
        Bind<TFader>(faders[0], &TFader::OnChange,
                     {1, "Error in GainChange.", {}, [this](int, TFader*) {
                          // Fader 1's word carries fader 2 as well.
                          PanelKit::Value(faders[1]);
                          sent.push_back(PanelKit::Value(faders[0]));
                          return PanelKit::WriteCarriesUnknown() ? kNotRead : answer;
                      }});
        Bind<TFader>(faders[1], &TFader::OnChange,
                     {2, "Error in GainChange.", {}, [this](int, TFader*) {
                          sent.push_back(PanelKit::Value(faders[1]));
                          return answer;
                      }});
        for (int c = 0; c < 2; ++c)
            Bind<QCheckBox>(mutes[c], &QCheckBox::clicked,
                            {2, "Error in MuteChange.", {}, [this](int, QCheckBox*) { return answer; }});
    }
    void open() {
        ReadBack().Begin();
        ReadBack().ReadAll();
        ReadBack().End();
    }
    // The user types V into F's box.
    void move(TFader* f, double v) {
        activate(this);
        typeInto(f, QString::number(v));
    }
    std::array<TFader*, 2> faders{};
    std::array<QCheckBox*, 2> mutes{};
    std::array<TReadSection*, 2> strips{};
    std::array<double, 2> unit{-10, -20};
    std::array<int, 2> readAnswer{0, 0};
    std::array<int, 2> reads{0, 0};
    int answer = 0;
    std::vector<double> sent;   // the gain each fader write carried

protected:
    void FormShow() override {}
};

}  // namespace

TEST(ReadBack, ALostWriteMakesUnknownOnlyWhatItCarriedAndIsReadAgainOnceTheUnitAnswers) {
    TwoStripPanel p;
    p.open();
    ASSERT_TRUE(p.strips[0]->Read() && p.strips[1]->Read());
    // Fader 2's write goes unanswered: fader 2 alone is unknown; its mute
    // and the other strip stay usable.
    p.answer = SNMP_MGMTAPI_TIMEOUT;
    p.move(p.faders[1], -5);
    EXPECT_FALSE(p.faders[1]->isEnabled());
    EXPECT_TRUE(p.mutes[1]->isEnabled());
    EXPECT_TRUE(p.faders[0]->isEnabled());
    EXPECT_FALSE(p.strips[1]->Read());
    EXPECT_TRUE(p.strips[0]->Read());
    EXPECT_TRUE(p.ReadBack().Waiting());
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("CH 2 fdr2 not read from the unit: reading again when it answers"));
    // A write that would carry the unknown value is not sent; the fader
    // shows the unit's value again, and panel 2 names what is read again.
    p.answer = 0;
    p.move(p.faders[0], -7);
    EXPECT_EQ(p.faders[0]->GetFaderPosition(), -10);
    EXPECT_EQ(p.StatusPanel2->toolTip(), p.ReadBack().Note());
    // The unit answers (a thread's poll): read again, without a box, and
    // usable with the unit's value.
    Dialogs::Recorder rec;
    p.unit[1] = -4;
    const int before = p.reads[1];
    p.ReadBack().UnitAnswered();
    EXPECT_TRUE(halvane::test::waitUntil([&] { return p.strips[1]->Read(); }));
    EXPECT_EQ(p.reads[1], before + 1);
    EXPECT_EQ(p.reads[0], 1);   // strip 1 was not waiting
    EXPECT_TRUE(p.faders[1]->isEnabled());
    EXPECT_EQ(PanelKit::Value(p.faders[1]), -4);
    EXPECT_EQ(p.ReadBack().Note(), QString());
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(ReadBack, WithNoAnswerTheKitTriesAgainByItselfAndAnAgentsTimeOutEndsOnlyItsOwnReads) {
    TwoStripPanel p;
    Dialogs::Recorder rec;
    // At open, agent 0 does not answer: its strip waits; agent 1 is read.
    p.readAnswer[0] = SNMP_MGMTAPI_TIMEOUT;
    p.open();
    EXPECT_EQ(rec.Requests().size(), 1u);   // the read's own box, once
    EXPECT_FALSE(p.strips[0]->Read());
    EXPECT_TRUE(p.strips[1]->Read());
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("CH 1 not read from the unit: reading again when it answers"));
    // Still silent: the retries show no box and leave it waiting.
    EXPECT_TRUE(halvane::test::waitUntil([&] { return p.reads[0] >= 2; }));
    EXPECT_FALSE(p.strips[0]->Read());
    // It answers: the kit's own timer reads it, with no event from outside.
    p.readAnswer[0] = 0;
    EXPECT_TRUE(halvane::test::waitUntil([&] { return p.strips[0]->Read(); }, std::chrono::seconds(10)));
    EXPECT_EQ(p.ReadBack().Note(), QString());
    EXPECT_EQ(rec.Requests().size(), 1u);
    // A read the unit refuses is not asked again.
    p.readAnswer[1] = SNMP_ERRORSTATUS_NOSUCHNAME;
    p.open();
    EXPECT_FALSE(p.strips[1]->Read());
    EXPECT_FALSE(p.ReadBack().Waiting());
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("CH 2 not read from the unit"));
}

TEST(ReadBack, AFollowerRecordsTheValueItsWriteCarried) {
    // A linked partner already shown at the end takes the sender's value,
    // not its own old one past the end.
    TwoStripPanel p;
    p.unit = {-50, -130};
    p.open();
    EXPECT_EQ(PanelKit::Value(p.faders[1]), -130);
    p.faders[1]->SetFaderPosition(-100);
    p.ValueSet(p.faders[1], -100);
    EXPECT_EQ(PanelKit::Value(p.faders[1]), -100);
    EXPECT_TRUE(p.strips[1]->Beyond().empty());
}

TEST(ReadBack, ALoadCountsAPartOnlyOnceTheUnitTookAllOfIt) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    rb.Begin();
    for (int c = 0; c < 8; ++c)
        rb.Fill(p.inputs[c], [&] { PanelKit::SetFader(p.faders[c], -c); });
    rb.End();
    // Inputs 1-3 taken, input 4 refused (the unit kept its value: shown
    // again); 5-8 never shown nor sent.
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
    EXPECT_EQ(enabled(p), std::vector<bool>(8, true));
    EXPECT_EQ(rb.Note(), QString());
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[1]), -21);   // the file's, taken
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[3]), -3);    // refused: the unit's again
    EXPECT_DOUBLE_EQ(p.faders[3]->GetFaderPosition(), -3);
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[5]), -5);    // the unit's, as read

    // Never answered: that part is unread and read again once the unit
    // answers; a value past its fader is shown at the end and named.
    PanelFiles::LoadSteps lost(&p);
    lost.Step(p.inputs[0]->Name(), {p.inputs[0]}, [&] { PanelKit::SetFader(p.faders[0], -130); }, [] { return 0; });
    lost.Step(p.inputs[1]->Name(), {p.inputs[1]}, [&] { PanelKit::SetFader(p.faders[1], -30); },
              [] { return SNMP_MGMTAPI_TIMEOUT; });
    EXPECT_EQ(rb.Note(), QStringLiteral("Input 2 not read from the unit: reading again when it answers; "
                                        "Input 1 outside a control's range"));
    EXPECT_DOUBLE_EQ(PanelKit::Value(p.faders[0]), -130);
    EXPECT_FALSE(p.faders[1]->isEnabled());
    EXPECT_TRUE(p.inputs[1]->Waiting());

    // A part the panel cannot load at all is named, and the rest goes on.
    PanelFiles::LoadSteps skipping(&p);
    skipping.Step(QStringLiteral("Inputs"), {p.inputs.begin(), p.inputs.end()},
                  [&] { PanelKit::SetFader(p.faders[0], -1); }, [] { return 0; });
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

namespace {

// A panel with a plain line edit beside a button Qt would make the default.
class BoxPanel : public TPanelBase {
public:
    BoxPanel() : TPanelBase(args(false), Style{}) {
        auto* v = new QVBoxLayout(this);
        edit = new QLineEdit(QStringLiteral("-10"));
        button = new QPushButton(QStringLiteral("Sine"));
        v->addWidget(edit);
        v->addWidget(button);
        v->addWidget(BuildStatusBar());
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        connect(edit, &QLineEdit::editingFinished, this, [this] { committed << edit->text(); });
        show();
    }
    QLineEdit* edit;
    QPushButton* button;
    int clicks = 0;
    QStringList committed;

protected:
    void FormShow() override {}
};

}  // namespace

TEST(PanelKeys, EnterCommitsTheBoxOnlyAndEscPutsBackItsTextWithoutClosingThePanel) {
    BoxPanel p;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    p.activateWindow();
    p.edit->setFocus();
    QCoreApplication::processEvents();
    p.edit->selectAll();
    QTest::keyClicks(p.edit, QStringLiteral("-33"));
    QTest::keyClick(p.edit, Qt::Key_Return);
    EXPECT_EQ(p.committed, QStringList{QStringLiteral("-33")});
    EXPECT_EQ(p.clicks, 0);
    EXPECT_TRUE(p.isVisible());
    // Typed, then abandoned: the text the box had, the panel still open.
    QTest::keyClicks(p.edit, QStringLiteral("5"));
    QTest::keyClick(p.edit, Qt::Key_Escape);
    EXPECT_EQ(p.edit->text(), QStringLiteral("-33"));
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.result(), 0);
    EXPECT_EQ(p.clicks, 0);
    // A button with the focus still answers its keys.
    p.button->setFocus();
    QTest::keyClick(p.button, Qt::Key_Space);
    EXPECT_EQ(p.clicks, 1);
}

// What the kit does by itself never takes what the user is typing: while a
// value box the user typed into has the focus, no read runs, and Enter then
// sends what was typed, though the unit's value changed behind the panel.
TEST(ReadBack, AReadAgainWaitsWhileTheUserTypesAndEnterSendsWhatWasTyped) {
    TwoStripPanel p;
    p.open();
    activate(&p);
    p.answer = SNMP_MGMTAPI_TIMEOUT;
    QTest::mouseClick(p.mutes[0], Qt::LeftButton, Qt::NoModifier, QPoint(8, p.mutes[0]->height() / 2));
    ASSERT_TRUE(p.strips[0]->Waiting());   // lost: CH 1 waits
    p.answer = 0;
    p.unit[0] = -40;   // changed behind the panel
    TAlignedEdit* box = p.faders[0]->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("-33"));
    const int before = p.reads[0];
    p.ReadBack().UnitAnswered();
    QTest::qWait(700);
    EXPECT_EQ(p.reads[0], before);
    EXPECT_EQ(box->text(), QStringLiteral("-33"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_FALSE(p.sent.empty());
    EXPECT_EQ(p.sent.back(), -33);
    // Once the box is left, the kit reads what waits.
    EXPECT_TRUE(halvane::test::waitUntil([&] { return p.reads[0] > before; }, std::chrono::seconds(5)));
}

// Words the unit cannot read back (a solo's send words) that an action left
// unknown are written again from the controls as read, once the unit
// answers; until the unit took them the section is not read and named.
TEST(ReadBack, WordsTheUnitCannotReadBackAreWrittenAgainOnceItAnswers) {
    TwoStripPanel p;
    Dialogs::Recorder rec;
    p.open();
    // The unit answers (a SET it took): what waits is tried at once,
    // whatever its pace.
    auto answeredAgain = [&] {
        p.ReadBack().UnitAnswered();
        p.ReadBack().ReadAgain();
    };
    std::vector<double> rewritten;
    int rewriteAnswer = SNMP_MGMTAPI_TIMEOUT;
    p.ReadBack().Rewrite({p.strips[0]}, QStringLiteral("CH 1 send words"), [&] {
        rewritten.push_back(*PanelKit::ValueOf(p.faders[0]));
        return rewriteAnswer;
    });
    EXPECT_FALSE(p.strips[0]->Read());
    EXPECT_TRUE(p.ReadBack().Waiting());
    EXPECT_EQ(p.ReadBack().Note(), QStringLiteral("CH 1 send words not written: writing again when it answers"));
    p.unit[0] = -12;
    answeredAgain();
    ASSERT_EQ(rewritten.size(), 1u);
    EXPECT_EQ(rewritten[0], -12);   // from the control as read just before
    EXPECT_FALSE(p.strips[0]->Read());
    rewriteAnswer = 0;
    answeredAgain();
    EXPECT_EQ(rewritten.size(), 2u);
    EXPECT_TRUE(p.strips[0]->Read());
    EXPECT_FALSE(p.ReadBack().Waiting());
    EXPECT_EQ(p.ReadBack().Note(), QString());
    EXPECT_TRUE(rec.Requests().empty());
    // Refused (by the unit, or by the device object before sending): once
    // more after a read, then said in a box and given up.
    int refused = 0;
    p.ReadBack().Rewrite({p.strips[0]}, QStringLiteral("CH 1 send words"), [&] {
        ++refused;
        return SNMP_ERRORSTATUS_READONLY;
    });
    answeredAgain();
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_TRUE(p.ReadBack().Waiting());
    answeredAgain();
    EXPECT_EQ(refused, 2);
    EXPECT_FALSE(p.ReadBack().Waiting());
    EXPECT_TRUE(p.strips[0]->Read());
    EXPECT_EQ(p.ReadBack().Note(), QString());
    ASSERT_TRUE(halvane::test::waitUntil([&] { return !rec.Requests().empty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(rec.Requests().front().text,
              QStringLiteral("CH 1 send words could not be written (error 4): the unit refused them.\n\n"
                             "What the panel shows of them may differ from what the unit holds."));
    answeredAgain();
    EXPECT_EQ(refused, 2) << "a rewrite given up was tried again";
    // A load that sets the section ends the wait without a rewrite.
    p.ReadBack().Rewrite({p.strips[1]}, QStringLiteral("CH 2 send words"), [&] { return 5; });
    PanelFiles::LoadSteps steps(&p);
    steps.Step(QStringLiteral("CH 2"), {p.strips[1]}, [&] { PanelKit::SetFader(p.faders[1], -3); }, [] { return 0; });
    EXPECT_TRUE(p.strips[1]->Read());
    EXPECT_FALSE(p.ReadBack().Waiting());
}

// Words waiting to be written again over a section no read will give back
// (unread, not read again) wait without a try: the window's thread stays
// idle, and nothing is written.
TEST(ReadBack, ARewriteOverASectionNoReadGivesBackTriesNothing) {
    TwoStripPanel p;
    p.open();
    int writes = 0;
    p.ReadBack().Rewrite({p.strips[0]}, QStringLiteral("CH 1 send words"), [&] {
        ++writes;
        return 0;
    });
    p.ReadBack().Unread({p.strips[0]});
    // The panel's timers (the kit's among them): how often they fire.
    int fired = 0;
    for (QTimer* t : p.findChildren<QTimer*>())
        QObject::connect(t, &QTimer::timeout, [&fired] { ++fired; });
    QTest::qWait(1500);
    EXPECT_LE(fired, 3) << "the kit's timer fired " << fired << " times in 1.5 s";
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(p.ReadBack().Waiting());
}

// A load part of several requests that the unit took in part is not put
// back as if refused whole: what the unit holds is unknown, read again.
// Refused whole, it is put back, and what the panel derives from the
// values (its enable rules, a meter following a list) follows them again.
TEST(ReadBack, ALoadPartTakenInPartIsReadAgainAndOneRefusedWholeIsPutBack) {
    ReadPanel p;
    TReadBack& rb = p.ReadBack();
    int rules = 0, followers = 0;
    rb.SetEnableRules([&] { ++rules; });
    rb.SetFollowers([&] { ++followers; });
    rb.Begin();
    for (int c = 0; c < 8; ++c)
        rb.Fill(p.inputs[c], [&] { PanelKit::SetFader(p.faders[c], -c); });
    rb.End();
    std::vector<int> answers{0, 0, SNMP_ERRORSTATUS_READONLY};
    std::vector<int> asked;
    auto request = [&](int i) {
        return [&, i] {
            asked.push_back(i);
            return answers[i];
        };
    };
    PanelFiles::LoadSteps inPart(&p);
    inPart.Step(p.inputs[0]->Name(), {p.inputs[0]}, [&] { PanelKit::SetFader(p.faders[0], -40); },
                [&] { return PanelFiles::InTurn({request(0), request(1), request(2), request(0)}); });
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(p.inputs[0]->Read());
    EXPECT_TRUE(p.inputs[0]->Waiting());
    EXPECT_FALSE(PanelKit::UnitValue(p.faders[0]));
    EXPECT_EQ(rb.Note(), QStringLiteral("Input 1 not read from the unit: reading again when it answers"));
    // The first request refused: nothing taken, put back.
    answers = {SNMP_ERRORSTATUS_READONLY, 0, 0};
    PanelFiles::LoadSteps whole(&p);
    const int rulesBefore = rules;
    whole.Step(p.inputs[1]->Name(), {p.inputs[1]}, [&] { PanelKit::SetFader(p.faders[1], -40); },
               [&] { return PanelFiles::InTurn({request(0), request(1)}); });
    EXPECT_TRUE(p.inputs[1]->Read());
    EXPECT_EQ(PanelKit::Value(p.faders[1]), -1);
    EXPECT_EQ(p.faders[1]->GetFaderPosition(), -1);
    EXPECT_GT(rules, rulesBefore);
    EXPECT_EQ(followers, 1);
    EXPECT_EQ(PanelFiles::InTurn({request(1), request(0)}), kTakenInPart);
    EXPECT_EQ(PanelFiles::InTurn({request(0)}), SNMP_ERRORSTATUS_READONLY);
}

// A control a lost write made unknown is disabled by itself even in a
// section whose buttons stay usable while unread (a master mute): a click
// would act on a value the unit has not given.
TEST(ReadBack, ALostControlIsDisabledInASectionThatStaysUsable) {
    ReadPanel p;
    auto* button = new QCheckBox(QStringLiteral("Master mute"), &p);
    TReadSection* mute =
        p.ReadBack().Section(QStringLiteral("Master"), {button}, TReadSection::WhileUnread::Enabled, {button});
    p.ReadBack().Begin();
    p.ReadBack().Fill(mute, [&] { PanelKit::SetCheck(button, false); });
    p.ReadBack().End();
    ASSERT_TRUE(button->isEnabled());
    p.ReadBack().Lost(button);
    EXPECT_FALSE(button->isEnabled());
    p.ReadBack().Fill(mute, [&] { PanelKit::SetCheck(button, true); });
    EXPECT_TRUE(button->isEnabled());
}

// Esc never closes a panel, whatever has the focus: a knob after its box's
// Enter, a button.
TEST(PanelKeys, EscNeverClosesThePanel) {
    BandPanel p;
    p.read(-1, 500, 1);
    activate(&p);
    typeInto(p.gain, QStringLiteral("3"));
    ASSERT_TRUE(p.gain->hasFocus());
    QTest::keyClick(p.gain, Qt::Key_Escape);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.result(), 0);
    p.btn_SaveFile = nullptr;
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_TRUE(p.isVisible());
}
