/*
 * Walks two DOM trees in step, depth first, and stops at the first difference. compare() checks
 * the node itself, then calls itself for each pair of children; an empty string means equal, and
 * any other text is passed straight up to the caller. Attributes are copied into maps sorted by
 * name, so their order in the document does not count.
 */
#include "helpers/domtree.h"

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QMap>

namespace {

QMap<QString, QString> attributeMap(const QDomElement &element, const QSet<QString> &valueKeysIgnored)
{
    QMap<QString, QString> map;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomNode attribute = attributes.item(i);
        map.insert(attribute.nodeName(), attribute.nodeValue());
    }
    // Both sides are compared with the same set, so with "x" in it, key="x" value="1" equals
    // key="x" value="2".
    if (valueKeysIgnored.contains(element.attribute(QStringLiteral("key"))))
        map.remove(QStringLiteral("value"));
    return map;
}

QString describe(const QMap<QString, QString> &map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QLatin1String("=\"") + it.value() + QLatin1Char('"');
    return parts.join(QLatin1Char(' '));
}

QString compare(const QDomNode &expected, const QDomNode &actual, const QString &path,
                const QSet<QString> &valueKeysIgnored)
{
    // This comes first because the element branch below converts both nodes after testing the type
    // of the expected one only.
    if (expected.nodeType() != actual.nodeType() || expected.nodeName() != actual.nodeName())
        return path + QStringLiteral(": node ") + expected.nodeName() + QStringLiteral(" became ") + actual.nodeName();
    if (expected.isElement()) {
        const auto a = attributeMap(expected.toElement(), valueKeysIgnored);
        const auto b = attributeMap(actual.toElement(), valueKeysIgnored);
        if (a != b)
            return path + QStringLiteral(": attributes [") + describe(a) + QStringLiteral("] became [") + describe(b) + QLatin1Char(']');
    } else if (expected.nodeValue() != actual.nodeValue()) {
        return path + QStringLiteral(": text \"") + expected.nodeValue() + QStringLiteral("\" became \"")
               + actual.nodeValue() + QLatin1Char('"');
    }
    const QDomNodeList a = expected.childNodes();
    const QDomNodeList b = actual.childNodes();
    for (int i = 0; i < a.count() && i < b.count(); ++i) {
        // The index counts all child nodes from 0, not just those of the same name: the second
        // child of config, an item, is config/item[1].
        const QString here = path + QLatin1Char('/') + a.at(i).nodeName()
                             + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        const QString difference = compare(a.at(i), b.at(i), here, valueKeysIgnored);
        if (!difference.isEmpty())
            return difference;
    }
    // Counts are compared last, so a difference within the common children is reported first; 3
    // against 2 with the first two equal gives "3 children became 2".
    if (a.count() != b.count())
        return path + QStringLiteral(": %1 children became %2").arg(a.count()).arg(b.count());
    return QString();
}

} // namespace

QString domDifference(const QDomNode &expected, const QDomNode &actual, const QSet<QString> &valueKeysIgnored)
{
    return compare(expected, actual, expected.nodeName(), valueKeysIgnored);
}
