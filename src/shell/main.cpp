#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTextStream>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Help and version are answered before the GUI starts, so they need no display.
    if (StartOptions::asksForHelp(argc, argv)) {
        QTextStream(stdout) << StartOptions::helpText();
        return 0;
    }
    if (StartOptions::asksForVersion(argc, argv)) {
        QTextStream(stdout) << StartOptions::versionText();
        return 0;
    }
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);

    // Qt's own buttons and file dialogs speak Russian; without the file they stay English.
    QTranslator qtTranslator;
    qtTranslator.load(QStringLiteral("qt_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    app.installTranslator(&qtTranslator);

    MainWindow window;
    window.applyStartOptions(StartOptions::parse(QCoreApplication::arguments()));
    window.showMaximized();
    return app.exec();
}
