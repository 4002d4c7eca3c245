// Shared set-up of the plug-in host tests: the application, a copy of the
// program's folder with the test plug-ins, the plug-in table and fake
// libraries of the right versions, and the test panel's record.
#pragma once

#include "tests/support/EventWait.h"
#include "PluginHost.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>


namespace hosttest {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "pluginhost_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

using halvane::test::waitUntil;

inline QStringList texts(const Dialogs::Recorder& rec) {
    QStringList out;
    for (const auto& r : rec.Requests())
        out << r.text;
    return out;
}

inline const char* kPluginTable =
    "[Packages]\n"
    "Pravik K8=HalvaneTestPanel.so\n"
    "Sollux 18/6=HalvaneTestPanel.so\n"
    "Tessaro 4/2=HalvaneTestPanel.so\n"
    "Kimbrel 4 I/O=HalvaneTestPanel.so\n"
    "Norrik Q4=HalvaneNoEntry.so\n"
    "Lummet=NotThere.so\n"
    "Zunder V2=../tests-bin/plugins/HalvaneTestPanel.so\n"
    "Zunder K8=/usr/lib/HalvaneTestPanel.so\n";

// A program folder of our own: the plug-in table, the test plug-ins and the
// libraries their dependency check looks for. The test panel writes its
// record into a file of the folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const char* table = kPluginTable) {
        app();
        dir_ = root_.path() + QStringLiteral("/prog");
        EXPECT_TRUE(QDir().mkpath(dir_));
        copy(QStringLiteral(HALVANE_TEST_PLUGIN_DIR "/HalvaneTestPanel.so"), QStringLiteral("HalvaneTestPanel.so"));
        copy(QStringLiteral(HALVANE_TEST_PLUGIN_DIR "/HalvaneNoEntry.so"), QStringLiteral("HalvaneNoEntry.so"));
        copy(QStringLiteral(HALVANE_FAKE_LIB_DIR "/fake_qc_10645.so"), QStringLiteral("libQuenlorComponents.so"));
        copy(QStringLiteral(HALVANE_FAKE_LIB_DIR "/fake_cr_19.so"), QStringLiteral("libcruncher.so"));
        if (table)
            write(QStringLiteral("QuenlorSetup.ini"), table);
        record_ = root_.path() + QStringLiteral("/panel.log");
        setenv("HALVANE_TESTPANEL_RECORD", record_.toLocal8Bit().constData(), 1);
        unsetenv("HALVANE_TESTPANEL_ACCEPT");
        unsetenv("HALVANE_TESTPANEL_FATAL");
        unsetenv("HALVANE_TESTPANEL_THROW");
    }
    ~ProgramFolder() { unsetenv("HALVANE_TESTPANEL_RECORD"); }

    QString path() const { return dir_; }
    QString root() const { return root_.path(); }
    void copy(const QString& from, const QString& name) {
        EXPECT_TRUE(QFile::copy(from, dir_ + QLatin1Char('/') + name)) << qPrintable(from);
    }
    void write(const QString& name, const QByteArray& text) {
        QFile f(dir_ + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The panel's record so far, one entry a line.
    QStringList record() const {
        QFile f(record_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clearRecord() { QFile::remove(record_); }

private:
    QTemporaryDir root_;
    QString dir_;
    QString record_;
};

inline TDeviceConfigTarget demoTarget(const QString& description) {
    TDeviceConfigTarget t;
    t.selected = true;
    t.state = 3;
    t.description = description;
    t.ipAddress = QStringLiteral("0.0.0.0");
    return t;
}

}  // namespace hosttest
