// Every window of the program fits the screens of the field's laptops: on an X server of
// 1280 × 720, 1366 × 768 and 1600 × 900 (Xvfb, its display found by -displayfd, so that
// parallel runs never meet) each window opens inside the screen's free area and can be
// made as small as that area, and the test window filling the screen shows its three
// plots whole, or, where they would be too low to read, scrolls.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Shown {
    QRect frame;
    QSize least;
};

class VirtualScreen
{
public:
    ~VirtualScreen()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(5000);
        }
    }

    // Starts an X server of this size on a free display; empty when it did not come up.
    QString start(const QSize &size)
    {
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"),
                                               QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server.waitForStarted(10000))
            return QString();
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < 20000 && server.state() == QProcess::Running) {
            server.waitForReadyRead(500);
            number += server.readAllStandardOutput();
        }
        return number.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(number.trimmed()) : QString();
    }

private:
    QProcess server;
};

QStringList probeLines(const QString &display, QString *error)
{
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Geometry needs no OpenGL: without it no GL driver is loaded, nor its buffers kept.
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(SCREEN_FIT_PROBE), QStringList());
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0) {
        *error = QString::fromLocal8Bit(probe.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QVector<int> numbersOf(const QString &line)
{
    QVector<int> numbers;
    for (const QString &field : line.split(QLatin1Char(' ')).mid(1))
        numbers << field.toInt();
    return numbers;
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void everyWindow_fitsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1600x900") << QSize(1600, 900);
    }

    void everyWindow_fitsTheScreen()
    {
        QFETCH(QSize, screen);
        VirtualScreen server;
        const QString display = server.start(screen);
        QVERIFY2(!display.isEmpty(), "Xvfb did not come up");
        QString error;
        const QStringList lines = probeLines(display, &error);
        QVERIFY2(!lines.isEmpty(), qPrintable(error));

        QVERIFY2(lines.first().startsWith(QLatin1String("screen ")), qPrintable(lines.first()));
        const QVector<int> s = numbersOf(lines.first());
        const QRect free(s.at(0), s.at(1), s.at(2), s.at(3));
        QCOMPARE(free.size(), screen);
        QMap<QString, Shown> windows;
        QVector<int> plots;
        for (const QString &line : lines.mid(1)) {
            const QString name = line.section(QLatin1Char(' '), 0, 0);
            QVERIFY2(name != QLatin1String("missing"), qPrintable(line));
            const QVector<int> n = numbersOf(line);
            if (name == QLatin1String("plotsInView")) {
                plots = n;
                continue;
            }
            QCOMPARE(n.size(), 6);
            windows.insert(name, Shown{QRect(n.at(0), n.at(1), n.at(2), n.at(3)), QSize(n.at(4), n.at(5))});
        }
        const QStringList expected{"main", "test", "tableViewTest", "printDialogTest", "DialogSettings",
                                   "DialogTypeControl", "DialogUpdateControl", "WindowBatteryHealth",
                                   "WindowEventJournal", "WindowHistoryPlot", "GuideWindow"};
        for (const QString &name : expected)
            QVERIFY2(windows.contains(name), qPrintable(name + QStringLiteral(" was not shown")));
        for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
            const QString where = QStringLiteral("%1 at %2,%3 %4x%5, at least %6x%7")
                                      .arg(it.key()).arg(it->frame.x()).arg(it->frame.y()).arg(it->frame.width())
                                      .arg(it->frame.height()).arg(it->least.width()).arg(it->least.height());
            QVERIFY2(free.contains(it->frame), qPrintable(where));
            QVERIFY2(it->least.width() <= free.width() && it->least.height() <= free.height(), qPrintable(where));
        }
        // The three plots share the height; where the screen is too low for their axis
        // titles to read whole, they keep that height and the window scrolls.
        QCOMPARE(plots.size(), 3);
        QCOMPARE(plots.at(1), 3);
        QVERIFY2(plots.at(0) == 3 || plots.at(2) == 1, qPrintable(QStringLiteral("%1 plots in view, no scroll bar").arg(plots.at(0))));
    }
};

QTEST_GUILESS_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
