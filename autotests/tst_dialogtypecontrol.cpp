/*
 * Drives the connection dialog from both sides: it publishes port names that lead to a scripted
 * peer, calls the dialog's slots as a user or the link thread would, and reads the result from the
 * widgets and the emitted signals. The tests share the fixture fields, which are rebuilt before
 * and freed after each test function or data row, so no dialog state carries over. No controller
 * is connected, so the outcome of a check arrives only when a test calls slotCheakPortFromThread
 * itself. Most tests must list the ports first, because that fills the combo box and makes the
 * check button usable.
 */
#include "helpers/screenshot.h"
#include "helpers/modalanswerer.h"
#include "helpers/publishedports.h"
#include "helpers/scriptedpeer.h"

#include "link/portinfo.h"
#include "shell/dialogtypecontrol.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Row text is the description, one space and the port name, so the space at the end of the literal
// is part of the format and must match expectedRows().
QString simulatorRow(const QString &portName)
{
    return QStringLiteral("Имитатор ВИРМА-В ") + portName;
}

// The rows the dialog must offer: every valid port the system and the simulators list.
QStringList expectedRows()
{
    // Computed from the live port list, so the tests also hold on a machine with serial ports of
    // its own. Invalid ports do not use up the row limit, and once it is reached the loop runs on
    // without adding anything.
    QStringList rows;
    for (const PortInfo &port : PortInfo::availablePorts())
        if (port.isValid() && rows.size() < DialogTypeControl::kMaxRows)
            rows.append(port.description() + QLatin1Char(' ') + port.portName());
    return rows;
}

} // namespace

// The connection dialog: the port list and its mapping, the choice, the status and the check.
class TestDialogTypeControl : public QObject
{
    Q_OBJECT

private:
    // init() allocates these three objects and cleanup() deletes them; the widget pointers below
    // belong to the dialog and die with it.
    PublishedPorts *published = nullptr;
    ScriptedPeer *peer = nullptr;
    DialogTypeControl *dialog = nullptr;
    QComboBox *portsBox = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *checkButton = nullptr;

    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < portsBox->count(); ++row)
            texts.append(portsBox->itemText(row));
        return texts;
    }

