/*
 * Serves a test's points to a view cell by cell. The constructor copies the test and fixes the
 * number of blocks once, so counts and cells rest on the same data for the model's lifetime.
 * data() splits the columns at pointColumns: those below go to pointText(), the rest to
 * blockText(), which takes them in pairs. headerData() repeats that split, so a change of column
 * order has to be made in both places.
 */
#include "archive/testpointsmodel.h"

#include <algorithm>

namespace {

const QString pointTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// The block columns cover the test's blocks and every reading a point carries beyond them.
int blockColumns(const TestData &test)
{
    int blocks = test.blocks_nb;
    for (const PointData &point : test.points)
        blocks = std::max(blocks, int(point.upkb.size()));
    return blocks;
}

} // namespace

TestPointsModel::TestPointsModel(const TestData &shown, QObject *parent)
    : QAbstractTableModel(parent), test(shown), blocks(blockColumns(shown))
{
}

int TestPointsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : test.points.size();
}

int TestPointsModel::columnCount(const QModelIndex &parent) const
{
    // A test naming 4 blocks with one point that carries 6 readings has 8 + 2 * 6 = 20 columns.
    return parent.isValid() ? 0 : pointColumns + 2 * blocks;
}

QVariant TestPointsModel::data(const QModelIndex &index, int role) const
{
    // Only the row needs a check against the data: a column past the point's readings ends as an
    // empty text in blockText().
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= test.points.size())
        return QVariant();
    const PointData &point = test.points.at(index.row());
    if (index.column() < pointColumns)
        return pointText(point, index.row(), index.column());
    return blockText(point, index.column() - pointColumns);
}

QString TestPointsModel::pointText(const PointData &point, int row, int column) const
{
    switch (column) {
    case 0: return QStringLiteral("Точка");
    case 1: return QString::number(row + 1);
    case 2: return point.datetime.toLocalTime().toString(pointTimeFormat);
    case 3: return QString::number(point.test_timer);
    case 4: return point.summ_capacity;
    case 5: return point.voltage;
    case 6: return point.amperage;
    // Stands for column 7, since data() sends only columns below pointColumns here.
    default: return point.temperature;
    }
}

// A point without a reading of some block leaves its cells empty.
QString TestPointsModel::blockText(const PointData &point, int column) const
{
    // column counts from the first block column: 5 gives block index 2 and, being odd, its
    // temperature.
    const int block = column / 2;
    if (block >= point.upkb.size())
        return QString();
    const UpkbData &reading = point.upkb.at(block);
    return column % 2 == 0 ? reading.block_voltage : reading.block_temperature;
}

QVariant TestPointsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QString titles[pointColumns] = {
        QString(),
        QStringLiteral("№"),
        QStringLiteral("Время точки"),
        QStringLiteral("Время от начала\nтеста, с"),
        QStringLiteral("Ёмкость, Ач"),
        QStringLiteral("Напряжение на\nбатарее, В"),
        QStringLiteral("Ток на\nбатарее, А"),
        QStringLiteral("Общая температура\nна батарее, °C"),
    };
    // Keeps a negative section from indexing titles and one past the last block from naming a
    // block that has no column.
    if (section < 0 || section >= columnCount())
        return QVariant();
    if (section < pointColumns)
        return titles[section];
    // Section 11 gives (11 - 8) / 2 + 1 = 2 and an odd remainder, so it heads the temperature of
    // block 2.
    const int block = (section - pointColumns) / 2 + 1;
    return QStringLiteral("Блок %1\n").arg(block)
        + ((section - pointColumns) % 2 == 0 ? QStringLiteral("U,  В") : QStringLiteral("T, °C"));
}
