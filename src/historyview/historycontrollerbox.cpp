/*
 * Lists the serial numbers found in a history folder and turns the chosen one into a database
 * path. fill() has to come first, as the path is built from the folder it stores.
 */
#include "historyview/historycontrollerbox.h"

#include "history/historypaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSignalBlocker>

HistoryControllerBox::HistoryControllerBox(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("historyControllerBox"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void HistoryControllerBox::fill(const QString &folder, const QString &preferredSerial)
{
    // Clearing and refilling change the current index along the way. Listeners hear none of it,
    // the final choice included, so the caller has to read serial() after fill().
    const QSignalBlocker quiet(this);
    m_folder = folder;
    clear();
    const QStringList serials = HistoryPaths::serials(folder);
    for (const QString &serial : serials)
        addItem(QStringLiteral("№ %1").arg(serial), serial);
    const QString chosen = serials.contains(preferredSerial) ? preferredSerial : newestSerial(serials);
    setCurrentIndex(findData(chosen));
    // One controller is no choice: the box only names it.
    setEnabled(count() > 1);
}

QString HistoryControllerBox::newestSerial(const QStringList &serials) const
{
    QString newest;
    QDateTime newestTime;
    for (const QString &serial : serials) {
        const QDateTime modified = QFileInfo(HistoryPaths::databasePath(m_folder, serial)).lastModified();
        // The first serial is taken whatever its file's time, so a list that is not empty gives a
        // result; on equal times the earlier one in the list stays.
        if (newest.isEmpty() || modified > newestTime) {
            newest = serial;
            newestTime = modified;
        }
    }
    return newest;
}

QString HistoryControllerBox::serial() const
{
    return currentData().toString();
}

QString HistoryControllerBox::databasePath() const
{
    const QString chosen = serial();
    return chosen.isEmpty() ? QString() : HistoryPaths::databasePath(m_folder, chosen);
}
