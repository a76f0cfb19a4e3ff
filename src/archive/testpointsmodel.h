#pragma once

#include "documents/testdata.h"

#include <QAbstractTableModel>

// The points of one archived test as a table for reading: the report's columns
// (the point, its number, time, time from the start, capacity, battery voltage,
// current and temperature, then each block's voltage and temperature), the
// controller's texts shown as text. Cells are made only when the view asks for
// them, so a full test shows at once.
class TestPointsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    TestPointsModel(const TestData &test, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The columns before the first block's.
    static constexpr int pointColumns = 8;

private:
    QString pointText(const PointData &point, int row, int column) const;
    QString blockText(const PointData &point, int column) const;

    TestData test;
    int blocks = 0;
};
