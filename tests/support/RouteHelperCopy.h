// A copy of the route helper where only its owner could have put it: a
// folder of its own in the system's temporary folder, whatever folders the
// build tree lies in.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace halvane::test {

class RouteHelperCopy {
public:
    explicit RouteHelperCopy(const QString& binDir) {
        if (!dir_.isValid()) return;
        const QString path = dir_.filePath("halvane-route-helper");
        if (QFile::copy(binDir + "/halvane-route-helper", path) &&
            ::chmod(QFile::encodeName(path).constData(), 0755) == 0)
            path_ = path;
    }
    // Empty when the copy could not be made.
    QString Path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

}  // namespace halvane::test
