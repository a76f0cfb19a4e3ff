#pragma once

#include "documents/testdata.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QTableView;

// One archived test as a report for reading and saving: the summary and one
// table row per point. The report is built once, from the test as it was when
// the test window opened; it can be saved as HTML or, for spreadsheets, as CSV.
// On screen the summary stands above a table of the points whose column
// headers stay in view; the table makes only the cells it shows, so a full
// test opens at once.
class TableViewTest : public QDialog
{
    Q_OBJECT

public:
    TableViewTest(const TestData *test, QWidget *parent);
    ~TableViewTest() override;

    // The report the operator reads (and the HTML file's content), whether
    // shown yet or not.
    QString reportText() const;

    // Asks where to save (caption, filter); empty when cancelled. Tests give
    // their own answer instead of the system's dialog.
    std::function<QString(const QString &caption, const QString &filter)> askSaveFileName;

public slots:
    void slotSaveTableTest();
    void slotSaveTableCsv();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void saveBytes(const QString &caption, const QString &filter, const QByteArray &bytes);

    QLabel *summary = nullptr;
    QTableView *points = nullptr;
    bool columnsSized = false;
    QString reportHtml;
    QByteArray csv;
};
