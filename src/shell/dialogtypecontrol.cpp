/*
 * Builds the connection dialog and keeps the operator's choice of controller, connection type and
 * port. Each listing joins the serial ports with the remembered network addresses, and rowToPort
 * ties the combo box rows to their entries in ports. Choosing a port resets the status and emits
 * sigSetPortToThread without waiting for «Ок», while the two types are stored only by slotOk. A
 * link check goes out as sigCheakPortToThread and ends when slotCheakPortFromThread receives the
 * status; a detailed cause has to reach slotLinkFailureFromThread before that.
 */
#include "shell/dialogtypecontrol.h"

#include "link/networkaddress.h"
#include "shell/dialognetworkaddress.h"
#include "shell/recentaddresses.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The layout must already belong to a group box: addWidget then makes the button its child, and
// radio buttons exclude one another only among children of one parent.
QRadioButton *addRadio(QLayout *layout, const QString &text, const char *name)
{
    auto *button = new QRadioButton(text);
    button->setObjectName(QLatin1String(name));
    layout->addWidget(button);
    return button;
}

} // namespace

DialogTypeControl::DialogTypeControl(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Выбор параметров соединения"));

    auto *groups = new QHBoxLayout;
    // These calls create the widgets that the size hint and the connect lines below dereference,
    // so they come first.
    groups->addWidget(createControlsGroup());
    groups->addWidget(createConnectsGroup());
    groups->addWidget(createExtraGroup());

    auto *okButton = new QPushButton(QStringLiteral("Ок"));
    okButton->setObjectName(QStringLiteral("okButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    // The combo box is not laid out yet; its size hint is the width it will show with.
    statusLabel->setMaximumWidth(portsBox->sizeHint().width());

    // activated fires only for a pick by the user, so clear, addItems and setCurrentIndex in
    // slotUpdateListPorts do not come back as choices.
    connect(portsBox, QOverload<int>::of(&QComboBox::activated), this, &DialogTypeControl::slotUpdatePort);
    connect(refreshButton, &QPushButton::clicked, this, &DialogTypeControl::slotUpdateListPorts);
    connect(checkButton, &QPushButton::clicked, this, &DialogTypeControl::slotSigCheakPortToThread);
    connect(networkButton, &QPushButton::clicked, this, &DialogTypeControl::slotNewNetworkAddress);
    connect(okButton, &QPushButton::clicked, this, &DialogTypeControl::slotOk);
}

QWidget *DialogTypeControl::createControlsGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Контроллеры:"));
    auto *layout = new QVBoxLayout(group);
    controlButtonA = addRadio(layout, QStringLiteral("ВИРМА"), "controlButtonA");
    controlButtonV = addRadio(layout, QStringLiteral("ВИРМА-В"), "controlButtonV");
    // The marks set here and in createConnectsGroup agree with the initial typeControl and
    // typeConnect; change them together.
    controlButtonV->setChecked(true);
    controlButtonA->setEnabled(false);
    return group;
}

QWidget *DialogTypeControl::createConnectsGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Типы соединений:"));
    auto *layout = new QVBoxLayout(group);
    connectButtonUsbDirect = addRadio(layout, QStringLiteral("USB на прямую"), "connectButtonUsbDirect");
    connectButtonNetwork = addRadio(layout, QStringLiteral("Сетевое соединение"), "connectButtonNetwork");
    connectButtonUsbCom = addRadio(layout, QStringLiteral("USB-COM Port Virtual"), "connectButtonUsbCom");
    connectButtonUsbCom->setChecked(true);
    connectButtonNetwork->setEnabled(false);
    connectButtonUsbDirect->setEnabled(false);
    return group;
}

