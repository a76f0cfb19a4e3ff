// Draws the pictures of the operator's guide (docs/ru/images) from the real program
// polling the simulated controller, window by window, as the operator opens them. Not a
// test of its own: scripts/guide_pictures.sh runs it with ZARION_GUIDE_PICTURES set to
// the folder to write, so that a changed window is redrawn by running the script again.

#include "helpers/modalanswerer.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/openwindows.h"
#include "helpers/picturedwindows.h"
#include "helpers/simulatorprocess.h"
#include "helpers/updatedialogview.h"

#include "archive/displaytests.h"
#include "archive/widgetfortest.h"
#include "healthview/windowbatteryhealth.h"
#include "help/guidewindow.h"
#include "link/controllersthread.h"
#include "monitor/display.h"
#include "monitor/displayshema.h"
#include "shell/mainwindow.h"
#include "update/dialogupdatecontrol.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextStream>
#include <QTranslator>

namespace {

const QSize kWindowSize(1280, 800);

// A window as the desktop shows it: the picture under a title bar with its title, so
// that the reader finds in the guide the window whose title is on the screen.
QImage framed(QWidget &window)
{
    const QPixmap content = window.grab();
    const int bar = 28;
    QImage picture(content.width() + 2, content.height() + bar + 1, QImage::Format_RGB32);
    picture.fill(QColor(0x3b, 0x5b, 0x86));
    QPainter painter(&picture);
    painter.drawPixmap(1, bar, content);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // A window without a title of its own is shown by the desktop under the program's name.
    const QString title = window.windowTitle().isEmpty() ? QStringLiteral("zarion-monitor") : window.windowTitle();
    painter.drawText(QRect(10, 0, picture.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft, title);
    return picture;
}

QString picturesDir()
{
    return qEnvironmentVariable("ZARION_GUIDE_PICTURES", QStringLiteral("docs/ru/images"));
}

void save(const QImage &picture, const QString &name)
{
    QDir().mkpath(picturesDir());
    const QString path = QDir(picturesDir()).filePath(name);
    QVERIFY2(picture.save(path), qPrintable(path));
    QTextStream(stdout) << path << '\n';
}

void saveWindow(QWidget &window, const QString &name)
{
    save(framed(window), name);
}

} // namespace

class GuidePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionDialog();
    void networkAddressDialog();
    void mainWindowDuringATest();
    void controllerMenu();
    void settingsDialog();
    void testWindowTableAndPrint();
    void batteryHealth();
    void firmwareDialog();
    void lostLinkBox();
    void aboutAndClose();
    void guideWindow();
    void cleanupTestCase();

private:
    void openTestWindow(int row);

    MonitorOnSimulator *plant = nullptr;
    QTranslator translator;
};

void GuidePictures::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    // What the pictures show of each window, for tst_guidepictures to hold the windows
    // against later; made before Qt's translation is loaded, as the test makes it.
    QDir().mkpath(picturesDir());
    QFile record(QDir(picturesDir()).filePath(PicturedWindows::recordName()));
    QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write(PicturedWindows::describeAsText().toUtf8());
    record.close();
    // Qt's own buttons («Да», «Нет», «Отмена») speak Russian, as in the program.
    translator.load(QStringLiteral("qt_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(&translator);
    plant = new MonitorOnSimulator;
    // A battery worth assessing: eight tests a quarter apart, fading, with a weak block;
    // the plant runs fast so that a test shows a curve within seconds.
    QVERIFY2(plant->start({QStringLiteral("--tests"), QStringLiteral("8"), QStringLiteral("--test-interval"),
                           QStringLiteral("90"), QStringLiteral("--fade"), QStringLiteral("3"),
                           QStringLiteral("--weak-block"), QStringLiteral("2"), QStringLiteral("--load"),
                           QStringLiteral("10"), QStringLiteral("--end-voltage"), QStringLiteral("40.8"),
                           QStringLiteral("--test-duration"), QStringLiteral("43200"), QStringLiteral("--point-interval"),
                           QStringLiteral("180"), QStringLiteral("--speed"), QStringLiteral("20")},
                          kWindowSize),
             qPrintable(plant->errorString()));
}

// «Выбор...» with the simulator's row chosen and the link checked.
void GuidePictures::connectionDialog()
{
    ModalAnswerer answerer;
    const QString row = plant->simulatorRow();
    bool shot = false;
    answerer.answerNext([&](QWidget *modal) {
        auto *ports = modal->findChild<QComboBox *>(QStringLiteral("portsBox"));
        const int index = ports->findText(row);
        if (index >= 0 && index != ports->currentIndex()) {
            ports->setCurrentIndex(index);
            emit ports->activated(index);
        }
        auto *status = modal->findChild<QLabel *>(QStringLiteral("statusLabel"));
        modal->findChild<QPushButton *>(QStringLiteral("checkButton"))->click();
        if (QTest::qWaitFor([status] { return status->text().startsWith(QStringLiteral("Связь удачна")); }, 15000)) {
            saveWindow(*modal, QStringLiteral("connection-dialog.png"));
            shot = true;
        }
        modal->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    });
    plant->action("actionSelect")->trigger();
    QVERIFY(answerer.answered());
    QVERIFY(shot);
}

// «Сетевой адрес...» from the connection dialog, with an address typed.
void GuidePictures::networkAddressDialog()
{
    ModalAnswerer connection;
    bool shot = false;
    connection.answerNext([&](QWidget *dialog) {
        ModalAnswerer address;
        address.passOver(dialog);
        address.answerNext([&](QWidget *modal) {
            auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("addressEdit"));
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("tcp://192.168.1.20:4001"));
            saveWindow(*modal, QStringLiteral("network-address.png"));
            shot = true;
            modal->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        });
        dialog->findChild<QPushButton *>(QStringLiteral("networkButton"))->click();
        const bool closed = QTest::qWaitFor([&] { return address.answered(); }, 5000);
        Q_UNUSED(closed)
        dialog->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    });
    plant->action("actionSelect")->trigger();
    QVERIFY(shot);
}

