// The Save and Load flow every panel uses, on a bare panel: the dialogs in
// their order with their kinds, a save whose bytes the panel's own decoder
// would refuse (nothing written, the field and value named), sections the
// read-back did not fill, the failure texts with the system's reason, and
// screenshots of the two questions.
#include "PanelBase.h"
#include "PanelFiles.h"
#include "TessaroRecords.h"
#include "platform/dialogs/dialogs.h"

#include "tests/support/SimTestEnv.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class BarePanel : public TPanelBase {
public:
    explicit BarePanel(bool demo) : TPanelBase(args(demo), Style{}) {}

protected:
    void FormShow() override {}

private:
    static PluginEntry::PanelArgs args(bool demo) {
        halvane::test::testApp();
        PluginEntry::PanelArgs a;
        a.ipAddress = QStringLiteral("127.0.0.2");
        a.demo = demo;
        return a;
    }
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
        flow.apply = [this](const QByteArray& file) -> std::optional<QString> {
            const TessaroFile::Decoded d = TessaroFile::Decode(model(), file);
            if (!d.settings)
                return TessaroFile::LoadErrorText(d.failed);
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
        ASSERT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(rec.Requests()[1].text,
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
        // A file the decoder refuses is applied nowhere.
        const QString bad = dir.path() + QStringLiteral("/bad.dcf");
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(model().Size(), '\x07'));
        f.close();
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, bad}, {Dialogs::Yes, {}}});
        PanelFiles::Load(&panel, t.flow);
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("File does not match device"));
        EXPECT_EQ(t.applied, 0);
    }
}
