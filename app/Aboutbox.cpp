#include "Aboutbox.h"

#include "StateIcons.h"

#include "QLGB_API.h"
#include "platform/version/version.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long the splash stays; a test may shorten it.
int splashMs() {
    // A value that does not parse, or that falls outside 0 to 3000, gives the full 3000 ms. For
    // example "500" gives 500, while "5000" and "-1" both give 3000.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("HALVANE_SPLASH_MS", &ok);
    return ok && ms >= 0 && ms <= 3000 ? ms : 3000;
}

QString ownExecutable() {
    // The running program itself, whatever its current folder.
    const QFileInfo fi("/proc/self/exe");
    // An empty symlink target (the path is not a link, or it cannot be read) falls back to the
    // proc path itself, which the version reader can still open as the running program.
    return fi.symLinkTarget().isEmpty() ? QString("/proc/self/exe") : fi.symLinkTarget();
}

}  // namespace

QString TAboutBox::VersionValue(const QString& file, const QString& key) {
    // Here an absent key reads "Unknown" too, as for a file without a block.
    const auto block = Version::ReadVersionBlock(file.toStdString());
    // A block with no translation entry is treated like a missing block, so both read "Unknown".
    if (!block || block->translation.empty()) return "Unknown";
    const auto value = block->Value(key.toStdString());
    return value ? QString::fromStdString(*value) : QString("Unknown");
}

QStringList TAboutBox::CommentLines(const QString& executablePath, const QString& folder) {
    QStringList lines;
    const QString comments = VersionValue(executablePath, "Comments");
    // "Unknown" stands for no version block: no comments line then.
    if (!comments.isEmpty() && comments != "Unknown") lines << comments;
    // Both start at 0, so the library line reads "0.0" if the call leaves them untouched.
    int major = 0;
    int minor = 0;
    QLGB_API_GetDllVersion(&major, &minor);
    lines << QString("Grellan Config DLL :%1.%2").arg(major).arg(minor);
    // Directory order, as the file system gives it.
    const QDir dir(folder);
    const QStringList files = dir.entryList({"*.so"}, QDir::Files, QDir::Unsorted);
    for (const QString& name : files) {
        const QString path = dir.filePath(name);
        const QString internal = VersionValue(path, "InternalName");
        // Only a blank InternalName skips a file. A library with no version block reads "Unknown"
        // here, so it is listed as "Unknown :Unknown".
        if (internal.trimmed().isEmpty()) continue;
        lines << internal + " :" + VersionValue(path, "FileVersion");
    }
    return lines;
}

TAboutBox::TAboutBox(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    // These flags hold for the about mode; the splash branch below replaces them before the window
    // is ever shown.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    labelProductName = new QLabel("Quenlor Vida Halvane", this);
    labelProductName->setObjectName("labelProductName");
    QFont big = labelProductName->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    labelProductName->setFont(big);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(halvane::ProductPicture(64));
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setFixedSize(72, 72);

    labelVersion = new QLabel("Version :", this);
    labelVersion->setObjectName("labelVersion");
    labelVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelVersionData = new QLabel("x.x.x.x", this);
    labelVersionData->setObjectName("labelVersionData");
    labelVersionData->setTextFormat(Qt::PlainText);
    labelCopyright = new QLabel("Copyright :", this);
    labelCopyright->setObjectName("labelCopyright");
    labelCopyright->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelCopyrightData = new QLabel("Copyright details", this);
    labelCopyrightData->setObjectName("labelCopyrightData");
    labelCopyrightData->setTextFormat(Qt::PlainText);
    labelComments = new QLabel("Comments :", this);
    labelComments->setObjectName("labelComments");
    labelComments->setWordWrap(true);
    memoCommentsData = new QPlainTextEdit(this);
    memoCommentsData->setObjectName("memoCommentsData");
    memoCommentsData->setReadOnly(true);
    memoCommentsData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    const QString exe = ownExecutable();
    labelVersionData->setText(VersionValue(exe, "FileVersion"));
    labelCopyrightData->setText(VersionValue(exe, "LegalCopyright"));
    memoCommentsData->setPlainText(CommentLines(exe, QDir::currentPath()).join('\n'));

    auto* top = new QHBoxLayout;
    top->addWidget(ProgramIcon);
    auto* info = new QGridLayout;
    info->addWidget(labelProductName, 0, 0, 1, 2);
    info->addWidget(labelVersion, 1, 0);
    info->addWidget(labelVersionData, 1, 1);
    info->addWidget(labelCopyright, 2, 0);
    info->addWidget(labelCopyrightData, 2, 1);
    info->setHorizontalSpacing(8);  // the version label ends 8 pixels before its value
    info->setColumnStretch(1, 1);
    top->addLayout(info, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(labelComments);
    layout->addWidget(memoCommentsData, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);

    SplashTimer_ = new QTimer(this);
    SplashTimer_->setObjectName("SplashTimer");
    SplashTimer_->setSingleShot(true);
    // The about mode keeps this 3000 ms interval; only the splash mode reads the environment
    // override.
    SplashTimer_->setInterval(3000);
    connect(SplashTimer_, &QTimer::timeout, this, &TAboutBox::SplashTimerTimer);

    if (mode_ == Mode::Splash) {
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
        setWindowTitle(QString());
        labelComments->hide();
        OKButton->hide();
        memoCommentsData->hide();
        SplashTimer_->setInterval(splashMs());
        setFrameless();
        // A fixed size so the hidden memo and button leave no empty space in the splash.
        setFixedSize(360, 168);
    } else {
        resize(400, 300);
    }
}

void TAboutBox::setFrameless() {
    // The splash has no border of its own: draw a thin frame around it.
    setStyleSheet("TAboutBox { border: 1px solid palette(dark); }");
}

bool TAboutBox::SplashRunning() const {
    return !splashDone_;
}

void TAboutBox::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The timer restarts on each show, including in about mode, but splashDone_ is never reset
    // once set.
    SplashTimer_->start();
}

// Runs on the first timeout; after that SplashRunning stays false for the life of the dialog.
void TAboutBox::SplashTimerTimer() {
    SplashTimer_->stop();
    splashDone_ = true;
}

QString TAboutBox::VersionText() const { return labelVersionData->text(); }
QString TAboutBox::CopyrightText() const { return labelCopyrightData->text(); }
QStringList TAboutBox::MemoLines() const {
    const QString t = memoCommentsData->toPlainText();
    // An empty memo gives an empty list rather than a list holding one empty string.
    return t.isEmpty() ? QStringList{} : t.split('\n');
}
