#pragma once

#include "common/qt/app/application.h"
#include "halvane/register_program.h"

#include <QtTest>
#include <functional>

// The main function of a test of the running window: on the test script's X server when there is
// one (else the offscreen platform), with Qt's own dialogs whatever desktop the display belongs
// to, the program's application object and its registration. prepare runs before the tests.
template <typename Test> int run_window_test(int argc, char** argv, std::function<void()> const& prepare = {})
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Application app(argc, argv);
    register_program();
    if (prepare)
        prepare();
    Test test;
    return QTest::qExec(&test, argc, argv);
}
