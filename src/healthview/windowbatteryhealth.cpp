/*
 * Turns a test archive and the controller's settings into an assessed table, plots and summary
 * lines in one window. Incoming data lands in `tests` and the settings fields; reassess then
 * rebuilds `assessed` from them and refreshes the table, the trend, the backup line and the
 * selected test, so a change of inputs has to end there. The archive comes either as raw bytes,
 * which reassess parses, or as ready tests from a plant session, and two dirty flags hold that
 * work back while the window is hidden. `selected` is an index into `assessed.tests`, or -1 for
 * none. The exports write what was assessed last.
 */
#include "healthview/windowbatteryhealth.h"

#include "shell/screenfit.h"
#include "documents/archivereader.h"
#include "documents/localfile.h"
#include "documents/settingsdocument.h"
#include "documents/testtexts.h"
#include "health/batteryhealth.h"
#include "health/healthcsv.h"
#include "health/healthtexts.h"
#include "healthview/blockvoltageplot.h"
#include "healthview/dischargecurveplot.h"
#include "health/backupestimate.h"
#include "documents/backuptexts.h"
#include "healthview/healthreport.h"
#include "healthview/healthtrendplot.h"
#include "link/controllersthread.h"
#include "link/plantsession.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtNumeric>

#include <qwt_plot_renderer.h>

