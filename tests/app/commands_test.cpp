// The main window's commands that open a device's dialogs, driven as a user
// would in demo mode: Device Config loads the model's plug-in and runs its
// panel, Bundle Setup runs the bundle dialog, and both refuse without an
// active selection.
#include "Mainform.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class DemoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
        ASSERT_TRUE(halvane::registry::Key().writeInteger("DemoMode", 1).ok);
        TfrmMainForm::Options o;
        o.programDir = QStringLiteral(HALVANE_BIN_DIR);
        // Demo mode starts no discovery; the manager only has to exist.
        o.makeManager = [] {
            discovery::Config cfg;
            cfg.bootpServerPort = 0;
            cfg.bootpClientPort = 0;
            return std::make_unique<discovery::Manager>(cfg, [] { return std::vector<discovery::InterfaceInfo>{}; });
        };
        form_ = std::make_unique<TfrmMainForm>(o);
        ASSERT_TRUE(form_->CreatedOk());
        form_->show();
        ASSERT_EQ(form_->lv_Devices()->topLevelItemCount(), 13);
    }
    void TearDown() override {
        form_.reset();
        AppServices::ResetTerminateRequest();
    }

    void selectModel(const QString& description) {
        QTreeWidget* lv = form_->lv_Devices();
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            if (lv->topLevelItem(i)->text(TfrmMainForm::ColDescription) == description) {
                lv->setCurrentItem(lv->topLevelItem(i));
                return;
            }
        FAIL() << "no demo row " << description.toStdString();
    }

    // Closes the next modal window that is not a message box, noting its
    // object name and title.
    void closeNextDialog() {
        QTimer::singleShot(50, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->windowTitle() != QString()) {
                seen_.append(w->objectName() + "|" + w->windowTitle());
                w->close();
            } else {
                closeNextDialog();
            }
        });
    }

    QTemporaryDir dir_;
    Dialogs::Recorder boxes_;
    std::unique_ptr<TfrmMainForm> form_;
    QStringList seen_;
};

TEST_F(DemoWindow, DeviceConfigRunsTheModelsPanelAndReturns) {
    selectModel("Quenlor Vida Tessaro 4/2 Rev 2 version Demo");
    closeNextDialog();
    form_->findChild<QPushButton*>("btn_DeviceConfig")->click();
    QStringList texts;
    for (const auto& r : boxes_.Requests()) texts.append(r.text);
    ASSERT_EQ(seen_.size(), 1) << "the panel never opened: " << texts.join("|").toStdString();
    // The TessaroRev2 panel, given the demo address.
    EXPECT_TRUE(seen_[0].startsWith("frm_TessaroRev2Ctl|")) << seen_[0].toStdString();
    EXPECT_TRUE(seen_[0].endsWith("0.0.0.0")) << seen_[0].toStdString();
    // Back in the window, which still lists every row.
    EXPECT_EQ(form_->lv_Devices()->topLevelItemCount(), 13);
}

TEST_F(DemoWindow, BundleSetupRunsTheBundleDialogInDemoMode) {
    selectModel("Quenlor Vida Pravik K8 version Demo");
    boxes_.Answer(Dialogs::Yes);
    boxes_.Answer(Dialogs::Yes);
    closeNextDialog();
    form_->findChild<QPushButton*>("btn_BundleSetup")->click();
    ASSERT_EQ(seen_.size(), 1) << "the bundle dialog never opened";
    EXPECT_TRUE(seen_[0].endsWith(" - Demo Mode : 0.0.0.0")) << seen_[0].toStdString();
}

TEST_F(DemoWindow, CommandsWithoutASelectionSayWhatIsMissing) {
    form_->lv_Devices()->setCurrentItem(nullptr);
    form_->lv_Devices()->clearSelection();
    ASSERT_TRUE(form_->findChild<QPushButton*>("btn_BundleSetup")->isEnabled());
    form_->findChild<QPushButton*>("btn_BundleSetup")->click();
    form_->findChild<QPushButton*>("btn_DeviceConfig")->click();
    QStringList texts;
    for (const auto& r : boxes_.Requests()) texts.append(r.text);
    EXPECT_EQ(texts, (QStringList{"Device not selected", "Device not selected"}));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
