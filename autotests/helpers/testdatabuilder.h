#pragma once

#include "documents/testdata.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// Archived tests built in code, as the archive reader would hand them over:
// local times, the controller's texts, points in the controller's order.

// A moment of the PC's local time.
QDateTime localMoment(int year, int month, int day, int hour, int minute, int second);

UpkbData blockReading(const QString &voltage, const QString &temperature);

PointData testPoint(const QDateTime &at, const QString &voltage, const QString &amperage,
                    const QVector<UpkbData> &readings = {});

TestData archivedTest(const QDateTime &begin, quint32 duration, int blocks, const QVector<PointData> &points);

// A test of points one minute apart from 12:00 on 5 March 2016, with these
// voltages and currents (the shorter list repeats its last value; empty gives "0").
TestData seriesTest(const QStringList &volts, const QStringList &amps, quint32 duration = 600);

// A discharge of a battery of `blocks` 12 V blocks into a 10 A load: battery
// voltage falling from 52 to 44 V, block voltages from about 12.9 to 10.8 V,
// temperatures rising from 20 to 30 °C, capacity counting up; points spread
// evenly over three hours.
TestData dischargeTest(int points, int blocks);
