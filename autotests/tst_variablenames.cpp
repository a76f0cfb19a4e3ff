// The published table of the plant's names (docs/names.md) is the program's own, and
// every name in it is one its interface takes: the history's columns are quantities the
// history knows, each block's names are block.N in every column.

#include "documents/plantvariables.h"
#include "documents/variablenametable.h"
#include "history/historyquantity.h"

#include <QFile>
#include <QtTest>

namespace {

// Takes what follows the begin marker and cuts it at the end marker. An unreadable file or a
// missing begin marker both give an empty string, which the first test reports as a missing table;
// without an end marker the rest of the file comes back and is left to the comparison. The begin
// marker includes its line break, so the result starts at the first table line.
QString publishedTable()
{
    QFile file(QStringLiteral(ZARION_SOURCE_DIR "/docs/names.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    return text.section(QStringLiteral("<!-- names:begin -->\n"), 1).section(QStringLiteral("<!-- names:end -->"), 0, 0);
}

// Sets the number of blocks and leaves each block's readings at their defaults, as the tests look
// at names, units and columns and not at measured values.
LiveState stateOfBlocks(int blocks)
{
    LiveState state;
    state.values.upkbs.resize(blocks);
    return state;
}

} // namespace

class TestVariableNames : public QObject
{
    Q_OBJECT

private slots:
    void publishedTableIsTheProgramsOwn()
    {
        const QString published = publishedTable();
        QVERIFY2(!published.isEmpty(), "docs/names.md has no table between its marker lines");
        QVERIFY2(published == VariableNameTable::markdown(),
                 "docs/names.md differs from the program's names: run scripts/names_table.sh after building");
    }

    void everyHistoryColumnIsAQuantityOfTheHistory()
    {
        int columns = 0;
        for (const PlantVariable &variable : PlantVariables::ofLiveState(stateOfBlocks(3))) {
            if (variable.historyColumn.isEmpty())
                continue;
            // Counted so that a list with no history columns at all can't pass the loop unchecked:
            // three blocks must give 3 + 2 * 3 = 9.
            ++columns;
            const HistoryQuantity quantity = HistoryQuantity::fromName(variable.historyColumn);
            QVERIFY2(quantity.isValid(), qPrintable(variable.historyColumn));
            QCOMPARE(quantity.name(), variable.historyColumn);
            QCOMPARE(quantity.unit(), variable.unit);
        }
        // The battery's voltage, current and temperature, and each block's voltage and temperature.
        QCOMPARE(columns, 3 + 2 * 3);
    }

    void everyNameOfThePlantIsKnownBeforeItIsRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        // isKnownName gets the name alone, with no state to count blocks in, so names made from a
        // 24-block state must be accepted without it. Block numbering excludes 0, which a row
        // below pins down.
        for (const PlantVariable &variable : PlantVariables::ofLiveState(stateOfBlocks(24)))
            QTest::newRow(qPrintable(variable.name)) << variable.name << true;
        for (const PlantVariable &variable : PlantVariables::ofBackup(BackupResult()))
            QTest::newRow(qPrintable(variable.name)) << variable.name << true;
        QTest::newRow("archive read") << QStringLiteral("battery.runtime.archive_read_at") << true;
        QTest::newRow("setting") << QStringLiteral("floatVoltage") << true;
        QTest::newRow("serial") << QStringLiteral("controller.serial") << true;
        QTest::newRow("history's name") << QStringLiteral("battery_voltage") << false;
        QTest::newRow("series name") << QStringLiteral("zarion_battery_voltage_volts") << false;
        QTest::newRow("block 0") << QStringLiteral("block.0.voltage") << false;
        QTest::newRow("no such runtime") << QStringLiteral("battery.runtime.foo") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void everyNameOfThePlantIsKnownBeforeItIsRead()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QCOMPARE(PlantVariables::isKnownName(name), known);
    }
};

QTEST_GUILESS_MAIN(TestVariableNames)
#include "tst_variablenames.moc"