// Polling, a discharge test running, the plot drawn.
void GuidePictures::mainWindowDuringATest()
{
    plant->startPolling();
    auto *shema = plant->window()->findChild<DisplayShema *>();
    QTRY_VERIFY_WITH_TIMEOUT(shema->hasValues(), 10000);
    QTest::qWait(3000);
    plant->simulator().command(QStringLiteral("test start"));
    QTRY_COMPARE_WITH_TIMEOUT(int(shema->shownValues().status), 2, 10000);
    QTest::qWait(8000);
    saveWindow(*plant->window(), QStringLiteral("main-window.png"));
}

// The «Контроллер» menu pulled down over the window.
void GuidePictures::controllerMenu()
{
    auto *menu = plant->window()->findChild<QMenu *>(QStringLiteral("menuController"));
    QVERIFY(menu);
    menu->popup(plant->window()->mapToGlobal(QPoint(60, 25)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // A menu has no title bar; a thin frame sets it off the page as on the screen.
    QImage picture = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.end();
    save(picture, QStringLiteral("menu-controller.png"));
    menu->hide();
}

// «Настройки...» as read from the controller.
void GuidePictures::settingsDialog()
{
    ModalAnswerer answerer;
    answerer.answerNext([](QWidget *modal) {
        QTest::qWait(300);
        saveWindow(*modal, QStringLiteral("settings-dialog.png"));
        modal->close();
    });
    plant->action("actionSettings")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 15000);
    QCOMPARE(answerer.title(), QStringLiteral("Настройки контроллера"));
}

void GuidePictures::openTestWindow(int row)
{
    QListWidget *list = plant->window()->findChild<Display *>()->testsPanel()->listWidget();
    QTRY_VERIFY_WITH_TIMEOUT(list->count() > row, 15000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(row)).center());
    QTRY_VERIFY_WITH_TIMEOUT(!openTestWindows().isEmpty(), 5000);
}

// A test of the archive: its window, «Табличные данные» and «Печать/сохранить».
void GuidePictures::testWindowTableAndPrint()
{
    openTestWindow(5);
    WidgetForTest *window = openTestWindows().first();
    window->setWindowState(Qt::WindowNoState);
    // Tall enough for the three plots without scrolling, as on a screen of 900 lines.
    window->resize(kWindowSize.width(), 880);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(500);
    saveWindow(*window, QStringLiteral("test-window.png"));

    window->runModal = [](QDialog &dialog) {
        dialog.resize(1100, 650);
        dialog.show();
        QTest::qWait(300);
        saveWindow(dialog, QStringLiteral("test-table.png"));
        dialog.hide();
        return int(QDialog::Rejected);
    };
    window->slotTestDialogTest();
    window->runModal = [](QDialog &dialog) {
        dialog.show();
        QTest::qWait(300);
        saveWindow(dialog, QStringLiteral("print-dialog.png"));
        dialog.hide();
        return int(QDialog::Rejected);
    };
    window->slotPrintDialogTest();
    window->close();
    delete window;
}

