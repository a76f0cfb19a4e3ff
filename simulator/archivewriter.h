#pragma once

#include "plantmodel.h"

#include <QByteArray>

// Prints the controller's test archive: `tests` under the document element, one `test`
// per finished test with its `common` summary and its `points`, each point carrying one
// `upkb` reading per battery block.
class ArchiveWriter
{
public:
    static QByteArray write(const QVector<TestRecord> &tests, int blocks);
};
