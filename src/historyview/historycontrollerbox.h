#pragma once

#include <QComboBox>
#include <QString>

// The controllers whose history a folder holds, by serial number, for the history
// windows: the one asked for when it has a file, otherwise the one recorded last.
class HistoryControllerBox : public QComboBox
{
    Q_OBJECT

public:
    explicit HistoryControllerBox(QWidget *parent = nullptr);

    void fill(const QString &folder, const QString &preferredSerial);
    QString folder() const { return m_folder; }
    // Empty when the folder holds no history.
    QString serial() const;
    QString databasePath() const;

private:
    QString newestSerial(const QStringList &serials) const;

    QString m_folder;
};
