#pragma once

#include "documents/testdata.h"
#include "health/archivehealth.h"
#include "health/floatdriftreport.h"
#include "health/healthinputs.h"
#include "healthview/ratedcapacitystore.h"

#include <QByteArray>
#include "documents/settingsdocument.h"
#include "documents/testarchive.h"

#include <QString>
#include <QWidget>

#include <optional>

class BlockVoltagePlot;
class DischargeCurvePlot;
class ControllersThread;
class PlantSession;
class HealthTrendPlot;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The window "Состояние аккумуляторной батареи": every test of the controller's archive
// assessed, the capacity trend and the selected test's blocks, with the rated capacity
// from the controller's settings or from the operator, and export as CSV, HTML or PDF.
// It follows the archive as the test list does; an archive that did not change is not
// assessed again, and while the window is hidden only the last archive is kept. The
// blocks' float drift, judged from the plant's history, shows as a line per flagged
// block and those blocks' bars in the warning colour.
class WindowBatteryHealth : public QWidget
{
    Q_OBJECT

public:
    explicit WindowBatteryHealth(ControllersThread *thread, QWidget *parent = nullptr);
    // Follows the plant session's archive and settings, parsed there once for every reader.
    explicit WindowBatteryHealth(PlantSession &session, QWidget *parent = nullptr);

    const ArchiveHealth &health() const { return assessed; }
    HealthInputs inputs() const;
    int selectedTest() const { return selected; }
    void selectTest(int index);

    // The exports without their file dialogs; false when the file cannot be written.
    bool saveCsv(const QString &path) const;
    bool saveReport(const QString &path) const;

    QTableWidget *table() const { return testTable; }
    QLineEdit *ratedCapacityField() const { return ratedField; }
    QLabel *ratedCapacitySource() const { return ratedSource; }
    QLabel *trendSummary() const { return trendLabel; }
    QLabel *floatDriftSummary() const { return driftLabel; }
    HealthTrendPlot *trendPlot() const { return trend; }
    BlockVoltagePlot *blockPlot() const { return blocks; }
    DischargeCurvePlot *curvePlot() const { return curve; }
    QLabel *backupSummary() const { return backupLabel; }

public slots:
    void slotNewTests(QByteArray document);
    void slotSettingsLoad(QByteArray document);
    void slotArchive(const TestArchive &archive, bool unchanged);
    void slotSettings(const SettingsDocument &settings);
    void slotRatedCapacityEdited();
    void slotSaveCsv();
    void slotSaveReport();
    void slotFloatDrift(FloatDriftReport report);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildRatedRow();
    void reassess();
    void fillTable();
    void showTrend();
    void showBackup();
    void showSelectedTest();
    void showRatedCapacity();
    QString ratedText() const;
    QString controllerKey() const;
    void reportSaveFailure(const QString &path);

    RatedCapacityStore store;
    QByteArray archiveBytes;
    bool archiveDirty = false;
    // The session's tests came while the window was hidden: assessed once it shows.
    bool testsDirty = false;
    QVector<TestData> tests;
    ArchiveHealth assessed;
    int selected = -1;
    // Read from the controller's settings in this session.
    std::optional<double> settingsCapacity;
    std::optional<double> settingsVdown;
    QString settingsSerial;

    QLineEdit *ratedField = nullptr;
    QLabel *ratedSource = nullptr;
    QTableWidget *testTable = nullptr;
    HealthTrendPlot *trend = nullptr;
    BlockVoltagePlot *blocks = nullptr;
    DischargeCurvePlot *curve = nullptr;
    QLabel *backupLabel = nullptr;
    QLabel *trendLabel = nullptr;
    QLabel *driftLabel = nullptr;
    QLabel *testLabel = nullptr;
    QPushButton *csvButton = nullptr;
    QPushButton *reportButton = nullptr;
};
