#pragma once

#include "health/archivehealth.h"

#include <QImage>
#include <QString>

// The assessment as a report: the rated capacity, the trend, the table of tests, the
// selected test's blocks and the two plots; written as HTML (pictures inside the file)
// or as PDF.
class HealthReport
{
public:
    HealthReport(const ArchiveHealth &health, int selectedTest, const QString &ratedText,
                 const QImage &trendPlot, const QImage &blockPlot);

    // The report's HTML; with `embedded` the pictures are inside it, otherwise they are
    // named "trend.png" and "blocks.png" for a document that carries them as resources.
    QString html(bool embedded) const;

    // False when the file cannot be written.
    bool writeHtml(const QString &path) const;
    bool writePdf(const QString &path) const;

private:
    QString summary() const;
    QString testsTable() const;
    QString blocksTable() const;
    QString picture(const QImage &image, const QString &name, bool embedded) const;

    const ArchiveHealth &health;
    int selected;
    QString rated;
    QImage trendImage;
    QImage blockImage;
};
