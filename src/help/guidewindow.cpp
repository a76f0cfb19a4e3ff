#include "help/guidewindow.h"

#include "shell/screenfit.h"
#include "help/operatorguide.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

GuideWindow::GuideWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("operatorGuideWindow"));
    setWindowTitle(QStringLiteral("Руководство оператора"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    view = new QTextBrowser(this);
    view->setObjectName(QStringLiteral("operatorGuideBrowser"));
    view->setOpenExternalLinks(true);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *back = buttons->addButton(QStringLiteral("Назад"), QDialogButtonBox::ActionRole);
    QPushButton *contents = buttons->addButton(QStringLiteral("Содержание"), QDialogButtonBox::ActionRole);
    QPushButton *closeButton = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    back->setEnabled(false);
    connect(back, &QPushButton::clicked, view, &QTextBrowser::backward);
    connect(view, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(contents, &QPushButton::clicked, view, &QTextBrowser::home);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view);
    layout->addWidget(buttons);
    resize(sizeWithinScreen(this, QSize(900, 700)));
}

bool GuideWindow::openGuide()
{
    const QString path = OperatorGuide::htmlPath();
    if (path.isEmpty()) {
        view->setPlainText(QStringLiteral("Руководство оператора не установлено. Искали:\n")
                           + OperatorGuide::candidatePaths().join(QLatin1Char('\n')));
        return false;
    }
    view->setSource(QUrl::fromLocalFile(path));
    return true;
}
