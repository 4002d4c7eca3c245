// Which device program a unit's description may start: only one in the
// program folder's "DevicePrograms", never the program's own files beside it.
#include "app/pluginhost/PluginHost.h"

#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TDeviceConfigTarget demoTarget(const QString& description) {
    TDeviceConfigTarget t;
    t.selected = true;
    t.state = 3;
    t.description = description;
    t.ipAddress = QStringLiteral("0.0.0.0");
    return t;
}

// Writes a shell script that exits 0 and makes it owner-executable, so a lookup by model has a
// real program to find; a failed open ends only this helper, not the test.
void executable(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(DevicePrograms, OnlyFromTheirOwnFolderNeverTheProgramsOwnFiles) {
    QTemporaryDir dir;
    const QString program = dir.path() + "/lib/halvane";
    const QString programs = program + "/DevicePrograms";
    ASSERT_TRUE(QDir().mkpath(programs));
    // The program folder as installed: our own executables beside the table.
    for (const char* own : {"Halvane", "cnsim", "halvane-route-helper", "Pravik_V2"})
        executable(program + "/" + own);
    executable(programs + "/Zunder_K8");
    // Links out of the folder do not count as device programs.
    ASSERT_TRUE(QFile::link(program + "/Halvane", programs + "/Lummet"));
    // A relative link that resolves to the program folder's cnsim; like Lummet it sits inside
    // DevicePrograms yet must not be started.
    ASSERT_TRUE(QFile::link("../cnsim", programs + "/Norrik_Q4"));

    TPluginHost host(nullptr, program);
    EXPECT_EQ(host.DeviceProgramsDir(), programs);
    QStringList started;
    // Replaces the launcher so nothing runs; each call is kept as "path args" for the checks
    // below.
    host.startProgram = [&](const QString& path, const QStringList& args) {
        started << path + " " + args.join(' ');
        return true;
    };
    // Names of the program's own files, of both links, and paths that climb out with ".."; none
    // may start anything.
    for (const char* model : {"cnsim", "Halvane", "halvane-route-helper", "Pravik V2", "Lummet", "Norrik Q4", "../cnsim",
                              "DevicePrograms/../Halvane"}) {
        Dialogs::Recorder boxes;
        host.OpenDeviceConfigForm(demoTarget(QString("Quenlor Vida %1 CobraNet version 1").arg(model)), true, true);
        EXPECT_TRUE(started.isEmpty()) << model << ": " << qPrintable(started.join(" | "));
    }
    Dialogs::Recorder boxes;
    EXPECT_EQ(host.OpenDeviceConfigForm(demoTarget("Quenlor Vida Zunder K8 CobraNet version 1"), true, true),
              TDeviceConfigResult::ProgramStarted);
    ASSERT_EQ(started.size(), 1);
    // The expected path is canonical, so any link in the temporary folder's path is resolved, and
    // the one argument is the target's address.
    EXPECT_EQ(started[0], QFileInfo(programs).canonicalFilePath() + "/Zunder_K8 0.0.0.0");
}

}  // namespace

int main(int argc, char** argv) {
    // Chooses offscreen unless a platform is already set, so the test needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
