#include "platform/process/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace Process {

bool StartProgram(const QString& program, const QStringList& arguments, QString* error) {
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("No program given");
        return false;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    qint64 pid = 0;
    if (!p.startDetached(&pid)) {
        if (error)
            *error = p.errorString();
        return false;
    }
    return true;
}

bool IsPlainFileName(const QString& name) {
    // Anchored at the very end: "$" alone also matches before a final newline.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.+-]+")));
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && re.match(name).hasMatch();
}

CommandResult RunCommand(const QString& program, const QStringList& arguments, int timeoutMs) {
    CommandResult r;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted()) {
        r.error = p.errorString();
        return r;
    }
    r.started = true;
    if (!p.waitForFinished(timeoutMs)) {
        r.error = QStringLiteral("%1 did not finish in time").arg(program);
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::CrashExit) {
        r.error = QStringLiteral("%1 crashed").arg(program);
    } else {
        r.finished = true;
        r.exitCode = p.exitCode();
    }
    r.standardError = QString::fromLocal8Bit(p.readAllStandardError());
    r.standardOutput = QString::fromLocal8Bit(p.readAllStandardOutput());
    return r;
}

bool IsUsableGatewayAddress(const QString& address) {
    const QByteArray a = address.toLatin1();
    return QString::fromLatin1(a) == address && IsUsableGatewayText(a.toStdString());
}

std::optional<QStringList> RouteArguments(RouteAction action, const QString& gateway) {
    if (!IsUsableGatewayAddress(gateway))
        return std::nullopt;
    return QStringList{QStringLiteral("route"),
                       action == RouteAction::Add ? QStringLiteral("add") : QStringLiteral("del"),
                       QString::fromLatin1(kRouteDestination), QStringLiteral("via"), gateway};
}

QString IpProgram() {
    return QString::fromStdString(SystemIpProgram());
}

bool HasNetworkAdminRight() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (caps & (1ull << 12));  // CAP_NET_ADMIN
    }
    return false;
}

namespace {

QString executableIn(const QStringList& candidates) {
    for (const QString& p : candidates) {
        const QFileInfo fi(p);
        if (fi.isFile() && fi.isExecutable())
            return fi.filePath();
    }
    return QString();
}

CommandResult refused(const QString& why) {
    CommandResult r;
    r.error = why;
    return r;
}

}  // namespace

bool IsTrustedHelper(const QString& program, std::optional<unsigned> trustedOwner, QString* why,
                     QString* checkedPath) {
    auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(program).constData(), resolved))
        return refuse(QStringLiteral("%1 was not found").arg(program));
    auto trusted = [trustedOwner](const struct stat& st) {
        return st.st_uid == 0 || (trustedOwner && st.st_uid == *trustedOwner);
    };
    std::string path = resolved;
    struct stat st {};
    // lstat: a step that is a link by now was changed since it was resolved.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(QStringLiteral("%1 is not a file").arg(QFile::decodeName(path.c_str())));
    // Anyone who could replace the file, or a folder on its way, could have
    // root run a program of their choosing. A folder everyone may write to
    // with the sticky bit (/tmp) is no such way: there only an entry's owner,
    // checked one step before, may rename or remove it.
    for (bool file = true;; file = false) {
        const QString shown = QFile::decodeName(path.c_str());
        if (!file && !S_ISDIR(st.st_mode)) return refuse(QStringLiteral("%1 is not a folder").arg(shown));
        if (!trusted(st)) return refuse(QStringLiteral("%1 is not owned by root").arg(shown));
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (file || !(st.st_mode & S_ISVTX)))
            return refuse(QStringLiteral("%1 is writable by others").arg(shown));
        if (path == "/") break;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (::lstat(path.c_str(), &st) != 0) return refuse(QStringLiteral("%1 cannot be checked").arg(shown));
    }
    if (checkedPath) *checkedPath = QFile::decodeName(resolved);
    return true;
}

CommandResult RunRouteCommand(RouteAction action, const QString& gateway, const RouteRunner& how) {
    const auto args = RouteArguments(action, gateway);
    if (!args)
        return refused(QStringLiteral("Refused gateway address \"%1\"").arg(gateway));
    if (how.mayChangeRoutes.value_or(HasNetworkAdminRight())) {
        const QString prog = how.ipProgram.isEmpty() ? IpProgram() : how.ipProgram;
        if (prog.isEmpty())
            return refused(QStringLiteral("The ip program was not found"));
        return RunCommand(prog, *args);
    }
    const QString helper = executableIn({how.helperProgram.isEmpty()
                                             ? QCoreApplication::applicationDirPath() + "/halvane-route-helper"
                                             : how.helperProgram});
    const QString pkexec = how.pkexecProgram.isEmpty()
                               ? executableIn({QStringLiteral("/usr/bin/pkexec"), QStringLiteral("/bin/pkexec")})
                               : executableIn({how.pkexecProgram});
    if (helper.isEmpty() || pkexec.isEmpty())
        return refused(QStringLiteral(
            "Changing routes needs the network administration right (CAP_NET_ADMIN), which this program does "
            "not have, and %1 was not found to ask for it. Install polkit and Halvane's route helper "
            "(see the README), or run the program with that right.")
                           .arg(pkexec.isEmpty() ? QStringLiteral("pkexec") : QStringLiteral("the route helper")));
    // A build tree or a copy of the program that its user could change is
    // not run as root.
    // What pkexec runs is the file that was checked, by its resolved path:
    // no step of that path can be changed by anyone but root, so nothing can
    // be swapped in between, as a link the user owns could be re-pointed.
    QString why, checked;
    if (!IsTrustedHelper(helper, how.trustedOwner, &why, &checked))
        return refused(QStringLiteral(
            "Changing routes needs the network administration right (CAP_NET_ADMIN), which this program does "
            "not have. Its route helper is run with that right only from the installed program, and here %1 "
            "(see the README).")
                           .arg(why));
    // The helper takes the same words as "ip" after "route ... via".
    // pkexec waits for the user at polkit's password prompt.
    CommandResult r = RunCommand(pkexec, {checked, args->at(1), args->at(2), gateway}, 120000);
    if (r.finished && (r.exitCode == 126 || r.exitCode == 127) && r.standardError.trimmed().isEmpty())
        r.error = QStringLiteral("Changing routes was not authorised");
    return r;
}

}  // namespace Process
