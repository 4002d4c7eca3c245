// A Kimbrel or Kimbrel PoE panel opened and shown for the tests, on its unit
// in the shared cnsim (made when missing) or in demo mode.
#pragma once

#include "KimbrelCtl.h"
#include "KimbrelTestSupport.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>
#include <string>

namespace kimbreltest {

inline std::unique_ptr<TKimbrelCtlFormBase> open(bool poe, const std::string& ip, bool demo = false) {
    // Qt's painting threads stay for the whole run: one that expires after
    // idling and a new one that takes over its memory meet inside glib,
    // whose locks the thread sanitizer cannot see (a report of no race).
    env();   // the application, before any widget
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    if (!demo)
        unit(poe, ip);
    PluginEntry::PanelArgs a;
    a.ipAddress = demo ? QStringLiteral("0.0.0.0") : QString::fromStdString(ip);
    a.demo = demo;
    std::unique_ptr<TKimbrelCtlFormBase> f;
    if (poe)
        f = std::make_unique<TKimbrelPoECtlForm>(a, TKimbrelCtlFormBase::Options{QStringLiteral(HALVANE_BIN_DIR)});
    else
        f = std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{QStringLiteral(HALVANE_BIN_DIR)});
    f->show();
    QCoreApplication::processEvents();
    return f;
}

}  // namespace kimbreltest