// «Состояние аккумуляторной батареи...» after the settings gave the rated capacity.
void GuidePictures::batteryHealth()
{
    plant->window()->findChild<QAction *>(QStringLiteral("actionBatteryHealth"))->trigger();
    auto *health = plant->window()->findChild<WindowBatteryHealth *>();
    QVERIFY(health);
    health->setWindowState(Qt::WindowNoState);
    health->resize(kWindowSize);
    QTRY_VERIFY_WITH_TIMEOUT(health->table()->rowCount() >= 8, 15000);
    health->selectTest(health->table()->rowCount() - 2);
    QTest::qWait(500);
    saveWindow(*health, QStringLiteral("battery-health.png"));
    health->close();
}

// «Обновить прошивку...» while an image goes out, then the controller's answer.
void GuidePictures::firmwareDialog()
{
    plant->simulator().command(QStringLiteral("line speed 40000"));
    plant->simulator().command(QStringLiteral("firmware delay 2000"));
    const QString path = plant->workFilePath(QStringLiteral("virma-v-2.4.bin"));
    QFile image(path);
    QVERIFY(image.open(QIODevice::WriteOnly));
    QByteArray bytes(300 * 1024, '\0');
    QRandomGenerator generator(7);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    image.write(bytes);
    image.close();

    auto *dialog = plant->window()->findChild<DialogUpdateControl *>();
    UpdateDialogView view(dialog);
    ModalAnswerer opened;
    bool shot = false;
    opened.answerNext([&](QWidget *modal) {
        view.choose(path);
        saveWindow(*modal, QStringLiteral("firmware-dialog.png"));
        ModalAnswerer result;
        result.passOver(modal);
        result.answerNext([&](QWidget *box) {
            saveWindow(*box, QStringLiteral("firmware-result.png"));
            static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
        });
        view.updateButton()->click();
        if (QTest::qWaitFor([&] { return view.progressBar()->value() > 300; }, 30000)) {
            saveWindow(*modal, QStringLiteral("firmware-progress.png"));
            shot = true;
        }
        const bool answered = QTest::qWaitFor([&] { return result.answered(); }, 60000);
        Q_UNUSED(answered)
        if (modal->isVisible())
            modal->close();
    });
    plant->action("actionUpdate")->trigger();
    QVERIFY(opened.answered());
    QVERIFY(shot);
    plant->simulator().command(QStringLiteral("line speed off"));
}

// The controller falls silent: the box the operator gets, and the window after it.
void GuidePictures::lostLinkBox()
{
    ModalAnswerer answerer;
    answerer.answerNext([](QWidget *box) {
        saveWindow(*box, QStringLiteral("message-link-error.png"));
        box->close();
    });
    plant->simulator().command(QStringLiteral("fault silence on"));
    QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 60000);
    QCOMPARE(answerer.title(), QStringLiteral("Ошибка соединения."));
    QTest::qWait(1000);
    saveWindow(*plant->window(), QStringLiteral("main-window-no-link.png"));
    plant->simulator().command(QStringLiteral("fault clear"));
}

// «О программе...» and the question on closing.
void GuidePictures::aboutAndClose()
{
    ModalAnswerer about;
    about.answerNext([](QWidget *box) {
        saveWindow(*box, QStringLiteral("about.png"));
        box->close();
    });
    plant->action("actionAbout")->trigger();
    QVERIFY(about.answered());

    ModalAnswerer closing;
    closing.answerNext([](QWidget *box) {
        saveWindow(*box, QStringLiteral("close-question.png"));
        static_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
    });
    plant->window()->close();
    QVERIFY(closing.answered());
}

// «Справка» → «Руководство оператора».
void GuidePictures::guideWindow()
{
    plant->window()->findChild<QAction *>(QStringLiteral("actionOperatorGuide"))->trigger();
    auto *guide = plant->window()->findChild<GuideWindow *>();
    QVERIFY(guide);
    QVERIFY(QTest::qWaitForWindowExposed(guide));
    QTest::qWait(500);
    saveWindow(*guide, QStringLiteral("guide-window.png"));
    guide->close();
}

void GuidePictures::cleanupTestCase()
{
    delete plant;
    plant = nullptr;
}

QTEST_MAIN(GuidePictures)
#include "guidepictures.moc"
