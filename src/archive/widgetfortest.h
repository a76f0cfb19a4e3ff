#pragma once

#include "documents/testdata.h"

#include <QWidget>

// The window of one archived battery test: its plots, its table and its
// printed or saved output. It reads the test only while it is built.
class WidgetForTest : public QWidget
{
    Q_OBJECT

public:
    explicit WidgetForTest(const TestData *test, QWidget *parent = nullptr);
    ~WidgetForTest() override;
};