namespace {

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
// The largest rated capacity the operator may type, in ampere-hours; exactly this value is still
// accepted.
constexpr double kLargestRatedCapacity = 100000.0;
// The narrowest a plot of the window gets, so that three share a field laptop's width.
constexpr int kLeastPlotWidth = 240;

// Renders the plot off screen at a fixed size, so a report's pictures do not depend on how the
// operator has set the splitter.
QImage plotImage(QwtPlot *plot)
{
    QImage image(1200, 500, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    image.fill(Qt::white);
    QwtPlotRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, false);
    renderer.renderTo(plot, image);
    return image;
}

QString number(const std::optional<double> &value, int decimals)
{
    return value ? QString::number(*value, 'f', decimals) : QStringLiteral("—");
}

// NotAssessed leaves the switch and gets white. With no default label a compiler can warn when a
// new verdict has no colour here.
QColor verdictColor(HealthVerdict verdict)
{
    switch (verdict) {
    case HealthVerdict::Normal:
        return QColor(200, 240, 200);
    case HealthVerdict::Attention:
        return QColor(255, 235, 160);
    case HealthVerdict::Replace:
        return QColor(255, 190, 190);
    case HealthVerdict::NotAssessed:
        break;
    }
    return QColor(Qt::white);
}

// The flags leave out ItemIsEditable, so the table is read-only. The caller owns the cell until it
// passes it to setItem.
QTableWidgetItem *item(const QString &text)
{
    auto *cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

QTableWidgetItem *weakestItem(const BlocksHealth &blocks)
{
    if (!blocks.available || blocks.ranking.isEmpty())
        return item(QStringLiteral("—"));
    // The ranking holds block numbers counted from 1, while the blocks are indexed from 0: a
    // ranking that starts with 7 reads blocks.at(6). This needs the blocks to be stored in the
    // order of their numbers.
    const BlockEndVoltage &lowest = blocks.blocks.at(blocks.ranking.constFirst() - 1);
    QTableWidgetItem *cell = item(QStringLiteral("%1 (%2 мВ)").arg(lowest.block).arg(lowest.deviationMv, 0, 'f', 0));
    if (lowest.weak)
        cell->setForeground(QColor(200, 0, 0));
    return cell;
}

QString blockList(const QVector<int> &numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// The thread may be null: the session constructor passes none and makes its own connections
// afterwards.
WindowBatteryHealth::WindowBatteryHealth(ControllersThread *thread, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("windowBatteryHealth"));
    setWindowTitle(QStringLiteral("Состояние аккумуляторной батареи"));
    resize(sizeWithinScreen(this, QSize(1200, 820)));

    testTable = new QTableWidget(0, 8, this);
    testTable->setObjectName(QStringLiteral("healthTable"));
    testTable->setHorizontalHeaderLabels({QStringLiteral("Начало"), QStringLiteral("Окончание"), QStringLiteral("C, Ач"),
                                          QStringLiteral("θ, °C"), QStringLiteral("C25, Ач"), QStringLiteral("Ёмкость, %"),
                                          QStringLiteral("Слабейший блок"), QStringLiteral("Оценка")});
    testTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    testTable->setSelectionMode(QAbstractItemView::SingleSelection);
    testTable->verticalHeader()->setVisible(false);
    testTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    testTable->horizontalHeader()->setStretchLastSection(true);
    // The signal also comes when code moves the current cell, not just on a click, so fillTable
    // and selectTest block the table's signals while they change it.
    connect(testTable, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { selectTest(row); });

    trend = new HealthTrendPlot(this);
    blocks = new BlockVoltagePlot(this);
    curve = new DischargeCurvePlot(this);
    // The third plot must not widen the window beyond a small screen.
    curve->setMinimumWidth(120);
    backupLabel = new QLabel(this);
    backupLabel->setObjectName(QStringLiteral("backupSummary"));
    backupLabel->setWordWrap(true);
    trendLabel = new QLabel(this);
    trendLabel->setObjectName(QStringLiteral("trendSummary"));
    driftLabel = new QLabel(this);
    driftLabel->setObjectName(QStringLiteral("floatDriftSummary"));
    driftLabel->setWordWrap(true);
    driftLabel->setVisible(false);
    testLabel = new QLabel(this);
    testLabel->setObjectName(QStringLiteral("testSummary"));
    testLabel->setWordWrap(true);

    auto *plots = new QSplitter(Qt::Horizontal, this);
    plots->addWidget(trend);
    plots->addWidget(blocks);
    plots->addWidget(curve);
    // Each plot may be narrower than its axes would like, so that the three share the
    // width of a 1280-pixel screen; the operator widens one with the splitter.
    for (QWidget *plot : {static_cast<QWidget *>(trend), static_cast<QWidget *>(blocks), static_cast<QWidget *>(curve)})
        plot->setMinimumWidth(kLeastPlotWidth);
    // The three sizes act as weights: when the splitter is wider or narrower than their sum, the
    // width is shared out in about the ratio 6:5:4, within the minimum widths.
    plots->setSizes({600, 500, 400});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildRatedRow());
    layout->addWidget(testTable, 2);
    layout->addWidget(trendLabel);
    layout->addWidget(driftLabel);
    layout->addWidget(plots, 3);
    layout->addWidget(testLabel);
    layout->addWidget(backupLabel);

    if (thread) {
        connect(thread, &ControllersThread::sigTests, this, &WindowBatteryHealth::slotNewTests);
        connect(thread, &ControllersThread::sigSettingsLoad, this, &WindowBatteryHealth::slotSettingsLoad);
    }
    // Both calls write to the widgets made above, so they come last. With no tests yet, they fill
    // the labels and leave the table empty.
    showRatedCapacity();
    reassess();
}

QWidget *WindowBatteryHealth::buildRatedRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Номинальная ёмкость, А*ч:"), row));
    ratedField = new QLineEdit(row);
    ratedField->setObjectName(QStringLiteral("ratedCapacityField"));
    ratedField->setMaximumWidth(100);
    // editingFinished comes on Enter or when the field loses focus, not on each keystroke, so a
    // half-typed number is not judged.
    connect(ratedField, &QLineEdit::editingFinished, this, &WindowBatteryHealth::slotRatedCapacityEdited);
    layout->addWidget(ratedField);
    ratedSource = new QLabel(row);
    ratedSource->setObjectName(QStringLiteral("ratedCapacitySource"));
    layout->addWidget(ratedSource, 1);
    csvButton = new QPushButton(QStringLiteral("Сохранить CSV..."), row);
    csvButton->setObjectName(QStringLiteral("saveCsvButton"));
    connect(csvButton, &QPushButton::clicked, this, &WindowBatteryHealth::slotSaveCsv);
    layout->addWidget(csvButton);
    reportButton = new QPushButton(QStringLiteral("Сохранить отчёт..."), row);
    reportButton->setObjectName(QStringLiteral("saveReportButton"));
    connect(reportButton, &QPushButton::clicked, this, &WindowBatteryHealth::slotSaveReport);
    layout->addWidget(reportButton);
    return row;
}

