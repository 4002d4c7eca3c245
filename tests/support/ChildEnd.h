// Ending a program a test started (cnsim): it must end by itself on SIGTERM
// with exit status 0. In the sanitizer trees the child is instrumented too,
// and a report it makes (a race on its way out) shows only as its exit status
// and on its standard error, so both are checked and the error is shown.
#pragma once

#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace halvane::test {

inline ::testing::AssertionResult endsCleanly(QProcess& child, int waitMs = 10000) {
    const QString name = child.program();
    if (child.state() != QProcess::NotRunning) {
        child.terminate();
        if (!child.waitForFinished(waitMs)) {
            child.kill();
            child.waitForFinished(waitMs);
            return ::testing::AssertionFailure()
                   << name.toStdString() << " did not end on SIGTERM; its standard error:\n"
                   << child.readAllStandardError().toStdString();
        }
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return ::testing::AssertionFailure()
               << name.toStdString()
               << (child.exitStatus() != QProcess::NormalExit ? std::string(" crashed")
                                                              : " ended with exit status " +
                                                                    std::to_string(child.exitCode()))
               << "; its standard error:\n"
               << child.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace halvane::test
