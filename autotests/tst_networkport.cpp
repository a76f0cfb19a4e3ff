#include "helpers/modalanswerer.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/simulatorprocess.h"

#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "shell/dialognetworkaddress.h"
#include "shell/dialogtypecontrol.h"
#include "shell/mainwindow.h"
#include "shell/recentaddresses.h"
#include "shell/startoptions.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns the row texts from top to bottom, so that comparing two lists also checks order and
// duplicates; an empty box gives an empty list.
QStringList rowsOf(const QComboBox *box)
{
    QStringList rows;
    for (int row = 0; row < box->count(); ++row)
        rows << box->itemText(row);
    return rows;
}

// Types an address into the address dialog that has just opened and presses «Ок».
ModalAnswerer::Action enterAddress(const QString &text)
{
    // The text is captured by value because the action runs after enterAddress() has returned.
    return [text](QWidget *modal) {
        auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("addressEdit"));
        edit->clear();
        QTest::keyClicks(edit, text);
        // click() does nothing on a disabled button, so an address the dialog refuses would leave
        // it open.
        modal->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    };
}

} // namespace

// Network ports in the connection dialog, on the command line and in the running program.
class TestNetworkPort : public QObject
{
    Q_OBJECT

private:
    // Deleted from disk together with the test object, hence after the last case has used it.
    QTemporaryDir config;

private slots:
    void initTestCase()
    {
        // The remembered addresses go to a settings folder of this test's own.
        QVERIFY(config.isValid());
        // Has to happen before the first dialog or RecentAddresses call, and initTestCase() runs
        // ahead of the cases.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // QSignalSpy can keep only arguments of types known to the meta-object system; a PortInfo
        // is read back from a spy below.
        qRegisterMetaType<PortInfo>("PortInfo");
        qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    }

