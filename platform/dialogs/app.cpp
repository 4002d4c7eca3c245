#include "platform/dialogs/app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPalette>
#include <QThread>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace AppServices {

namespace {
const char kWindowHintsProperty[] = "halvaneShowHints";
std::atomic<bool> g_showHints{true};
std::atomic<bool> g_terminate{false};
std::atomic<int> g_exitCode{0};
std::atomic<unsigned> g_generation{0};   // a reset makes older queued exits void

// Qt has no switch for all tool tips; this filter swallows them when hints are off.
class HintFilter : public QObject {
public:
    // The receiver is asked first: an event a thread posted to a non-widget
    // (the thread layer's hand-over) is that receiver's to read.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWidgetType() && event->type() == QEvent::ToolTip) {
            if (!WindowShowsHints(static_cast<QWidget*>(watched))) {
                QToolTip::hideText();
                return true;
            }
        }
        return false;
    }
};

void ensureHintFilter() {
    static HintFilter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new HintFilter;
    filter->moveToThread(qApp->thread());
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}
}  // namespace

QColor ColorFromBgr(unsigned bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QColor HintColor() { return ColorFromBgr(0x63F1); }

void ApplyHintColor() {
    QPalette p = QToolTip::palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::ToolTipBase, HintColor());
    QToolTip::setPalette(p);
}

void SetShowHints(bool on) {
    g_showHints = on;
    ensureHintFilter();
}

bool ShowHints() { return g_showHints; }

void SetWindowShowHints(QWidget* window, bool on) {
    if (!window)
        return;
    window->setProperty(kWindowHintsProperty, on);
    ensureHintFilter();
}

bool WindowShowsHints(const QWidget* widget) {
    if (!g_showHints)
        return false;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kWindowHintsProperty);
        if (v.isValid())
            return v.toBool();
    }
    return true;
}

void RequestTerminate(int exitCode) {
    g_exitCode = exitCode;
    g_terminate = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        QCoreApplication::exit(exitCode);   // every running loop, nested ones too
    // A loop that starts later (the main loop, when asked during start-up)
    // meets this one.
    const unsigned gen = g_generation;
    QMetaObject::invokeMethod(app, [exitCode, gen] {
        if (g_terminate && gen == g_generation)
            QCoreApplication::exit(exitCode);
    }, Qt::QueuedConnection);
}

bool TerminateRequested() { return g_terminate; }

int RunMainLoop() {
    if (g_terminate)
        return g_exitCode;
    return QCoreApplication::exec();
}

void ResetTerminateRequest() {
    ++g_generation;
    g_terminate = false;
    g_exitCode = 0;
}

}  // namespace AppServices
