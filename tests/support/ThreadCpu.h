// The processor time (user and system) this process's threads of one name
// used so far, summed, from their entries under /proc (a thread that ended
// is no longer counted); negative when there is none.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>

#include <string>

#include <unistd.h>

namespace halvane::test {

inline double ThreadCpuSeconds(const std::string& name) {
    QDir tasks(QStringLiteral("/proc/self/task"));
    double total = -1;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != QByteArray::fromStdString(name))
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After the name's closing parenthesis: state is field 3, utime 14, stime 15.
        const QByteArray all = stat.readAll();
        const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            continue;
        total = (total < 0 ? 0 : total) +
                (f[11].toDouble() + f[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return total;
}

}  // namespace halvane::test
