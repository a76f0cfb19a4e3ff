#pragma once

#include "documents/documenterror.h"
#include "documents/testdata.h"

#include <QVector>

// The controller's archive of battery tests as read in one call: its tests in
// the controller's order, or where the document stopped being XML (then no test).
struct TestArchive
{
    QVector<TestData> tests;
    bool ok = false;
    DocumentError error;
};
