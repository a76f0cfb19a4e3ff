#pragma once

#include "history/historydatabase.h"
#include "history/historyevent.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class EventTableModel;
class HistoryControllerBox;
class HistoryPeriodBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QPrintDialog;
class QPrinter;
class QTableView;
class QTimer;

// The window «Журнал событий»: the entries of one controller's journal, newest first,
// over a period, of the kinds ticked and holding the text searched for; saved as CSV,
// printed or saved as PDF. It reads the history file by itself, so it works without a
// link, and entries recorded while it is open come in at the top.
class WindowEventJournal : public QWidget
{
    Q_OBJECT

public:
    // A printout holds at most this many entries (the first ones, newest first).
    static constexpr int kPrintedEntries = 10000;

    explicit WindowEventJournal(QWidget *parent = nullptr);

    // The history folder and the controller to show first; the others of the folder
    // can be chosen in the window.
    void openHistory(const QString &folder, const QString &serial);
    QString serial() const;

    // The exports without their dialogs; empty on success, else why not (operator's words).
    QString saveCsv(const QString &path) const;
    QString savePdf(const QString &path) const;
    QString print(QPrinter *printer) const;

    EventTableModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    HistoryPeriodBox *periodBox() const { return m_period; }
    HistoryControllerBox *controllerBox() const { return m_controller; }
    QLineEdit *searchField() const { return m_search; }
    QList<QCheckBox *> kindBoxes() const { return m_kindBoxes; }
    QLabel *summary() const { return m_summary; }

    // Asks for the file to save (caption, filter); tests give their own answer.
    std::function<QString(const QString &caption, const QString &filter)> askSaveFileName;
    // Runs the system's printer dialog; tests answer it without showing it.
    std::function<int(QPrintDialog &dialog)> runPrinterDialog;

public slots:
    // An entry the recorder of this serial number has just written.
    void slotRecorded(const QString &serial, const HistoryEvent &event);
    void slotSaveCsv();
    void slotSavePdf();
    void slotPrint();
    // Reads the entries again with the window's period, kinds and search.
    void slotRefresh();

private:
    QWidget *buildFilterRow();
    QWidget *buildKindRow();
    QWidget *buildButtonRow();
    void openChosen();
    QStringList chosenKinds(bool *nothing) const;
    QString documentHtml() const;
    QString render(QPagedPaintDevice *device) const;
    void report(const QString &path, const QString &reason);

    HistoryDatabase m_db;
    EventTableModel *m_model;
    QTableView *m_view;
    HistoryControllerBox *m_controller;
    HistoryPeriodBox *m_period;
    QLineEdit *m_search;
    QTimer *m_searchDelay;
    QList<QCheckBox *> m_kindBoxes;
    QLabel *m_summary;
};