// The controller the operator's capacity belongs to: the one whose settings were read,
// else the one seen last.
QString WindowBatteryHealth::controllerKey() const
{
    return settingsSerial.isEmpty() ? store.lastSerial() : settingsSerial;
}

HealthInputs WindowBatteryHealth::inputs() const
{
    HealthInputs result;
    // The controller's own capacity wins; the operator's stored one is used only when the settings
    // gave none. The block voltage limit has no such fallback and stays empty until settings are
    // read.
    result.ratedCapacityAh = settingsCapacity ? settingsCapacity : store.capacity(controllerKey());
    result.blockVdownMv = settingsVdown;
    return result;
}

QString WindowBatteryHealth::ratedText() const
{
    // Taken from inputs() so that the report names the same capacity the assessment uses.
    const std::optional<double> capacity = inputs().ratedCapacityAh;
    if (!capacity)
        return QStringLiteral("не задана");
    return QString::number(*capacity) + QStringLiteral(" А*ч, ") + ratedSource->text();
}

void WindowBatteryHealth::showRatedCapacity()
{
    const QString key = controllerKey();
    const QString controller = key.isEmpty() ? QString() : QStringLiteral(" № ") + key;
    // A capacity from the controller locks the field; it opens again when newly read settings
    // carry none.
    ratedField->setReadOnly(settingsCapacity.has_value());
    if (settingsCapacity) {
        ratedField->setText(QString::number(*settingsCapacity));
        ratedSource->setText(QStringLiteral("из настроек контроллера") + controller);
        return;
    }
    const std::optional<double> entered = store.capacity(key);
    ratedField->setText(entered ? QString::number(*entered) : QString());
    ratedSource->setText(entered ? QStringLiteral("введена оператором для контроллера") + controller
                                 : QStringLiteral("не задана: введите её или прочитайте настройки контроллера"));
}

void WindowBatteryHealth::slotRatedCapacityEdited()
{
    // A read-only field can still send editingFinished on losing focus, so a capacity from the
    // settings is checked for here too. Clearing the field stores nothing and keeps the earlier
    // value.
    if (settingsCapacity || ratedField->text().trimmed().isEmpty())
        return;
    bool ok = false;
    const double value = QString(ratedField->text()).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok || !qIsFinite(value) || value <= 0 || value > kLargestRatedCapacity) {
        ratedSource->setText(QStringLiteral("Введите число больше 0, например 100."));
        return;
    }
    // The store is written first, because showRatedCapacity and reassess both read the capacity
    // back from it.
    store.setCapacity(controllerKey(), value);
    showRatedCapacity();
    reassess();
}

// The delegated constructor has built the widgets and made the first assessment before the
// session's signals are connected, so the slots find everything in place.
WindowBatteryHealth::WindowBatteryHealth(PlantSession &session, QWidget *parent)
    : WindowBatteryHealth(static_cast<ControllersThread *>(nullptr), parent)
{
    connect(&session, &PlantSession::sigArchive, this, &WindowBatteryHealth::slotArchive);
    connect(&session, &PlantSession::sigSettings, this, &WindowBatteryHealth::slotSettings);
}

void WindowBatteryHealth::slotSettingsLoad(QByteArray document)
{
    SettingsDocument settings;
    // The load result is not checked here, because slotSettings drops a document that did not
    // load.
    settings.load(document);
    slotSettings(settings);
}

void WindowBatteryHealth::slotArchive(const TestArchive &archive, bool unchanged)
{
    if (unchanged)
        return;
    // Raw bytes still waiting to be parsed are dropped; otherwise the next reassess would parse
    // them and replace the tests taken over here. Emptying `archiveBytes` also lets slotNewTests
    // accept the same document again later.
    archiveDirty = false;
    archiveBytes.clear();
    tests = archive.tests;
    // Set even when the window is visible, as reassess clears it at once; when hidden, it makes
    // showEvent do the work.
    testsDirty = true;
    if (isVisible())
        reassess();
}

