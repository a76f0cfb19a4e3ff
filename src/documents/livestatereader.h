#pragma once

#include "documents/livestate.h"

#include <QByteArray>

// Reads the controller's live state document. Only text that is not XML is
// refused; missing elements and attributes read as empty text, 0 or false.
LiveState readLiveState(const QByteArray &document);