private slots:
    // Runs once before the tests. The spies record PortInfo arguments as QVariant, which needs the
    // type to be known to the meta-object system.
    void initTestCase() { qRegisterMetaType<PortInfo>("PortInfo"); }

    void init()
    {
        published = new PublishedPorts;
        peer = new ScriptedPeer;
        dialog = new DialogTypeControl;
        // The lookup goes by object name, so renaming one of these widgets in the dialog yields
        // null here and fails the check below.
        portsBox = dialog->findChild<QComboBox *>(QStringLiteral("portsBox"));
        statusLabel = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
        checkButton = dialog->findChild<QPushButton *>(QStringLiteral("checkButton"));
        QVERIFY(portsBox && statusLabel && checkButton);
    }

    void cleanup()
    {
        // Freed in reverse order of creation, so the dialog is gone before the peer and the
        // published names. A failed check returns early from its test function, which is why the
        // freeing is done here.
        delete dialog;
        delete peer;
        delete published;
    }

    void layout_offersOnlyTheSerialLinkToVirmaV()
    {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Выбор параметров соединения"));
        const auto radio = [this](const char *name) { return dialog->findChild<QRadioButton *>(QLatin1String(name)); };
        QVERIFY(radio("controlButtonV")->isChecked() && radio("controlButtonV")->isEnabled());
        QVERIFY(!radio("controlButtonA")->isEnabled());
        QVERIFY(radio("connectButtonUsbCom")->isChecked() && radio("connectButtonUsbCom")->isEnabled());
        QVERIFY(!radio("connectButtonNetwork")->isEnabled());
        QVERIFY(!radio("connectButtonUsbDirect")->isEnabled());
        // No listing has been made yet, so there is no port to check.
        QVERIFY(!checkButton->isEnabled());
        QVERIFY(checkButton->text().isEmpty() && !checkButton->icon().isNull());
        QCOMPARE(portsBox->minimumContentsLength(), 35);
        saveScreenshot(*dialog, QStringLiteral("dialogtypecontrol.png"));
    }

    void firstOpening_choosesTheFirstRowAndHandsItOver()
    {
        const QString a = published->publish(peer->slavePath(), QStringLiteral("a"));
        const QString b = published->publish(peer->slavePath(), QStringLiteral("b"));
        // The spy has to exist before the listing, because the listing itself emits the first
        // choice.
        QSignalSpy chosen(dialog, &DialogTypeControl::sigSetPortToThread);
        QVERIFY(chosen.isValid());
        dialog->slotUpdateListPorts();
        QCOMPARE(rows(), expectedRows());
        QVERIFY(rows().indexOf(simulatorRow(a)) >= 0);
        // Only the relative order is fixed: ports of the machine itself may come before the
        // simulators, so row 0 need not be a.
        QCOMPARE(rows().indexOf(simulatorRow(b)), rows().indexOf(simulatorRow(a)) + 1);
        QCOMPARE(portsBox->currentIndex(), 0);
        QCOMPARE(chosen.count(), 1);
        const PortInfo first = chosen.at(0).at(0).value<PortInfo>();
        // Row 0 may be a real port, so the port handed over is identified by rebuilding its row
        // text.
        QCOMPARE(first.description() + QLatin1Char(' ') + first.portName(), rows().at(0));
        QCOMPARE(statusLabel->text(), QStringLiteral("Не проверен порт, проверить ->"));
        QVERIFY(checkButton->isEnabled());
    }

    void reopening_keepsTheRowAndSendsNothing()
    {
        const QString a = published->publish(peer->slavePath(), QStringLiteral("a"));
        const QString b = published->publish(peer->slavePath(), QStringLiteral("b"));
        dialog->slotUpdateListPorts();
        // Created after the first listing, so the automatic choice of row 0 is not counted. Row b
        // follows a and so is never row 0, which makes the pick below a real change.
        QSignalSpy chosen(dialog, &DialogTypeControl::sigSetPortToThread);
        const int rowB = portsBox->findText(simulatorRow(b));
        // Emitting the signal by hand does not move the combo box's index, so the later check for
        // rowB holds only if the dialog sets the index itself.
        emit portsBox->activated(rowB);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).value<PortInfo>().portName(), b);
        dialog->slotCheakPortFromThread(LinkOk);

        ModalAnswerer answerer;
        // Must be armed before exec(), which blocks in its own event loop until the dialog is
        // closed.
        answerer.answerNext([](QWidget *modal) { modal->close(); });
        dialog->exec();
        QVERIFY(answerer.answered());
        QCOMPARE(portsBox->currentIndex(), rowB);
        QCOMPARE(chosen.count(), 1);
        // The successful result survives reopening, since the chosen port is still the same.
        QCOMPARE(statusLabel->text(), QStringLiteral("Связь удачна, можно работать"));

        // Picking the chosen row again sends nothing; another row is handed over.
        emit portsBox->activated(rowB);
        QCOMPARE(chosen.count(), 1);
        emit portsBox->activated(portsBox->findText(simulatorRow(a)));
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(1).at(0).value<PortInfo>().portName(), a);
    }

    void chosenPortGone_theFirstRowIsChosenAgain()
    {
        published->publish(peer->slavePath(), QStringLiteral("a"));
        const QString b = published->publish(peer->slavePath(), QStringLiteral("b"));
        dialog->slotUpdateListPorts();
        emit portsBox->activated(portsBox->findText(simulatorRow(b)));
        dialog->slotCheakPortFromThread(LinkOk);
        // The vanished port had already passed its check. The fallback to row 0 must be handed
        // over as a new choice, and the old success must not be shown for it.
        published->unpublish(b);
        QSignalSpy chosen(dialog, &DialogTypeControl::sigSetPortToThread);
        dialog->slotUpdateListPorts();
        QCOMPARE(portsBox->findText(simulatorRow(b)), -1);
        QCOMPARE(portsBox->currentIndex(), 0);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(statusLabel->text(), QStringLiteral("Не проверен порт, проверить ->"));
    }

    void invalidPort_isNotListedAndLaterRowsMapRight()
    {
        // The target does not exist, so this port is listed by the system but fails isValid() and
        // gets no row.
        published->publish(QStringLiteral("/dev/pts/does-not-exist"), QStringLiteral("a"));
        const QString b = published->publish(peer->slavePath(), QStringLiteral("b"));
        dialog->slotUpdateListPorts();
        QVERIFY(!rows().join(QLatin1Char('\n')).contains(QStringLiteral("virma-sim-a-")));
        QSignalSpy chosen(dialog, &DialogTypeControl::sigSetPortToThread);
        emit portsBox->activated(portsBox->findText(simulatorRow(b)));
        QCOMPARE(chosen.count(), 1);
        // The location ties the row to b's own entry. If rows were mapped by position in the
        // unfiltered port list, the skipped port would shift the mapping and another port would
        // come out.
        QCOMPARE(chosen.at(0).at(0).value<PortInfo>().systemLocation(),
                 PortInfo::publishDirectory() + QLatin1Char('/') + b);
    }

    void noPort_saysSoAndChoosesNothing()
    {
        // Nothing is published in this test, so any expected row comes from outside it and the
        // empty case cannot be produced.
        if (!expectedRows().isEmpty())
            QSKIP("this machine has serial ports of its own");
        QSignalSpy chosen(dialog, &DialogTypeControl::sigSetPortToThread);
        dialog->slotUpdateListPorts();
        QCOMPARE(portsBox->count(), 0);
        QCOMPARE(statusLabel->text(), QStringLiteral("Не найден ни один порт."));
        QCOMPARE(chosen.count(), 0);
    }

    void manyPorts_atMostOneHundredRows()
    {
        // Publishes more ports than the dialog may show. The number is padded to three digits, for
        // example 7 gives n007, so text order equals numeric order.
        for (int i = 0; i < 120; ++i)
            published->publish(peer->slavePath(), QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')));
        dialog->slotUpdateListPorts();
        QCOMPARE(portsBox->count(), DialogTypeControl::kMaxRows);
        // Beyond the count, this proves that the rows kept are the first valid ports in list
        // order.
        QCOMPARE(rows(), expectedRows());
    }

    void checkButton_isDisabledAndTheDialogBusyUntilTheAnswer()
    {
        published->publish(peer->slavePath(), QStringLiteral("a"));
        dialog->slotUpdateListPorts();
        QSignalSpy check(dialog, &DialogTypeControl::sigCheakPortToThread);
        QTest::mouseClick(checkButton, Qt::LeftButton);
        QCOMPARE(check.count(), 1);
        QVERIFY(!checkButton->isEnabled());
        // While the controller is awaited the dialog shows that a check is running.
        QCOMPARE(statusLabel->text(), QStringLiteral("Проверка порта…"));
        // Without this attribute cursor() would report an inherited or default shape, so it shows
        // that the dialog set a cursor of its own.
        QVERIFY(dialog->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(dialog->cursor().shape(), Qt::BusyCursor);
        // A disabled button ignores the click, so a second request cannot start while the first is
        // pending.
        QTest::mouseClick(checkButton, Qt::LeftButton);
        QCOMPARE(check.count(), 1);
        // A failed check also ends the wait: the button and the cursor recover just as they must
        // after a success.
        dialog->slotCheakPortFromThread(AnswerTimeout);
        QCOMPARE(statusLabel->text(), QStringLiteral("Превышено время ожидания ответа."));
        QVERIFY(checkButton->isEnabled());
        QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
    }

    // The refresh and check buttons show only an icon: screen readers and UI automation
    // find them by name and press them through the accessibility interface.
    void iconButtons_areNamedAndPressableForScreenReaders_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("refresh") << QStringLiteral("refreshButton") << QStringLiteral("Обновить список портов");
        QTest::newRow("check") << QStringLiteral("checkButton") << QStringLiteral("Проверить связь");
    }

    void iconButtons_areNamedAndPressableForScreenReaders()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        // A port published before the first listing makes the check pressable; one
        // published after it appears only with a refresh.
        const bool refresh = button == QLatin1String("refreshButton");
        if (refresh)
            dialog->slotUpdateListPorts();
        const QString port = published->publish(peer->slavePath(), QStringLiteral("late"));
        if (!refresh)
            dialog->slotUpdateListPorts();
        auto *widget = dialog->findChild<QPushButton *>(button);
        QVERIFY(widget && widget->text().isEmpty());
        // Qt's accessibility cache owns the interface, so it must not be deleted here.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QVERIFY(accessible->actionInterface());
        QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        QSignalSpy check(dialog, &DialogTypeControl::sigCheakPortToThread);
        QVERIFY(check.isValid());
        // The press may take effect only once the event loop runs, so the results are polled for
        // up to five seconds instead of being read at once.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        if (refresh) {
            QTRY_VERIFY_WITH_TIMEOUT(rows().contains(simulatorRow(port)), 5000);
            QCOMPARE(check.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(check.count(), 1, 5000);
        }
    }

    void okStoresTheChoices_canselRestoresThem()
    {
        auto *usbCom = dialog->findChild<QRadioButton *>(QStringLiteral("connectButtonUsbCom"));
        auto *network = dialog->findChild<QRadioButton *>(QStringLiteral("connectButtonNetwork"));
        // Accepting first fixes the stored pair that the later cancel has to return to.
        dialog->slotOk();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->storedTypeControl(), ControlVIRM_V);
        QCOMPARE(dialog->storedTypeConnect(), ConnectUsbComVirtual);

        dialog->slotSetControlVIRM_A();
        // Switching the control type swaps which connection can be picked, so network can now be
        // checked.
        QVERIFY(!usbCom->isEnabled() && network->isEnabled());
        network->setChecked(true);
        dialog->slotCansel();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // Cancelling has to undo both the checked button and the enabled states that the switch of
        // control type changed.
        QVERIFY(usbCom->isChecked() && usbCom->isEnabled());
        QVERIFY(!network->isChecked() && !network->isEnabled());
    }
};

// Because the Q_OBJECT class is declared in a .cpp file, its generated moc code is included below,
// after the class definition it needs.
QTEST_MAIN(TestDialogTypeControl)
#include "tst_dialogtypecontrol.moc"
