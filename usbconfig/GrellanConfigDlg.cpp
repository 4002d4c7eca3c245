/*
 * Builds the configuration dialog and its About box from fixed layout coordinates that are turned
 * into pixels at the dialog's font. Device work goes to a controller, which calls back into the
 * dialog's view methods to fill the mode list and add log lines. Send is passed to the controller,
 * while Clear Text and About are handled locally. The controller is created only after every
 * widget exists, and it is shut down both when the dialog closes and when it is destroyed.
 */
#include "GrellanConfigDlg.h"

#include "GrellanPictures.h"
#include "GrellanVersion.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

DialogUnits::DialogUnits(const QWidget& w) {
    const QFontMetrics fm(w.font());
    // The 52 letters divided by 26 give the width of two average characters, and adding 1 then
    // halving rounds this to one. For example, 312 px gives 312/26 = 12 and (12+1)/2 = 6.
    const int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The floor of 1 keeps a degenerate font from making every base zero.
    baseX_ = std::max(1, (width / 26 + 1) / 2);
    baseY_ = std::max(1, fm.height());
}

CGrellanConfigDlg::CGrellanConfigDlg(Hid::IHidTransport& transport, Hid::IDeviceWatcher& watcher, QWidget* parent)
    : QDialog(parent) {
    setObjectName("CGrellanConfigDlg");
    setWindowTitle("Grellan USB Configuration Tool");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(GrellanPictures::Icon());

    const DialogUnits du(*this);
    // With baseX 6 and baseY 13 this is (282*6+2)/4 = 423 by (183*13+4)/8 = 297 pixels.
    setFixedSize(du.x(282), du.y(183));

    auto* group = new QGroupBox(this);
    group->setGeometry(du.rect(5, 5, 270, 40));
    auto* label = new QLabel("Audio Devices Setup", this);
    // Our fonts run wider than the original's: the label keeps its text whole
    // and pushes the list right if it must.
    const QRect labelRect = du.rect(11, 22, 68, 8);
    label->setGeometry(labelRect.x(), labelRect.y(), std::max(labelRect.width(), label->sizeHint().width()),
                       std::max(labelRect.height(), label->sizeHint().height()));

    m_cbMode = new QComboBox(this);
    m_cbMode->setObjectName("m_cbMode");
    const QRect combo = du.rect(85, 20, 85, 12);
    // The combo keeps its layout x unless the widened label would reach it, in which case it
    // starts 4 dialog units past the label's right edge.
    const int comboX = std::max(combo.x(), label->geometry().right() + du.x(4));
    const int comboH = std::max(combo.height(), m_cbMode->sizeHint().height());
    // The combo is centred vertically on the label. A label centre at y 36 with a combo height of
    // 24 puts its top at 24.
    m_cbMode->setGeometry(comboX, label->geometry().center().y() - comboH / 2, combo.width(), comboH);

    m_btnSend = new QPushButton("Send", this);
    m_btnSend->setObjectName("m_btnSend");
    m_btnSend->setGeometry(du.rect(210, 17, 50, 20));
    // Auto-default is off on each push button, so pressing Enter in the dialog does not click
    // whichever button has focus.
    m_btnSend->setAutoDefault(false);

    m_lbLog = new QListWidget(this);
    m_lbLog->setObjectName("m_lbLog");
    m_lbLog->setSortingEnabled(false);   // lines stay in the order they were logged
    m_lbLog->setGeometry(du.rect(5, 50, 270, 100));

    m_btnClearText = new QPushButton("Clear Text", this);
    m_btnClearText->setObjectName("m_btnClearText");
    m_btnClearText->setGeometry(du.rect(115, 157, 60, 20));
    m_btnClearText->setAutoDefault(false);

    // No system menu to hang the About entry on here: it is a button.
    m_btnAbout = new QPushButton("&About...", this);
    m_btnAbout->setObjectName("m_btnAbout");
    m_btnAbout->setToolTip("About Grellan USB Mode Controller");
    m_btnAbout->setGeometry(du.rect(215, 157, 60, 20));
    m_btnAbout->setAutoDefault(false);

    connect(m_btnSend, &QPushButton::clicked, this, &CGrellanConfigDlg::OnSend);
    connect(m_btnClearText, &QPushButton::clicked, this, &CGrellanConfigDlg::OnClearText);
    connect(m_btnAbout, &QPushButton::clicked, this, &CGrellanConfigDlg::OnAbout);

    // The dialog passes itself as the view, so the widgets must already exist before any view call
    // the controller makes.
    controller_ = std::make_unique<GrellanController>(transport, watcher, static_cast<IGrellanView&>(*this));
    OnInitDialog();
}

