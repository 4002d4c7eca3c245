// Device Config in the main window on a Tessaro 4/2 row, as a user would:
// the host loads Tessaro.so and runs its panel (demo mode, nothing sent), and
// the panel's pages are photographed to build/screenshots.
#include "Mainform.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Demo mode is switched on before the main form exists, so its device list carries a demo Tessaro
// row that Device Config can open without any unit on the network.
TEST(TessaroMainWindow, DeviceConfigOnATessaroRowRunsItsPanel) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    ASSERT_TRUE(halvane::registry::Key().writeInteger("DemoMode", 1).ok);
    TfrmMainForm::Options o;
    o.programDir = QStringLiteral(HALVANE_BIN_DIR);
    o.makeManager = [] {
        discovery::Config cfg;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        // No interfaces are reported, so the row chosen below can only come from demo mode.
        return std::make_unique<discovery::Manager>(cfg, [] { return std::vector<discovery::InterfaceInfo>{}; });
    };
    Dialogs::Recorder boxes;
    auto form = std::make_unique<TfrmMainForm>(o);
    ASSERT_TRUE(form->CreatedOk());
    form->show();
    QTreeWidget* lv = form->lv_Devices();
    // If several rows match, the last one is selected; if none does, the assertion below stops the
    // test.
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(TfrmMainForm::ColDescription) == "Quenlor Vida Tessaro 4/2 version Demo")
            lv->setCurrentItem(lv->topLevelItem(i));
    ASSERT_TRUE(lv->currentItem());

    QString seen;
    // Armed before the click, because the click runs the panel modally and returns only after it
    // closes; the poll retries every 20 ms until the panel is modal and has set its filled flag.
    std::function<void()> poll = [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String("frm_TessaroCtl") || !w->property("halvaneFilled").toBool()) {
            QTimer::singleShot(20, poll);
            return;
        }
        seen = w->windowTitle();
        QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
        w->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_device_config_demo.png"));
        w->close();
    };
    QTimer::singleShot(20, poll);
    form->findChild<QPushButton*>("btn_DeviceConfig")->click();
    EXPECT_EQ(seen, QStringLiteral("Tessaro Controls - 0.0.0.0"));
    QStringList texts;
    for (const auto& r : boxes.Requests())
        texts.append(r.text);
    EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
    form.reset();
    AppServices::ResetTerminateRequest();
}

int main(int argc, char** argv) {
    // Offscreen is used only when no platform was chosen, so the test needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
