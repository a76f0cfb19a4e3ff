#pragma once

#include <QDialog>
#include <QHash>
#include <QSize>

class QLabel;
class QTextBrowser;

// The operator's guide in the program's own viewer: a plain window that reads the
// installed HTML page and its pictures from disk, so it opens on a PC with no network.
// Links to other pages of the guide follow inside; outside addresses go to the desktop.
class GuideWindow : public QDialog
{
    Q_OBJECT

public:
    explicit GuideWindow(QWidget *parent = nullptr);

    // Shows the guide found by OperatorGuide; false, with the reason shown in the
    // window, when it is not installed.
    bool openGuide();
    QTextBrowser *browser() const { return view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Pictures wider than the page are drawn at the page's width, so that a window
    // picture reads whole without scrolling sideways; narrower ones keep their size.
    void fitPictures();
    QSize naturalSize(const QString &name);

    QTextBrowser *view = nullptr;
    QHash<QString, QSize> pictureSizes;
};
