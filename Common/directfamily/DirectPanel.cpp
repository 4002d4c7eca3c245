#include "DirectPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <exception>

namespace {

TPanelBase::Style panelStyle() {
    TPanelBase::Style s;
    s.redFailure = false;
    // Only a panel that cannot work at all ends the program (a session that
    // cannot be opened, a form that cannot be made); a request the unit did
    // not answer never does.
    s.fatalEndsApplication = true;
    return s;
}

}  // namespace

TDirectPanel::TDirectPanel(const PluginEntry::PanelArgs& args, Frame frame)
    : TPanelBase(args, panelStyle()), frame_(std::move(frame)) {
    setObjectName(frame_.formName);
    setWindowTitle(frame_.caption + QStringLiteral(" - ") + IPAddress);
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (frame_.maximise)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
}

void TDirectPanel::Create() {
    // Anything that fails while the form is made is the panel's set-up
    // failing, its controls included.
    try {
        buildUi();
        bindHandlers();
        makeSections();
    } catch (const std::exception&) {
        InitialiseFailed(frame_.initText);
        return;
    }
    FormCreate();
}

void TDirectPanel::FormCreate() {
    try {
        makeDevice(DemoMode ? std::string("0.0.0.0") : IPAddress.toStdString());
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        InitialiseFailed(frame_.initText);
    }
}

void TDirectPanel::FormShow() {
    SetPanel2(QString());
    StatusPanel0->setText(DemoMode ? QStringLiteral("Demo mode") : QString());
    beforeRead();
    if (!Terminated()) {
        opening_ = true;
        GetCurrentSettings();
        opening_ = false;
    }
    MarkFilled();
}

QHBoxLayout* TDirectPanel::buildFileRow(QVBoxLayout* v, int bottomMargin) {
    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 6, 6, bottomMargin);
    BuildFileButtons(QStringLiteral("btnSaveFile"), QStringLiteral("btnLoadFile"));
    btnSaveFile = btn_SaveFile;
    btnLoadFile = btn_LoadFile;
    top->addWidget(btnSaveFile);
    top->addWidget(btnLoadFile);
    top->addStretch(1);
    v->addLayout(top);
    return top;
}

void TDirectPanel::finishLayout(QVBoxLayout* v, const QSize& size) {
    v->addStretch(1);
    v->addWidget(BuildStatusBar());
    StatusPanel0->setText(QString());
    setFixedSize(size);
}
