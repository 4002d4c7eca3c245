/*
 * Creates one QApplication on first call and returns that same one on every later call.
 */
#pragma once
#include <QApplication>

inline QApplication& testApp() {
    static int argc = 1;
    static char name[] = "halvane_platform_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}
