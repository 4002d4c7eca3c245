// The about box, also shown reshaped as the splash window at start-up.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    enum class Mode { About, Splash };

    explicit TAboutBox(Mode mode, QWidget* parent = nullptr);

    // The splash loop of start-up waits while this runs.
    QTimer* SplashTimer() const { return SplashTimer_; }
    bool SplashRunning() const;

    // The memo's lines: the program's comments (when not empty), the Grellan
    // library's version, then "InternalName :FileVersion" for every "*.so" in
    // the process's current folder (read from the files, never loaded).
    static QStringList CommentLines(const QString& executablePath, const QString& folder);
    // One value of a file's version block; "Unknown" when it cannot be read.
    static QString VersionValue(const QString& file, const QString& key);

    QString VersionText() const;
    QString CopyrightText() const;
    QStringList MemoLines() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void SplashTimerTimer();
    void setFrameless();

    Mode mode_;
    QLabel* labelProductName = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* labelVersion = nullptr;
    QLabel* labelVersionData = nullptr;
    QLabel* labelCopyright = nullptr;
    QLabel* labelCopyrightData = nullptr;
    QLabel* labelComments = nullptr;
    QPlainTextEdit* memoCommentsData = nullptr;
    QPushButton* OKButton = nullptr;
    QTimer* SplashTimer_ = nullptr;
    bool splashDone_ = false;
};
