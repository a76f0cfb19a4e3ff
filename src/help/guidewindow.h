#pragma once

#include <QDialog>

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

private:
    QTextBrowser *view = nullptr;
};
