// Entry of the program: single instance, splash, main window, event loop.
#include "Aboutbox.h"
#include "DescriptorLimit.h"
#include "Mainform.h"
#include "PaintThreads.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/instance/instance.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <memory>

namespace {
constexpr int kEdition = 0;

int run(QApplication& app) {
    // A second start only brings the first one's window to the front.
    TSingleInstance guard;
    switch (guard.Start()) {
    case TSingleInstance::Outcome::AlreadyRunning:
        return 0;
    case TSingleInstance::Outcome::Error:
        // Without the guard the program still works; say why it is missing.
        std::fprintf(stderr, "Halvane: single-instance guard unavailable: %s\n", qPrintable(guard.ErrorString()));
        break;
    case TSingleInstance::Outcome::First:
        break;
    }

    auto splash = std::make_unique<TAboutBox>(TAboutBox::Mode::Splash);
    splash->show();
    QApplication::processEvents();

    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName("Halvane");
    app.setProperty("Tag", kEdition);

    TfrmMainForm::Options options;
    options.edition = kEdition;
    TfrmMainForm form(options);
    if (!form.CreatedOk() || AppServices::TerminateRequested()) return 1;
    QObject::connect(&guard, &TSingleInstance::raiseRequested, &form,
                     &TfrmMainForm::OnlyOneMessage);

    while (splash->SplashRunning()) {
        QApplication::processEvents();
        QThread::msleep(250);
    }
    splash.reset();
    if (AppServices::TerminateRequested()) return 1;

    form.show();
    return AppServices::RunMainLoop();
}
}  // namespace

int main(int argc, char** argv) {
    // Each monitored unit keeps a socket open; the session's default soft
    // limit would leave rows blank long before the adapter's bound.
    halvane::RaiseDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Halvane");
    int code = 1;
    try {
        code = run(app);
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Dialogs::ShowError(QString());
    }
    // The window and its threads are gone: what is left is the toolkit's.
    return halvane::EndProgram(code);
}
