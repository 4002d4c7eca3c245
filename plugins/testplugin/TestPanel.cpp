/*
 * Implements the test panel's life cycle. The constructor records its arguments, then throws or
 * reports a failure as environment flags ask. showEvent records its state and starts a
 * zero-interval single-shot timer that calls _CloseForm. closeEvent queues a deferred delete and a
 * call before the dialog closes. RecordLine appends each event to the file named by
 * HALVANE_TESTPANEL_RECORD.
 */
#include "TestPanel.h"

#include "platform/thread/thread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <stdexcept>

HALVANE_PLUGIN_FORM(TTestPanel, _TestPanelForm)

void RecordLine(const QString& line) {
    const char* path = std::getenv("HALVANE_TESTPANEL_RECORD");
    // With the variable unset or empty, nothing is recorded.
    if (!path || !*path)
        return;
    QFile f(QString::fromLocal8Bit(path));
    // If the file cannot be opened, the line is dropped without any report.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

namespace {
bool flag(const char* name) {
    const char* v = std::getenv(name);
    // True for any non-empty value whose first character is not '0', such as "1" or "yes". Both
    // "0" and "07" give false.
    return v && *v && *v != '0';
}
}  // namespace

TTestPanel::TTestPanel(const PluginEntry::PanelArgs& args) : QDialog(args.owner) {
    setObjectName(QStringLiteral("TTestPanel"));
    setWindowTitle(QStringLiteral("Test panel - ") + args.ipAddress);
    // The throw comes before any child widget, timer or thread exists.
    if (flag("HALVANE_TESTPANEL_THROW"))
        throw std::runtime_error("Test panel could not be built");
    RecordLine(QStringLiteral("create ip=%1 text=[%2] demo=%3 published=%4")
                   .arg(args.ipAddress, args.text)
                   .arg(args.demo ? 1 : 0)
                   .arg(_TestPanelForm ? 1 : 0));

    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(QStringLiteral("Device ") + args.ipAddress, this);
    label_->setObjectName(QStringLiteral("lbl_Device"));
    label_->setToolTip(QStringLiteral("The device this panel controls"));
    layout->addWidget(label_);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btn_Close"));
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    tick_ = new QTimer(this);
    tick_->setInterval(1);
    // Each 1 ms timeout adds one to the label's "ticks" property.
    connect(tick_, &QTimer::timeout, this, [this] { label_->setProperty("ticks", label_->property("ticks").toInt() + 1); });
    tick_->start();

    // A set-up failure reported from another thread, as a device object would.
    auto report = args.setup ? args.setup->Reporter() : std::function<void(const QString&)>();
    const bool fatal = flag("HALVANE_TESTPANEL_FATAL");
    // The QPointer lets the posted call find out whether the panel has since been destroyed.
    worker_ = std::thread([self = QPointer<TTestPanel>(this), report, fatal] {
        if (fatal && report)
            report(QStringLiteral("TestPanel: device unreachable"));
        TThread::PostToApp([self] {
            if (self)
                self->label_->setText(self->label_->text() + QStringLiteral(" (ready)"));
        });
    });
    // Joined here only on the fatal path, so the report is made before the constructor returns.
    // Otherwise the destructor joins.
    if (fatal)
        worker_.join();   // the failure is in before construction ends, as in the panels

    closeTimer_ = new QTimer(this);
    closeTimer_->setSingleShot(true);
    closeTimer_->setInterval(0);
    // A zero-interval single shot makes _CloseForm run from the event loop after showEvent
    // returns, not inside it.
    connect(closeTimer_, &QTimer::timeout, this, [] { _CloseForm(); });
}

TTestPanel::~TTestPanel() {
    // The check is needed because the fatal path has already joined.
    if (worker_.joinable())
        worker_.join();
    RecordLine(QStringLiteral("destroy"));
}

void TTestPanel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RecordLine(QStringLiteral("shown published=%1 modal=%2 hints=%3")
                   .arg(_TestPanelForm == this ? 1 : 0)
                   .arg(isModal() ? 1 : 0)
                   .arg(property("halvaneShowHints").toBool() ? 1 : 0));
    closeTimer_->start();
}

namespace {
// Its destructor is code of this module.
class TLeftover : public QObject {
public:
    ~TLeftover() override { RecordLine(QStringLiteral("leftover deleted")); }
};
}  // namespace

void TTestPanel::closeEvent(QCloseEvent* event) {
    RecordLine(QStringLiteral("close"));
    // Left for the entry core to deliver before the module goes: both run
    // code of this module, so delivered after unloading they would crash.
    (new TLeftover)->deleteLater();
    // Queued on the application object, so it outlives the dialog.
    QMetaObject::invokeMethod(qApp, [] { RecordLine(QStringLiteral("late call")); }, Qt::QueuedConnection);
    QDialog::closeEvent(event);
}
