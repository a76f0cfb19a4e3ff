#pragma once

#include <QString>
#include <QtGlobal>

// How an archived battery test ended, as the operator reads it in the test list
// and in the report; a code the controller does not define gives empty text.
QString endCodeText(quint16 endCode);