    void addressDialog_acceptsOnlySoundAddressesAsTheyAreTyped()
    {
        DialogNetworkAddress dialog;
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
        auto *problem = dialog.findChild<QLabel *>(QStringLiteral("problemLabel"));
        QVERIFY(edit && ok && problem);
        QCOMPARE(edit->text(), QStringLiteral("tcp://"));
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("10.0.0.5"));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(problem->text(), QStringLiteral("Не указан порт: tcp://УЗЕЛ:ПОРТ."));
        QTest::keyClicks(edit, QStringLiteral(":4001"));
        QVERIFY(ok->isEnabled());
        QCOMPARE(problem->text(), QStringLiteral("Будет выбран tcp://10.0.0.5:4001"));
        // Two more digits turn port 4001 into 400199, above 65535, so an address that was good has
        // to disable the button again.
        QTest::keyClicks(edit, QStringLiteral("99"));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(problem->text(), QStringLiteral("Порт должен быть числом от 1 до 65535."));
    }

    void newAddress_isChosenRememberedAndListedAfterTheSerialPorts()
    {
        DialogTypeControl dialog;
        QSignalSpy chosen(&dialog, &DialogTypeControl::sigSetPortToThread);
        dialog.slotUpdateListPorts();
        // The serial ports differ from machine to machine, so the rows found now are the baseline.
        // This counts on no earlier case having remembered an address.
        const QStringList serialRows = rowsOf(dialog.findChild<QComboBox *>(QStringLiteral("portsBox")));
        // Drops whatever filling the list emitted, so that the count of 1 below belongs to the
        // network button alone.
        chosen.clear();

        ModalAnswerer answerer;
        answerer.answerNext(enterAddress(QStringLiteral("tcp://Plant-7.local:4001")));
        dialog.findChild<QPushButton *>(QStringLiteral("networkButton"))->click();
        QVERIFY(answerer.answered());
        QCOMPARE(chosen.count(), 1);
        const PortInfo port = chosen.at(0).at(0).value<PortInfo>();
        // The host comes out in lower case: Plant-7.local was typed, plant-7.local is chosen,
        // listed and remembered.
        QCOMPARE(port.systemLocation(), QStringLiteral("tcp://plant-7.local:4001"));
        QVERIFY(port.isNetwork());
        auto *box = dialog.findChild<QComboBox *>(QStringLiteral("portsBox"));
        const QStringList added{QStringLiteral("Сетевой порт tcp://plant-7.local:4001")};
        QCOMPARE(rowsOf(box), serialRows + added);
        QCOMPARE(box->currentText(), QStringLiteral("Сетевой порт tcp://plant-7.local:4001"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
                 QStringLiteral("Не проверен порт, проверить ->"));

        // After a restart the address is offered again, newest first after the serial ports.
        RecentAddresses::remember(QStringLiteral("tcp://[::1]:4002"));
        // A second dialog takes the place of a restarted program: it shares nothing with the first
        // but the stored addresses.
        DialogTypeControl later;
        later.slotUpdateListPorts();
        const QStringList remembered{QStringLiteral("Сетевой порт tcp://[::1]:4002"),
                                     QStringLiteral("Сетевой порт tcp://plant-7.local:4001")};
        QCOMPARE(rowsOf(later.findChild<QComboBox *>(QStringLiteral("portsBox"))), serialRows + remembered);
    }

    void cancelledAddress_changesNothing()
    {
        DialogTypeControl dialog;
        dialog.slotUpdateListPorts();
        // Created after the list is filled, so it needs no clearing.
        QSignalSpy chosen(&dialog, &DialogTypeControl::sigSetPortToThread);
        // The list may already hold addresses from the case above; comparing it whole also shows
        // that nothing was reordered.
        const QStringList before = RecentAddresses::load();
        ModalAnswerer answerer;
        answerer.answerNext([](QWidget *modal) {
            QTest::keyClicks(modal->findChild<QLineEdit *>(QStringLiteral("addressEdit")), QStringLiteral("10.1.1.1:1"));
            modal->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        });
        dialog.findChild<QPushButton *>(QStringLiteral("networkButton"))->click();
        // Without this check the two comparisons below would also pass if the dialog had never
        // opened.
        QVERIFY(answerer.answered());
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(RecentAddresses::load(), before);
    }

    void portOption_pollsTheControllerOverTheNetwork()
    {
        MonitorOnSimulator plant;
        // Port 0 lets the system pick a free port, so the real address is known only after the
        // start and is read from portPath().
        QVERIFY2(plant.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}), qPrintable(plant.errorString()));
        const QString address = plant.simulator().portPath();
        // Both spies are connected before --poll sets the exchange going, so the first signals are
        // counted too.
        QSignalSpy display(plant.thread(), &ControllersThread::sigDisplay);
        QSignalSpy tests(plant.thread(), &ControllersThread::sigTests);
        plant.window()->applyStartOptions(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--port"),
                                                               address, QStringLiteral("--poll")}));
        QVERIFY(tests.wait(10000));
        QVERIFY(display.count() >= 3);
        QVERIFY(RecentAddresses::load().contains(address));
        // The simulator's own log confirms that the exchange came from a TCP client.
        QVERIFY(plant.simulator().log().contains(QStringLiteral("client 127.0.0.1:")));
    }

    void linkFailure_isShownWithTheAddressAndTheCause()
    {
        MonitorOnSimulator plant;
        QVERIFY2(plant.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}), qPrintable(plant.errorString()));
        const QString address = plant.simulator().portPath();
        // Without --poll the port is only selected; the check button below makes the attempt to
        // connect.
        plant.window()->applyStartOptions(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--port"), address}));
        // Stopped once its address is in use: the address stays well formed, but nobody listens
        // there and the connection is refused.
        QVERIFY(plant.simulator().stop());
        auto *dialog = plant.window()->findChild<DialogTypeControl *>();
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("checkButton"))->click();
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
        // The result arrives some time after the click, so the label is looked at repeatedly for
        // up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                                  QStringLiteral("Ошибка открытия порта, возможно он занят.\nСетевой порт %1: в соединении "
                                                 "отказано (на этом адресе никто не принимает соединения или уже занят "
                                                 "другим клиентом).").arg(address), 10000);
    }

    void badAddressOnTheCommandLine_isReportedWithTheReason()
    {
        MonitorOnSimulator plant;
        QVERIFY2(plant.start(), qPrintable(plant.errorString()));
        ModalAnswerer answerer;
        // Armed before the options are applied, since the message may come up during that call.
        answerer.pressNext(QMessageBox::Ok);
        plant.window()->applyStartOptions(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--port"),
                                                               QStringLiteral("tcp://10.0.0.1:99999")}));
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 5000);
        QCOMPARE(answerer.title(), QStringLiteral("Параметры запуска."));
        // The middle sentence is the one the address dialog shows for a port out of range, here
        // for 99999.
        QCOMPARE(answerer.text(), QStringLiteral("Сетевой адрес «tcp://10.0.0.1:99999», указанный при запуске, не верен: "
                                                 "Порт должен быть числом от 1 до 65535.\n"
                                                 "Выберите порт: «Контроллер» → «Выбор...»."));
    }
};

// Creates a QApplication, which the widgets need.
QTEST_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
