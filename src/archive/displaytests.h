#pragma once

#include "documents/documenterror.h"
#include "documents/testarchive.h"
#include "documents/testdata.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

// The list of the controller's archived battery tests, below the alarm list.
// Each archive replaces the list as a whole; a click opens the clicked test in
// a window of its own. A large archive is read a test at a time with the event
// loop running in between, so the window stays live while it is read.
class DisplayTests : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayTests(int width, QWidget *parent = nullptr);

    // The tests the list shows, row by row.
    const QVector<TestData> &testList() const { return tests; }
    QListWidget *listWidget() const { return list; }
    // True while an archive is being read.
    bool isReading() const { return reading; }
    // When the archive shown was read from the controller, in the heading (none: not said).
    void setReadTime(const QDateTime &readAt);
    QString headerText() const;

signals:
    void sigReadDataError(QString title, QString text);
    // A new archive replaced the list (testList() holds it).
    void sigTestsShown();

public slots:
    void slotNewTests(QByteArray document);
    // An archive the plant session has read; unchanged: the one before, which stays as shown.
    void slotArchive(const TestArchive &archive, bool unchanged);
    void slotArchiveRefused(const TestArchive &archive, const QByteArray &document, bool unchanged);
    void slotItemClicked(QListWidgetItem *item);

private:
    bool readArchive(const QByteArray &document, const QPointer<DisplayTests> &self);
    void showTests(QVector<TestData> newTests);
    void reportParseError(const DocumentError &error, const QByteArray &document);
    int rowOfSameTest(const QVector<TestData> &newTests) const;

    const QString errorTitle = QStringLiteral("Ошибка разбора.");
    QLabel *header = nullptr;
    QListWidget *list = nullptr;
    QVector<TestData> tests;
    // The archive the list shows, to let an unchanged archive pass unread.
    QByteArray shownDocument;
    bool shownAny = false;
    // The newest archive that came while another was being read.
    QByteArray waitingDocument;
    bool documentWaiting = false;
    bool reading = false;
};