QWidget *DialogTypeControl::createExtraGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Дополнительно:"));
    auto *layout = new QGridLayout(group);
    portsBox = new QComboBox;
    portsBox->setObjectName(QStringLiteral("portsBox"));
    portsBox->setMinimumContentsLength(35);
    // With this policy the width hint comes from the 35 characters, not from the rows, so the
    // constructor can read it while the list is still empty.
    portsBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    refreshButton = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString());
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    // Both buttons show only an icon; screen readers need a name to say.
    refreshButton->setAccessibleName(QStringLiteral("Обновить список портов"));
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // A word on port permissions runs to two sentences; a network failure names the address and the cause.
    statusLabel->setWordWrap(true);
    checkButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QString());
    checkButton->setObjectName(QStringLiteral("checkButton"));
    checkButton->setAccessibleName(QStringLiteral("Проверить связь"));
    checkButton->setEnabled(false);
    layout->addWidget(portsBox, 0, 0);
    layout->addWidget(refreshButton, 0, 1);
    layout->addWidget(statusLabel, 1, 0);
    layout->addWidget(checkButton, 1, 1);
    networkButton = new QPushButton(QStringLiteral("Сетевой адрес..."));
    networkButton->setObjectName(QStringLiteral("networkButton"));
    layout->addWidget(networkButton, 2, 0, 1, 2, Qt::AlignLeft);
    return group;
}

int DialogTypeControl::exec()
{
    slotUpdateListPorts();
    return QDialog::exec();
}

QString DialogTypeControl::rowText(const PortInfo &port)
{
    return port.description() + QLatin1Char(' ') + port.portName();
}

// Rebuilds the rows while holding on to the chosen port, recognised by its row text. If it is
// still listed, its row is only marked again: nothing is emitted and the status stays. Otherwise
// row 0 is chosen through selectPort, which does inform the thread.
void DialogTypeControl::slotUpdateListPorts()
{
    ports = PortInfo::availablePorts();
    addRememberedAddresses(ports);
    rowToPort.clear();
    QStringList rows;
    int match = -1;
    const QString chosenText = rowText(selectedPort);
    for (int index = 0; index < ports.size() && rows.size() < kMaxRows; ++index) {
        if (!ports.at(index).isValid())
            continue;
        const QString text = rowText(ports.at(index));
        if (!selectedPort.isNull() && text == chosenText)
            match = rows.size();
        // Invalid entries get no row, so rows and indexes drift apart: with ports valid, invalid,
        // valid, rowToPort becomes 0, 2 and row 1 means ports.at(2).
        rowToPort.append(index);
        rows.append(text);
    }

    portsBox->clear();
    if (rows.isEmpty()) {
        selectedRow = -1;
        selectedPort = PortInfo();
        showStatus(NoPortFound);
        return;
    }
    portsBox->addItems(rows);
    if (match >= 0) {
        portsBox->setCurrentIndex(match);
        selectedRow = match;
    } else {
        selectedRow = -1;
        selectPort(0);
    }
}

// Network addresses used before come after the serial ports, newest first.
void DialogTypeControl::addRememberedAddresses(QList<PortInfo> &listed) const
{
    for (const QString &text : RecentAddresses::load())
        listed.append(PortInfo::network(NetworkAddress::parse(text)));
}

void DialogTypeControl::slotNewNetworkAddress()
{
    if (!addressDialog)
        addressDialog = new DialogNetworkAddress(this);
    if (addressDialog->exec() != QDialog::Accepted)
        return;
    const NetworkAddress address = addressDialog->address();
    if (!address.isValid())
        return;
    // choosePort comes first because it remembers the address and makes it the selected port; the
    // listing then loads it and finds its row. In the other order the new address would be absent
    // from the rows.
    choosePort(PortInfo::network(address));
    slotUpdateListPorts();
}

void DialogTypeControl::slotLinkFailureFromThread(QString text)
{
    linkFailure = text;
}

void DialogTypeControl::slotUpdatePort(int row)
{
    // Picking the current row again sends nothing and keeps the last check's result on view. After
    // choosePort selectedRow is -1, so any listed row counts as a new choice.
    if (row != selectedRow && row >= 0 && row < rowToPort.size())
        selectPort(row);
}