void WindowBatteryHealth::slotSettings(const SettingsDocument &settings)
{
    // Settings that failed to load change nothing, so the values read earlier stay in force.
    if (settings.lastResult() != SettingsDocument::LoadResult::Loaded)
        return;
    const HealthInputs read = healthInputsFromSettings(settings);
    // Both values are replaced even when the new ones are empty, so one controller's capacity is
    // not carried over to the next.
    settingsCapacity = read.ratedCapacityAh;
    settingsVdown = read.blockVdownMv;
    settingsSerial = PlantSession::serialOf(settings);
    // An empty serial number does not overwrite the stored one, which controllerKey falls back on.
    if (!settingsSerial.isEmpty())
        store.setLastSerial(settingsSerial);
    showRatedCapacity();
    reassess();
}

void WindowBatteryHealth::slotNewTests(QByteArray document)
{
    // The same bytes as last time mean nothing new to assess. A document that could not be parsed
    // is remembered as well, so repeating it costs no second attempt.
    if (document == archiveBytes)
        return;
    archiveBytes = document;
    archiveDirty = true;
    if (isVisible())
        reassess();
}

void WindowBatteryHealth::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only work put off while hidden is done here; showing the window again with nothing new keeps
    // the table and selection as they are.
    if (archiveDirty || testsDirty)
        reassess();
}

// An archive that is not XML leaves the last good one in view: the test list reports it.
void WindowBatteryHealth::reassess()
{
    testsDirty = false;
    if (archiveDirty) {
        TestArchive archive = readTestArchive(archiveBytes);
        // Cleared whether or not the parse succeeded, so a bad document is not parsed again each
        // time the window shows.
        archiveDirty = false;
        if (archive.ok)
            tests = std::move(archive.tests);
    }
    // The selection is remembered by the test's start time, because its index may mean another
    // test in the new archive: if one test is added in front, index 1 becomes 2. It has to be read
    // before `assessed` is replaced below.
    const QDateTime selectedBegin = selected >= 0 && selected < assessed.tests.size()
                                        ? assessed.tests.at(selected).begin : QDateTime();
    assessed = assessArchive(tests, inputs());
    // The last test is the default when the earlier selection is gone or there was none; for an
    // empty archive this gives -1. If several tests share the start time, the last of them is
    // taken.
    int row = assessed.tests.size() - 1;
    for (int i = 0; i < assessed.tests.size(); ++i)
        if (selectedBegin.isValid() && assessed.tests.at(i).begin == selectedBegin)
            row = i;
    fillTable();
    showTrend();
    showBackup();
    // Without this reset selectTest would return early when the row has the same index as before,
    // and the blocks and text of the old assessment would stay in view.
    selected = -1;
    selectTest(row);
}

void WindowBatteryHealth::fillTable()
{
    // Changing the row count can move the current cell, and the signal would call selectTest while
    // the table is only partly filled.
    const QSignalBlocker blocker(testTable);
    testTable->setRowCount(assessed.tests.size());
    for (int i = 0; i < assessed.tests.size(); ++i) {
        const TestHealth &test = assessed.tests.at(i);
        testTable->setItem(i, 0, item(test.begin.toLocalTime().toString(kTimeFormat)));
        testTable->setItem(i, 1, item(endCodeText(test.endCode)));
        testTable->setItem(i, 2, item(deliveredCapacityText(test)));
        // Without a measurement the cell says that 25 °C was assumed, so the figure is not taken
        // for a reading.
        testTable->setItem(i, 3, item(test.temperatureMeasured ? QString::number(test.meanTemperatureC, 'f', 1)
                                                               : QStringLiteral("25.0 (не измерялась)")));
        testTable->setItem(i, 4, item(number(test.capacity25Ah, 2)));
        testTable->setItem(i, 5, item(capacityPercentText(test)));
        testTable->setItem(i, 6, weakestItem(test.blocks));
        QTableWidgetItem *verdict = item(verdictText(test.verdict));
        verdict->setBackground(verdictColor(test.verdict));
        if (test.droppedSharply)
            verdict->setToolTip(QStringLiteral("Ёмкость упала более чем на 10 пунктов с предыдущего теста."));
        testTable->setItem(i, 7, verdict);
    }
}

