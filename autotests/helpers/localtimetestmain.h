#pragma once

#include <QApplication>
#include <QByteArray>
#include <QtTest>

#include <time.h>

// Entry point of the widget tests that show the controller's clock in local time:
// the zone is fixed for the run so that they pass anywhere, the platform is
// offscreen unless one is given, and the pictures of the resources are loaded.
#define ZARION_LOCALTIME_TEST_MAIN(TestObject)                                 \
    int main(int argc, char **argv)                                            \
    {                                                                          \
        qputenv("TZ", "Europe/Moscow");                                        \
        tzset();                                                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                    \
            qputenv("QT_QPA_PLATFORM", "offscreen");                           \
        QApplication app(argc, argv);                                          \
        Q_INIT_RESOURCE(resources);                                            \
        TestObject test;                                                       \
        return QTest::qExec(&test, argc, argv);                                \
    }