// The row must lie within rowToPort: slotUpdatePort tests it, and slotUpdateListPorts passes 0
// only when there are rows.
void DialogTypeControl::selectPort(int row)
{
    selectedPort = ports.at(rowToPort.at(row));
    selectedRow = row;
    // A cause still held belongs to the port chosen before and must not be shown for this one.
    linkFailure.clear();
    if (selectedPort.isNetwork())
        RecentAddresses::remember(selectedPort.systemLocation());
    showStatus(PortNotChecked);
    emit sigSetPortToThread(selectedPort);
    checkButton->setEnabled(true);
}

void DialogTypeControl::choosePort(const PortInfo &port)
{
    if (port.isNetwork())
        RecentAddresses::remember(port.systemLocation());
    linkFailure.clear();
    selectedPort = port;
    // The port may have no row yet; the next listing finds it by its text and sets the row.
    selectedRow = -1;
    showStatus(PortNotChecked);
    emit sigSetPortToThread(selectedPort);
    checkButton->setEnabled(true);
}

void DialogTypeControl::slotPortProblem(QString text)
{
    statusLabel->setText(text);
}

void DialogTypeControl::showStatus(StatusSendCommand status)
{
    statusLabel->setText(statusText(status));
}

// Serves for any result of a check, success included. The cause is cleared once shown, so it
// cannot attach itself to a later result.
void DialogTypeControl::showFailure(StatusSendCommand status)
{
    statusLabel->setText(statusTextWithCause(status, linkFailure));
    linkFailure.clear();
}

// A silent controller keeps the check waiting for seconds: the dialog shows it is at work.
void DialogTypeControl::slotSigCheakPortToThread()
{
    // The button stays off until a result arrives or another port is chosen.
    checkButton->setEnabled(false);
    statusLabel->setText(QStringLiteral("Проверка порта…"));
    setCursor(Qt::BusyCursor);
    emit sigCheakPortToThread();
}

void DialogTypeControl::slotCheakPortFromThread(StatusSendCommand status)
{
    showFailure(status);
    checkButton->setEnabled(true);
    unsetCursor();
}

void DialogTypeControl::slotOk()
{
    // The types are stored before accept, so a caller finds the new values as soon as exec
    // returns.
    typeControl = controlButtonA->isChecked() ? ControlVIRM_A : ControlVIRM_V;
    if (connectButtonUsbDirect->isChecked())
        typeConnect = ConnectUsbDirect;
    else if (connectButtonNetwork->isChecked())
        typeConnect = ConnectNetwork;
    else
        typeConnect = ConnectUsbComVirtual;
    accept();
}

// Puts the connection type back to the stored one. A port picked meanwhile stays chosen, since the
// thread already has it.
void DialogTypeControl::slotCansel()
{
    if (typeControl == ControlVIRM_A)
        slotSetControlVIRM_A();
    else
        slotSetControlVIRM_V();
    // The checked button of an exclusive group ignores setChecked(false); the mark moves with the
    // one call that passes true, which unchecks the others.
    connectButtonUsbDirect->setChecked(typeConnect == ConnectUsbDirect);
    connectButtonNetwork->setChecked(typeConnect == ConnectNetwork);
    connectButtonUsbCom->setChecked(typeConnect == ConnectUsbComVirtual);
    reject();
}

// Changes only which connection types can be picked; the marks and the stored types stay as they
// are.
void DialogTypeControl::slotSetControlVIRM_A()
{
    connectButtonUsbCom->setEnabled(false);
    connectButtonNetwork->setEnabled(true);
    connectButtonUsbDirect->setEnabled(true);
}

void DialogTypeControl::slotSetControlVIRM_V()
{
    connectButtonUsbCom->setEnabled(true);
    connectButtonNetwork->setEnabled(false);
    connectButtonUsbDirect->setEnabled(false);
}
