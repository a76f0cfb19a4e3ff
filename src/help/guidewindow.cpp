/*
 * Shows an installed HTML guide in a text browser, or the list of searched paths when there is
 * none. On each change of page and each resize of the viewport, fitPictures scales the page's
 * images to the room available. It works from their natural sizes, which naturalSize loads once
 * per page and keeps in `pictureSizes`.
 */
#include "help/guidewindow.h"

#include "shell/screenfit.h"
#include "help/operatorguide.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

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
    // The viewport is watched rather than the window, because its width is the one the pictures
    // must fit.
    view->viewport()->installEventFilter(this);
    connect(view, &QTextBrowser::sourceChanged, this, [this] {
        // The cache is keyed by the name written in the page, and the same relative name can mean
        // another picture on another page.
        pictureSizes.clear();
        fitPictures();
    });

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
        // False tells the caller that the window holds only the notice, not the guide.
        return false;
    }
    view->setSource(QUrl::fromLocalFile(path));
    return true;
}

bool GuideWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view->viewport() && event->type() == QEvent::Resize)
        fitPictures();
    // The resize is only observed and passed on, as the browser needs it for its own layout.
    return QDialog::eventFilter(watched, event);
}

QSize GuideWindow::naturalSize(const QString &name)
{
    auto found = pictureSizes.constFind(name);
    if (found != pictureSizes.constEnd())
        return *found;
    const QVariant resource = view->loadResource(QTextDocument::ImageResource, QUrl(name));
    // The resource may come as a ready image or as the file's bytes, so both are tried. If neither
    // gives a picture, the empty size is cached too and fitPictures skips it.
    QImage image = resource.value<QImage>();
    if (image.isNull())
        image = QImage::fromData(resource.toByteArray());
    const QSize size = image.size();
    pictureSizes.insert(name, size);
    return size;
}

void GuideWindow::fitPictures()
{
    QTextDocument *page = view->document();
    // The page's own margins and the scroll bar that a long page shows take from the width.
    const int room = view->viewport()->width() - 2 * int(page->documentMargin()) - view->verticalScrollBar()->sizeHint().width();
    if (room <= 0)
        return;
    // Changes are collected first and applied after the walk, since setting a format alters the
    // fragments being iterated.
    QVector<std::pair<QTextFragment, QTextImageFormat>> changes;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QSize natural = naturalSize(format.name());
            if (natural.isEmpty())
                continue;
            // Pictures shrink but never grow past their natural size. With 800 pixels of room, one
            // of 1200 by 600 becomes 800 by 400; when the window widens, it grows back from the
            // natural size, not the shrunken one.
            const int width = qMin(natural.width(), room);
            // A picture already at this width is left alone, which spares the page a new layout.
            if (qRound(format.width()) == width)
                continue;
            format.setWidth(width);
            format.setHeight(double(natural.height()) * width / natural.width());
            changes.append({fragment, format});
        }
    }
    for (const auto &change : changes) {
        QTextCursor cursor(page);
        cursor.setPosition(change.first.position());
        cursor.setPosition(change.first.position() + change.first.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.second);
    }
}
