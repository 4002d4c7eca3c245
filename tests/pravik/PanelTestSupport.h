// A Pravik or Zunder panel made in the test, shown (its read and its threads
// run), driven through its controls, and screenshots of its pages.
#pragma once

#include "PravikTestSupport.h"

#include "PanelBase.h"
#include "TAlignedEdit.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "tests/support/PanelDriver.h"

#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>
#include <memory>

namespace iotest {

template <class Form, class Model>
struct PanelOf {
    PluginEntry::SetupStatus setup;
    std::unique_ptr<Form> f;
    // FOLDER: of the description files (none: the build's own).
    PanelOf(const Model& m, const std::string& ip, bool demo, int storeDeadlineMs = 120000,
            const QString& folder = QString()) {
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(ip);
        a.demo = demo;
        a.setup = &setup;
        typename Form::Options o;
        o.folder = folder.isEmpty() ? QStringLiteral(HALVANE_BIN_DIR) : folder;
        o.storeDeadlineMs = storeDeadlineMs;
        f = std::make_unique<Form>(m, a, o);
        if (!setup.Failed())
            f->show();
    }
    ~PanelOf() {
        f->close();
        f.reset();
        QCoreApplication::processEvents();
    }
    QString panel2() const { return f->StatusPanel2->Text(); }
    // V typed into the knob's value box and Enter.
    void turn(TLabeledKnob* k, double v);
    // A click on a strip's button (a hidden one shown for the click, as no
    // user could reach it otherwise).
    void press(TControlButton* b);
};

// ---- a user's input, on the real widgets --------------------------------------

// The page of a tab widget W is on made current, as a click on its tab does.
inline void ShowPageOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr)) {
            const int i = tabs->indexOf(p);
            if (i >= 0)
                tabs->setCurrentIndex(i);
        }
    QCoreApplication::processEvents();
}

// TEXT typed into a knob's or fader's value box over what it showed, then
// Enter.
template <class Control>
void TypeInto(Control* c, const QString& text) {
    ShowPageOf(c);
    TAlignedEdit* box = c->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// A click on a button, or on a check box's square (a box laid out wider
// than its text takes no click in the space beside it).
inline void ClickOn(QWidget* w) {
    ShowPageOf(w);
    if (qobject_cast<QCheckBox*>(w))
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(8, w->height() / 2));
    else
        QTest::mouseClick(w, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// A press and release of the left button with no move between: at the
// centre of a knob's face, or on a fader's handle.
inline void PressFace(QWidget* w) {
    ShowPageOf(w);
    QPoint at(w->width() / 2, w->width() / 2);
    if (auto* f = qobject_cast<TFader*>(w))
        at = QPoint(f->width() / 2, f->HandleY() + 21);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

// A fader's handle dragged DY pixels with the button held (up: negative),
// a pixel at a time.
inline void Drag(TFader* f, int dy) {
    ShowPageOf(f);
    QPoint at(f->width() / 2, f->HandleY() + 21);
    QTest::mousePress(f, Qt::LeftButton, {}, at);
    for (int step = 0; step < std::abs(dy); ++step) {
        at.ry() += dy > 0 ? 1 : -1;
        QTest::mouseMove(f, at);
    }
    QTest::mouseRelease(f, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// A knob's face dragged DY pixels from its centre with the button held
// (up: negative, towards its maximum), in steps.
inline void DragKnob(TLabeledKnob* k, int dy) {
    ShowPageOf(k);
    QWidget* face = k;
    const QPoint c(face->width() / 2, face->width() / 2);
    QTest::mousePress(face, Qt::LeftButton, Qt::NoModifier, c);
    const int step = dy < 0 ? -4 : 4;
    for (int at = step; std::abs(at) <= std::abs(dy); at += step)
        QTest::mouseMove(face, c + QPoint(0, at));
    QTest::mouseMove(face, c + QPoint(0, dy));
    QTest::mouseRelease(face, Qt::LeftButton, Qt::NoModifier, c + QPoint(0, dy));
    QCoreApplication::processEvents();
}

// A knob's face, or a fader's handle, dragged DY pixels and back to where
// the press began, released there.
inline void DragAndBack(QWidget* w, int dy) {
    ShowPageOf(w);
    QPoint c(w->width() / 2, w->width() / 2);
    if (auto* f = qobject_cast<TFader*>(w))
        c = QPoint(f->width() / 2, f->HandleY() + 21);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, c);
    const int step = dy < 0 ? -2 : 2;
    for (int at = step; std::abs(at) <= std::abs(dy); at += step)
        QTest::mouseMove(w, c + QPoint(0, at));
    for (int at = dy; at != 0; at -= step)
        QTest::mouseMove(w, c + QPoint(0, at));
    QTest::mouseMove(w, c);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, c);
    QCoreApplication::processEvents();
}

// A click into a knob's or fader's value box, then Enter with the text left
// as it was given.
template <class Control>
void EnterUntouched(Control* c) {
    ShowPageOf(c);
    TAlignedEdit* box = c->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// TEXT typed into a knob's or fader's value box, not committed.
template <class Control>
void TypeOnly(Control* c, const QString& text) {
    ShowPageOf(c);
    TAlignedEdit* box = c->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QCoreApplication::processEvents();
}

template <class Form, class Model>
void PanelOf<Form, Model>::turn(TLabeledKnob* k, double v) {
    const QString text = paneldriver::TypedText(v);
    ASSERT_FALSE(text.isEmpty()) << v;
    TypeInto(k, text);
}

template <class Form, class Model>
void PanelOf<Form, Model>::press(TControlButton* b) {
    const bool hidden = b->isHidden();
    if (hidden)
        b->show();
    ClickOn(b);
    if (hidden)
        b->hide();
}

// Save through the panel's own flow into PATH (a new file, freezing
// declined), and Load of PATH (freezing declined): the texts of every box
// and dialog, in order.
inline QStringList SaveTo(TPanelBase* f, const QString& path) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    QStringList texts;
    for (const Dialogs::Request& r : rec.Requests())
        texts << r.text;
    return texts;
}
inline QStringList LoadFrom(TPanelBase* f, const QString& path) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    f->btn_LoadFileClick();
    QStringList texts;
    for (const Dialogs::Request& r : rec.Requests())
        texts << r.text;
    return texts;
}

// Every page of F, meters running, into build/screenshots/PREFIX_<page>.png.
template <class Form>
void Screenshots(Form* f, const QString& prefix) {
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    serveFor(std::chrono::milliseconds(600));
    auto save = [&](const QString& page) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/") + prefix + page +
                                   QStringLiteral(".png")));
    };
    if (!f->PageControl1)
        return save(QString());
    for (int i = 0; i < f->PageControl1->count(); ++i) {
        f->PageControl1->setCurrentIndex(i);
        save(QStringLiteral("_") + f->PageControl1->tabText(i).toLower().replace(' ', '_').replace('+', '_'));
    }
    f->PageControl1->setCurrentIndex(0);
}

