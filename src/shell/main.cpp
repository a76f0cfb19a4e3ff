#include "shell/mainwindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);

    // Qt's own buttons and file dialogs speak Russian; without the file they stay English.
    QTranslator qtTranslator;
    qtTranslator.load(QStringLiteral("qt_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    app.installTranslator(&qtTranslator);

    MainWindow window;
    window.showMaximized();
    return app.exec();
}
