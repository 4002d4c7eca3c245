#include "platform/process/process.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>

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
    if (a.size() > 15 || QString::fromLatin1(a) != address)
        return false;
    // inet_pton takes exactly four decimal parts and no leading zeros.
    in_addr in {};
    if (inet_pton(AF_INET, a.constData(), &in) != 1)
        return false;
    const uint32_t v = ntohl(in.s_addr);
    const uint32_t first = v >> 24;
    if (first == 0 || first >= 224)   // "this network", multicast, reserved, broadcast
        return false;
    return true;
}

std::optional<QStringList> RouteArguments(RouteAction action, const QString& gateway) {
    if (!IsUsableGatewayAddress(gateway))
        return std::nullopt;
    return QStringList{QStringLiteral("route"),
                       action == RouteAction::Add ? QStringLiteral("add") : QStringLiteral("del"),
                       QString::fromLatin1(kRouteDestination), QStringLiteral("via"), gateway};
}

QString IpProgram() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        const QFileInfo fi(QString::fromLatin1(p));
        if (fi.isFile() && fi.isExecutable())
            return fi.filePath();
    }
    return QString();
}

CommandResult RunRouteCommand(RouteAction action, const QString& gateway, const QString& program) {
    const auto args = RouteArguments(action, gateway);
    if (!args) {
        CommandResult r;
        r.error = QStringLiteral("Refused gateway address \"%1\"").arg(gateway);
        return r;
    }
    const QString prog = program.isEmpty() ? IpProgram() : program;
    if (prog.isEmpty()) {
        CommandResult r;
        r.error = QStringLiteral("The ip program was not found");
        return r;
    }
    return RunCommand(prog, *args);
}

}  // namespace Process