// Save's failures through F: a file that cannot be created ("Unable to open
// the file") and one cut short by the system (the first section's text), each
// with the system's reason on a line of its own, and no file left behind.
template <class Form>
void ExpectSaveFailuresGiveTheirReasons(Form* f) {
    QTemporaryDir dir;
    auto lines = [](const Dialogs::Recorder& rec) {
        return rec.Requests().empty() ? QStringList() : rec.Requests().back().text.split(QLatin1Char('\n'));
    };
    {
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, dir.path() + QStringLiteral("/missing/x.dcf")}});
        f->btn_SaveFileClick();
        const QStringList l = lines(rec);
        ASSERT_EQ(l.size(), 3) << l.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(l[0], QStringLiteral("Unable to open the file"));
        EXPECT_TRUE(l[1].isEmpty());
        EXPECT_FALSE(l[2].isEmpty());
    }
    {
        // A file size limit makes the write short.
        const QString name = dir.path() + QStringLiteral("/short.dcf");
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, name}});
        f->btn_SaveFileClick();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        const QStringList l = lines(rec);
        ASSERT_GE(l.size(), 3) << l.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(l[0], QStringLiteral("Save Error: Could not write Control data"));
        EXPECT_TRUE(l[1].isEmpty());
        EXPECT_FALSE(l[2].isEmpty());
        EXPECT_FALSE(QFileInfo::exists(name));
    }
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One word a unit holds once a golden file is loaded, as its family's packer
// (tests/fixtures/<family>/pack.py) works it out.
struct PackedWord {
    std::string oid;   // in MODEL's description file
    QString name;      // "CH3 Input Processing/Low Shelf a"
    int32_t word;
};

// The packer's words for FILE ("PravikK8"), with their identifiers in the
// description file of MODEL (the same name).
inline std::vector<PackedWord> PackedWords(const char* family, const char* file) {
    std::vector<PackedWord> out;
    QFile f(QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/") + QLatin1String(family) + QLatin1Char('/') +
            QLatin1String(file) + QStringLiteral(".words"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() != 3)
            continue;
        const QString block = QString::fromUtf8(parts[0]), param = QString::fromUtf8(parts[1]);
        PackedWord w{oidOf(QLatin1String(file), block, param), block + QLatin1Char(' ') + param, parts[2].toInt()};
        EXPECT_FALSE(w.oid.empty()) << w.name.toStdString();
        out.push_back(w);
    }
    EXPECT_FALSE(out.empty());
    return out;
}

// The unit serves each of WORDS.
inline void Serve(cnsim::Unit& u, const std::vector<PackedWord>& words) {
    for (const PackedWord& w : words)
        u.setValue(w.oid, cnsim::Value::makeInt(w.word));
}

// Every one of WORDS in the unit's registers, word for word.
inline void ExpectUnitHolds(const cnsim::Unit& u, const std::vector<PackedWord>& words) {
    for (const PackedWord& w : words) {
        const std::optional<cnsim::Value> v = u.value(w.oid);
        ASSERT_TRUE(v) << w.name.toStdString();
        EXPECT_EQ(v->integer, w.word) << w.name.toStdString();
    }
}

}  // namespace iotest
