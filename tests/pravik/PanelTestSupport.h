// A Pravik or Zunder panel made in the test, shown (its read and its threads
// run), driven through its controls, and screenshots of its pages.
#pragma once

#include "PravikTestSupport.h"

#include "PanelBase.h"
#include "TControlButton.h"
#include "TLabeledKnob.h"

#include <QDir>
#include <QTabWidget>

#include <memory>

namespace iotest {

template <class Form, class Model>
struct PanelOf {
    PluginEntry::SetupStatus setup;
    std::unique_ptr<Form> f;
    PanelOf(const Model& m, const std::string& ip, bool demo, int storeDeadlineMs = 120000) {
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(ip);
        a.demo = demo;
        a.setup = &setup;
        typename Form::Options o;
        o.folder = QStringLiteral(HALVANE_BIN_DIR);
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
    void turn(TLabeledKnob* k, double v) {
        k->SetKnobPosition(v);
        emit k->OnChange(k);
    }
};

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

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace iotest