void WindowBatteryHealth::showTrend()
{
    const HealthTrend &line = assessed.trend;
    // Done before the check for a line, so the plot follows the new trend even when there are too
    // few tests for one.
    trend->setTrend(line);
    if (!line.hasLine) {
        trendLabel->setText(QStringLiteral("Тренд: нужно не менее двух завершённых тестов с известной ёмкостью."));
        return;
    }
    QString text = QStringLiteral("Тренд: %1 % в год").arg(line.slopePercentPerYear, 0, 'f', 1);
    if (line.falling)
        text += QStringLiteral("; ") + reaches80Text(line);
    trendLabel->setText(text);
    // Red needs both a falling line and 80 % reached within the year; the empty style sheet takes
    // the colour away when a later line no longer meets both.
    trendLabel->setStyleSheet(line.falling && line.reaches80WithinYear ? QStringLiteral("color:#c00000;") : QString());
}

// The test the backup time rests on, its curve, and the time on float at its current.
void WindowBatteryHealth::showBackup()
{
    // The whole archive goes in, not just the selected test: the estimate picks the test itself
    // and may need a second one, at another current, for the Peukert exponent.
    const BackupResult result = BackupEstimate(tests, inputs()).estimate(BackupConditions());
    // Set before the check below, so a curve from an earlier archive does not remain when no
    // estimate is available.
    curve->setCurve(result.curve);
    if (!result.available) {
        backupLabel->setText(backupLineText(result));
        return;
    }
    // Each arg call fills the lowest markers left, so the calls must keep this order: %1 and %2,
    // then %3, then %4 to %6. The exponent is shown with a decimal comma, 1.2 as "1,20".
    backupLabel->setText(
        QStringLiteral("Резерв считается по тесту %1: ток %2, %3 А*ч при 25 °C, показатель Пейкерта %4 (%5). %6")
            .arg(result.testBegin.toLocalTime().toString(kTimeFormat), backupCurrentText(result.testCurrentA))
            .arg(result.testCapacity25Ah, 0, 'f', 1)
            .arg(QString::number(result.peukertExponent, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')),
                 result.peukertMeasured ? QStringLiteral("по двум тестам при разных токах")
                                        : QStringLiteral("принятый для стационарных свинцово-кислотных батарей"),
                 backupLineText(result)));
}

void WindowBatteryHealth::slotFloatDrift(FloatDriftReport report)
{
    QStringList lines;
    for (const BlockDrift &drift : qAsConst(report.blocks))
        if (drift.flagged())
            lines << floatDriftText(drift, report.thresholdMv.value_or(0));
    // Sent with each report, so an empty list takes the warning colour off blocks that are no
    // longer flagged.
    blocks->setDriftBlocks(report.flaggedBlocks());
    // The line stays hidden until the history covers some days. Its text is still set below, one
    // of three: the flagged blocks, a missing threshold, or all blocks within it.
    driftLabel->setVisible(report.days > 0);
    driftLabel->setStyleSheet(lines.isEmpty() ? QString() : QStringLiteral("color:#b35c00;"));
    if (!lines.isEmpty())
        driftLabel->setText(lines.join(QLatin1Char('\n')));
    else if (!report.thresholdMv)
        driftLabel->setText(QStringLiteral("Дрейф блоков на подзаряде: порог отклонения блока неизвестен, "
                                           "прочитайте настройки контроллера."));
    else
        driftLabel->setText(QStringLiteral("Дрейф блоков на подзаряде: все блоки в пределах порога %1 мВ.")
                                .arg(qRound(*report.thresholdMv)));
}

void WindowBatteryHealth::selectTest(int index)
{
    // A repeated choice of the same test does no work. Index -1 is let through, so that an empty
    // selection still clears the plot and the text.
    if (index == selected && index >= 0)
        return;
    // An index outside the list counts as no selection: with 5 tests, 5 becomes -1.
    selected = index >= 0 && index < assessed.tests.size() ? index : -1;
    // After a click the table is already on this row and is left alone. When code selects the
    // test, the cell is moved with signals blocked, so this method is not entered a second time.
    if (selected >= 0 && testTable->currentRow() != selected) {
        const QSignalBlocker blocker(testTable);
        testTable->setCurrentCell(selected, 0);
    }
    showSelectedTest();
}

void WindowBatteryHealth::showSelectedTest()
{
    if (selected < 0) {
        // Empty blocks clear the bars of the test shown before.
        blocks->setBlocks(BlocksHealth());
        testLabel->setText(QString());
        return;
    }
    const TestHealth &test = assessed.tests.at(selected);
    blocks->setBlocks(test.blocks);
    QStringList lines;
    // All seven texts go into one arg call, which replaces the markers in a single pass; a per
    // cent sign inside a value cannot then be taken for a marker.
    lines << QStringLiteral("Тест от %1: C = %2, t = %3 ч, I = %4 А, θ = %5 °C, C25 = %6 Ач, ёмкость %7.")
                 .arg(test.begin.toLocalTime().toString(kTimeFormat), deliveredCapacityText(test),
                      number(test.durationHours, 2), number(test.meanCurrentA, 2),
                      QString::number(test.meanTemperatureC, 'f', 1), number(test.capacity25Ah, 2),
                      capacityPercentText(test));
    if (!test.blocks.weakBlocks.isEmpty())
        lines << QStringLiteral("Слабые блоки: %1 (ниже среднего более чем на %2 мВ).")
                     .arg(blockList(test.blocks.weakBlocks)).arg(test.blocks.weakThresholdMv, 0, 'f', 0);
    if (test.blocks.hottestKnown)
        lines << QStringLiteral("Самый горячий блок: %1, %2 °C, на %3 °C выше среднего.")
                     .arg(test.blocks.hottestBlock)
                     .arg(test.blocks.hottestTemperature, 0, 'f', 1)
                     .arg(test.blocks.hottestAboveMean, 0, 'f', 1);
    lines << healthGapTexts(test.gaps);
    testLabel->setText(lines.join(QLatin1Char(' ')));
}

bool WindowBatteryHealth::saveCsv(const QString &path) const
{
    // LocalFile::write reports failure by a non-empty result, so empty means the file was written.
    return LocalFile::write(path, buildHealthCsv(assessed)).isEmpty();
}

bool WindowBatteryHealth::saveReport(const QString &path) const
{
    // The report keeps a reference to `assessed`, so it must not outlive this call's use of it.
    // The pictures are taken from the live plots and show the selected test.
    const HealthReport report(assessed, selected, ratedText(), plotImage(trend), plotImage(blocks));
    // The extension alone decides the format, in either case: "a.PDF" is written as PDF, "a.txt"
    // as HTML.
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return report.writePdf(path);
    return report.writeHtml(path);
}

void WindowBatteryHealth::reportSaveFailure(const QString &path)
{
    QMessageBox::critical(this, QStringLiteral("Сохранение файла."),
                          QStringLiteral("Не удалось записать файл «%1».").arg(path));
}

void WindowBatteryHealth::slotSaveCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить оценку батареи в CSV"),
                                                      QString(), QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled, which is not reported as a failure.
    if (!path.isEmpty() && !saveCsv(path))
        reportSaveFailure(path);
}

void WindowBatteryHealth::slotSaveReport()
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт о состоянии батареи"), QString(),
                                                QStringLiteral("HTML (*.html);;PDF (*.pdf)"), &filter);
    if (path.isEmpty())
        return;
    // saveReport looks only at the extension, so the chosen PDF filter has to be carried over into
    // the name: "battery" becomes "battery.pdf".
    if (filter.startsWith(QStringLiteral("PDF")) && !path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (!saveReport(path))
        reportSaveFailure(path);
}
