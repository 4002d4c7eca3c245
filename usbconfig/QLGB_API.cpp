#include "QLGB_API.h"

#include "GrellanConfigDlg.h"
#include "GrellanVersion.h"
#include "platform/hid/hidapi_transport.h"
#include "platform/hid/udev_watcher.h"

#include <QApplication>

#define QLGB_EXPORT extern "C" __attribute__((visibility("default")))

QLGB_EXPORT int QLGB_API_ShowGrellanDlg(void) {
    // The host's application object runs the dialog; without one there is
    // nothing to show it on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    // A fresh device connection and watcher per call: nothing outlives it.
    Hid::HidapiTransport transport;
    Hid::UdevWatcher watcher;
    CGrellanConfigDlg dlg(transport, watcher, nullptr);
    dlg.setWindowModality(Qt::ApplicationModal);
    return dlg.exec();
}

QLGB_EXPORT int* QLGB_API_GetDllVersion(int* major, int* minor) {
    if (major) *major = kGrellanVersionMajor;
    if (minor) *minor = kGrellanVersionMinor;
    return major;
}
