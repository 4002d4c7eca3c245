// Watching for the panel a loaded plug-in shows: its modal loop is running
// while the test looks at it.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace halvane::test {

// Runs ONPANEL once for each visible, filled dialog called NAME (any name when
// NAME is empty) that a loaded plug-in shows; with NOBOX only while no message
// box is up.
class PanelWatch {
public:
    PanelWatch(QString name, std::function<void(QDialog*)> onPanel, bool noBox = false)
        : name_(std::move(name)), onPanel_(std::move(onPanel)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, noBox] {
            QWidget* m = QApplication::activeModalWidget();
            if (noBox && m && m->inherits("QMessageBox"))
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QDialog*>(w);
                if (d && d->isVisible() && (name_.isEmpty() || d->objectName() == name_) &&
                    d->property("halvaneFilled").toBool() && !d->property("watched").toBool()) {
                    d->setProperty("watched", true);
                    ++seen;
                    onPanel_(d);
                }
            }
        });
        timer_.start();
    }
    int seen = 0;

private:
    QString name_;
    std::function<void(QDialog*)> onPanel_;
    QTimer timer_;
};

}  // namespace halvane::test
