#pragma once

#include <QDomNode>
#include <QSet>
#include <QString>

// Compares two DOM trees node by node: elements by tag name, attributes (in any order)
// and children in order; texts, CDATA sections, comments and processing instructions
// by their data. Elements whose "key" is in valueKeysIgnored are compared without
// their "value" attribute. Returns the path and the first difference, empty when equal.
QString domDifference(const QDomNode &expected, const QDomNode &actual,
                      const QSet<QString> &valueKeysIgnored = QSet<QString>());
