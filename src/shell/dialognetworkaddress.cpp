/*
 * Lets the operator type a network address and parses it again on each change of the text. The
 * outcome of that parse drives both the accept button and the message under the field, so the two
 * agree. The caller runs exec and, once it is accepted, reads the result through address.
 */
#include "shell/dialognetworkaddress.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DialogNetworkAddress::DialogNetworkAddress(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Сетевой адрес контроллера"));
    auto *prompt = new QLabel(QStringLiteral("Адрес преобразователя интерфейсов (режим «TCP-сервер»):"));
    addressEdit = new QLineEdit(NetworkAddress::scheme());
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setPlaceholderText(QStringLiteral("tcp://192.168.1.20:4001"));
    addressEdit->setMinimumWidth(addressEdit->fontMetrics().averageCharWidth() * 40);
    prompt->setBuddy(addressEdit);
    problemLabel = new QLabel;
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    auto *buttons = new QDialogButtonBox;
    okButton = buttons->addButton(QStringLiteral("Ок"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto *cancelButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(addressEdit);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);

    connect(addressEdit, &QLineEdit::textChanged, this, &DialogNetworkAddress::slotCheckAddress);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The initial text was set before textChanged was connected, so the first check is made by
    // hand; otherwise the button would start enabled with a blank message.
    slotCheckAddress(addressEdit->text());
}

// Parses whatever the field holds now, even after a cancel, so look at the result of exec first.
NetworkAddress DialogNetworkAddress::address() const
{
    return NetworkAddress::parse(addressEdit->text());
}

int DialogNetworkAddress::exec()
{
    // The dialog object can be shown repeatedly, so text from the last showing is dropped; if that
    // changes the field, textChanged refreshes the button and message.
    addressEdit->setText(NetworkAddress::scheme());
    addressEdit->setFocus();
    return QDialog::exec();
}

void DialogNetworkAddress::slotCheckAddress(const QString &text)
{
    const NetworkAddress parsed = NetworkAddress::parse(text);
    okButton->setEnabled(parsed.isValid());
    problemLabel->setText(parsed.isValid() ? QStringLiteral("Будет выбран %1").arg(parsed.toString())
                                           : parsed.error());
}
