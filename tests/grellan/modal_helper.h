// Runs `inspect` on the modal dialog once it is up and then closes it, so a
// test that opens a modal dialog never waits on a person.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

inline void WhenModalDialogShows(std::function<void(QDialog*)> inspect, int triesLeft = 500) {
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [inspect, triesLeft] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (triesLeft > 0) WhenModalDialogShows(inspect, triesLeft - 1);
            return;
        }
        inspect(dlg);
        if (dlg->isVisible()) dlg->reject();
    });
}
