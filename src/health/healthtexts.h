#pragma once

#include "health/healthverdict.h"
#include "health/testhealth.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The operator's words for an assessment.

// "Норма", "Требует внимания", "Замена", or "Нет оценки".
QString verdictText(HealthVerdict verdict);

// The delivered capacity, "45.00 Ач", or for a test that did not complete
// "≥ 45.00 Ач (тест не завершён)"; "—" when unknown.
QString deliveredCapacityText(const TestHealth &health);

// The capacity in per cent, "92.8 %", "≥ 92.8 %" for a lower bound, "—" when unknown.
QString capacityPercentText(const TestHealth &health);

// One sentence per gap, in flag order.
QStringList healthGapTexts(quint32 gaps);

// "март 2027".
QString monthYearText(const QDate &date);

struct HealthTrend;

// When a falling trend reaches 80 %: "ёмкость 80 % ожидается: март 2027", with
// " — менее чем через год" when that is near, or "ёмкость 80 % по тренду достигнута:
// март 2026" when that month has passed. Empty for a trend that does not fall.
QString reaches80Text(const HealthTrend &trend);

struct BlockDrift;

// A flagged block's line: «Блок 3: на подзаряде ниже среднего на 230 мВ (порог 200 мВ)
// с 12.12.2026» or «Блок 3: отклонение растёт на 40 мВ в неделю, порог будет достигнут
// около 28.12.2026»; empty for a block that is not flagged.
QString floatDriftText(const BlockDrift &drift, double thresholdMv);

// The journal's word when a flagged block has come back within the threshold.
QString floatDriftClearedText(int block);
