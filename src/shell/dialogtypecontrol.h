#pragma once

#include "link/portinfo.h"
#include "link/statussendcommand.h"
#include "link/typecontrols.h"
#include "link/typeconnects.h"

#include <QDialog>
#include <QList>
#include <QVector>

class DialogNetworkAddress;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// "Выбор параметров соединения": the controller model, the connection type, the
// serial port and the link check. A chosen port goes to the communication thread at once.
class DialogTypeControl : public QDialog
{
    Q_OBJECT

public:
    explicit DialogTypeControl(QWidget *parent = nullptr);

    // Rows beyond this are not offered; no plant PC has that many ports.
    static constexpr int kMaxRows = 100;

    TypeControls storedTypeControl() const { return typeControl; }

    // Takes this port as if the operator had picked its row; the list shows it
    // as chosen the next time the dialog opens.
    void choosePort(const PortInfo &port);
    TypeConnects storedTypeConnect() const { return typeConnect; }

signals:
    void sigSetPortToThread(PortInfo info);
    void sigCheakPortToThread();
    void sigSetTypeConnectToThread(TypeControls control, TypeConnects connect);

public slots:
    int exec() override;
    void slotUpdateListPorts();
    void slotUpdatePort(int row);
    void slotSigCheakPortToThread();
    void slotCheakPortFromThread(StatusSendCommand status);
    // A fuller word than the status text on a port that did not open.
    void slotPortProblem(QString text);
    void slotOk();
    void slotCansel();
    void slotSetControlVIRM_A();
    void slotSetControlVIRM_V();
    // Asks for a network address; a sound one is remembered, listed and chosen.
    void slotNewNetworkAddress();
    // The cause of the next failure the thread reports, naming the port (network ports).
    void slotLinkFailureFromThread(QString text);

private:
    QWidget *createControlsGroup();
    QWidget *createConnectsGroup();
    QWidget *createExtraGroup();
    static QString rowText(const PortInfo &port);
    void selectPort(int row);
    void showStatus(StatusSendCommand status);
    void showFailure(StatusSendCommand status);
    void addRememberedAddresses(QList<PortInfo> &listed) const;

    TypeControls typeControl = ControlVIRM_V;
    TypeConnects typeConnect = ConnectUsbComVirtual;
    QRadioButton *controlButtonV = nullptr;
    QRadioButton *controlButtonA = nullptr;
    QRadioButton *connectButtonUsbCom = nullptr;
    QRadioButton *connectButtonNetwork = nullptr;
    QRadioButton *connectButtonUsbDirect = nullptr;
    QComboBox *portsBox = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *checkButton = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *networkButton = nullptr;
    DialogNetworkAddress *addressDialog = nullptr;
    QString linkFailure;
    QVector<int> rowToPort;
    QList<PortInfo> ports;
    PortInfo selectedPort;
    int selectedRow = -1;
};
