// One running instance per user. The first start holds the lock
// "QuenlorUnivaersalApp" in the user's runtime folder and listens on the local
// socket "QuenlorOnlyOne" there; a later start sends that one fixed token and
// ends, and the first instance raises its window. Only the token, and only
// from a peer of the same user, is accepted.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome { First, AlreadyRunning, Error };

    static constexpr const char* kLockName = "QuenlorUnivaersalApp";
    static constexpr const char* kMessage = "QuenlorOnlyOne";

    // `runtimeDir` empty: the user's runtime folder (XDG_RUNTIME_DIR, else a
    // private per-user folder that Qt creates).
    explicit TSingleInstance(const QString& runtimeDir = QString(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // First: this instance holds the lock and listens. AlreadyRunning: the
    // running instance was told to come to the front (the caller ends with 0).
    Outcome Start();
    QString ErrorString() const { return error_; }
    QString SocketPath() const;
    QString LockPath() const;

    // Brings a window back from minimised and to the front.
    static void RaiseWindow(QWidget* window);

signals:
    void raiseRequested();

private:
    void onNewConnection();
    bool notifyRunning();

    QString dir_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};
