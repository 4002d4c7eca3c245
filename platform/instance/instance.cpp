#include "platform/instance/instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kMaxMessage = 64;

// The peer's user, from the kernel; -1 when it cannot be told.
long peerUid(QLocalSocket* s) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const qintptr fd = s->socketDescriptor();
    if (fd < 0 || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long>(cred.uid);
}
}  // namespace

TSingleInstance::TSingleInstance(const QString& runtimeDir, QObject* parent)
    : QObject(parent), dir_(runtimeDir) {
    if (dir_.isEmpty())
        dir_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

TSingleInstance::~TSingleInstance() {
    if (server_)
        server_->close();
    if (lock_)
        lock_->unlock();
}

QString TSingleInstance::SocketPath() const { return dir_ + QLatin1Char('/') + QLatin1String(kMessage); }
QString TSingleInstance::LockPath() const { return dir_ + QLatin1Char('/') + QLatin1String(kLockName) + ".lock"; }

TSingleInstance::Outcome TSingleInstance::Start() {
    if (dir_.isEmpty() || !QDir().mkpath(dir_)) {
        error_ = QStringLiteral("No runtime folder for the single-instance lock");
        return Outcome::Error;
    }
    lock_ = std::make_unique<QLockFile>(LockPath());
    // Held for the whole run: never let its age make it look stale.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) {
            error_ = QStringLiteral("Cannot create the lock file %1").arg(LockPath());
            lock_.reset();
            return Outcome::Error;
        }
        lock_.reset();
        notifyRunning();   // nothing more to do if the first one is not listening yet
        return Outcome::AlreadyRunning;
    }
    // We hold the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(SocketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &TSingleInstance::onNewConnection);
    if (!server_->listen(SocketPath())) {
        // The instance still runs; only the raise request cannot reach it.
        error_ = server_->errorString();
        server_.reset();
    }
    return Outcome::First;
}

bool TSingleInstance::notifyRunning() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        QLocalSocket s;
        s.connectToServer(SocketPath());
        if (s.waitForConnected(500)) {
            s.write(kMessage);
            s.write("\n");
            const bool ok = s.waitForBytesWritten(1000);
            s.disconnectFromServer();
            if (s.state() != QLocalSocket::UnconnectedState)
                s.waitForDisconnected(1000);
            return ok;
        }
        QThread::msleep(100);   // the first instance may still be starting
    }
    return false;
}

void TSingleInstance::onNewConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (peerUid(s) != static_cast<long>(getuid())) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // Read up to the line end, then compare with the token.
        auto data = std::make_shared<QByteArray>();
        connect(s, &QLocalSocket::readyRead, this, [this, s, data] {
            data->append(s->readAll());
            if (data->size() > kMaxMessage) {
                s->abort();
                return;
            }
            const int nl = data->indexOf('\n');
            if (nl < 0)
                return;
            const bool match = data->left(nl) == kMessage;
            s->disconnectFromServer();
            if (match)
                emit raiseRequested();
        });
    }
}

void TSingleInstance::RaiseWindow(QWidget* window) {
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}
