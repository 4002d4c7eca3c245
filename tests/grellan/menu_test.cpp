// The main window's "Grellan Device Configuration" entry, chosen as a user
// would, runs the library's dialog modally and returns when it is closed.
#include "Mainform.h"

#include "modal_helper.h"
#include "platform/discovery/discovery.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(GrellanMenu, DeviceConfigurationOpensTheDialog) {
    QTemporaryDir config;
    // XDG_CONFIG_HOME points at a throwaway directory for this test, so settings the form reads or
    // writes under the config home do not touch the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    discovery::InterfaceInfo lo;
    lo.name = "lo";
    lo.index = 1;
    lo.ip = 0x7F000001u;
    lo.mask = 0xFF000000u;
    lo.broadcast = 0x7FFFFFFFu;
    TfrmMainForm::Options o;
    // The form builds its discovery manager through this factory, and that manager sees only the
    // loopback entry, whatever networks the machine has.
    o.makeManager = [lo] {
        discovery::Config cfg;
        cfg.snmpPort = 21987;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        return std::make_unique<discovery::Manager>(cfg, [lo] { return std::vector<discovery::InterfaceInfo>{lo}; });
    };
    TfrmMainForm form(o);
    form.show();
    auto* entry = form.findChild<QAction*>("menu_GrellanDeviceConfig");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());

    QString title;
    QStringList lines;
    // Registered before the trigger because the trigger does not return while the modal dialog is
    // up; the helper's timer fires inside the dialog's own event loop.
    WhenModalDialogShows([&](QDialog* dlg) {
        title = dlg->windowTitle();
        const QString shots = QString(HALVANE_BIN_DIR) + "/../screenshots";
        QDir().mkpath(shots);
        dlg->grab().save(shots + "/grellan_config_from_menu.png");
        if (auto* log = dlg->findChild<QListWidget*>("m_lbLog"))
            for (int i = 0; i < log->count(); ++i) lines << log->item(i)->text();
    });
    // Returns only after the helper has inspected the dialog and rejected it.
    entry->trigger();
    EXPECT_EQ(title, "Grellan USB Configuration Tool");
    EXPECT_EQ(lines, QStringList{"Can't read from device"});
}

}  // namespace