CGrellanConfigDlg::~CGrellanConfigDlg() {
    // On a normal close, done() has already called Shutdown, so it is reached a second time here.
    if (controller_) controller_->Shutdown();
}

void CGrellanConfigDlg::OnInitDialog() { controller_->Init(); }

void CGrellanConfigDlg::done(int result) {
    // The device and the watcher belong to this dialog only.
    controller_->Shutdown();
    QDialog::done(result);
}

void CGrellanConfigDlg::AddLogLine(const QString& text) {
    m_lbLog->addItem(text);
    m_lbLog->scrollToBottom();
    // Clearing both the selection and the current row leaves no line highlighted after the scroll.
    m_lbLog->clearSelection();
    m_lbLog->setCurrentRow(-1);
}

void CGrellanConfigDlg::OnSend() { controller_->WriteMode(); }

void CGrellanConfigDlg::OnClearText() { m_lbLog->clear(); }

void CGrellanConfigDlg::OnAbout() {
    // exec blocks until the About box closes, and the box is destroyed when this method returns.
    CGrellanAboutDlg about(this);
    about.exec();
}

void CGrellanConfigDlg::SetModeRows(const QStringList& rows, int selected) {
    // Clearing first makes the new rows replace the old list rather than extend it.
    m_cbMode->clear();
    m_cbMode->addItems(rows);
    m_cbMode->setCurrentIndex(selected);
}

void CGrellanConfigDlg::SetModeListEnabled(bool enabled) { m_cbMode->setEnabled(enabled); }

// Returns -1 while the combo holds no rows.
int CGrellanConfigDlg::SelectedModeRow() const { return m_cbMode->currentIndex(); }

CGrellanAboutDlg::CGrellanAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CGrellanAboutDlg");
    setWindowTitle("About Grellan USB Mode Controller");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const DialogUnits du(*this);
    setFixedSize(du.x(237), du.y(106));

    auto* picture = new QLabel(this);
    picture->setObjectName("picture");
    picture->setGeometry(du.rect(5, 5, 226, 43));
    // The bitmap is stretched to the label's exact pixel size, ignoring its aspect ratio.
    picture->setPixmap(GrellanPictures::AboutBitmap().scaled(picture->size(), Qt::IgnoreAspectRatio,
                                                             Qt::SmoothTransformation));

    auto* title = new QLabel("Grellan USB Device Mode Controller              Version: ", this);
    title->setGeometry(du.rect(5, 55, 180, 8));
    // "Edit" is shown only until the version text is set at the end of the constructor.
    m_stVersion = new QLabel("Edit", this);
    m_stVersion->setObjectName("m_stVersion");
    m_stVersion->setGeometry(du.rect(187, 55, 28, 8));
    auto* notice = new QLabel("Copyright (C) Quenlor Vida", this);
    notice->setGeometry(du.rect(5, 65, 135, 8));
    // Plain text format keeps these labels from being parsed as rich text.
    for (QLabel* l : {title, m_stVersion, notice}) l->setTextFormat(Qt::PlainText);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    ok->setGeometry(du.rect(100, 85, 50, 15));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // For example, major 1 and minor 4 give "1.4".
    m_stVersion->setText(QString("%1.%2").arg(kGrellanVersionMajor).arg(kGrellanVersionMinor));
}
