#include "archive/widgetfortest.h"

// Placeholder until the test window is built: an empty top-level window.
WidgetForTest::WidgetForTest(const TestData *test, QWidget *parent)
    : QWidget(parent)
{
    Q_UNUSED(test)
}

WidgetForTest::~WidgetForTest() = default;
