#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// A metrics page in Prometheus's text exposition format, as an agent serves it: each
// sample's family name, labels and value. Comments (# HELP, # TYPE) are passed over.
class MetricsPage
{
public:
    struct Sample
    {
        QString name;
        QVector<QPair<QString, QString>> labels;
        double value = 0.0;
        // The label's value; empty when the sample has no such label.
        QString label(const QString &name) const;
    };

    // False with the first line that is not a sample, comment or blank in *error
    // ("строка N: …"); *samples holds the page's samples on success.
    static bool parse(const QByteArray &page, QVector<Sample> *samples, QString *error);

private:
    static bool parseLine(const QString &line, Sample *sample);
};
