// Starts like the program does: "first" when it holds the single-instance
// lock (then waits for a raise request and prints "raised"), "second" when
// another instance runs (exit 0 at once).
#include "platform/instance/instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    TSingleInstance instance(dir);
    switch (instance.Start()) {
    case TSingleInstance::Outcome::AlreadyRunning:
        std::puts("second");
        return 0;
    case TSingleInstance::Outcome::Error:
        std::printf("error %s\n", qPrintable(instance.ErrorString()));
        return 2;
    case TSingleInstance::Outcome::First:
        break;
    }
    QObject::connect(&instance, &TSingleInstance::raiseRequested, [] {
        std::puts("raised");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(3); });   // never outlive the test
    std::puts("first");
    std::fflush(stdout);
    return app.exec();
}
