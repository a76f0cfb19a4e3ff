/*
 * Merges the metrics pages of several controllers into one text. setController splits a page into
 * families and replaces what that controller had before; page joins them again, family by family,
 * behind the agent's own part. One mutex guards the agent part, the fragments and the family
 * order.
 */
#include "agent/fleetmetricspage.h"

#include <QList>

namespace {

const QByteArray kHelp = QByteArrayLiteral("# HELP ");

// The family a "# HELP name text" line opens.
QByteArray familyName(const QByteArray &helpLine)
{
    // In "# HELP zarion_x Text" the prefix takes 7 characters and the next space is at 15, so
    // mid(7, 8) gives "zarion_x". Without a help text the rest of the line is the name.
    const int end = helpLine.indexOf(' ', kHelp.size());
    return helpLine.mid(kHelp.size(), end < 0 ? -1 : end - kHelp.size());
}

}  // namespace

void FleetMetricsPage::setAgentPart(const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_agentPart = text;
}

// A page of one controller: every family opens with its HELP line, its TYPE line
// follows, then its samples.
FleetMetricsPage::Fragment FleetMetricsPage::split(const QByteArray &page, QVector<QByteArray> *order)
{
    Fragment fragment;
    Family *current = nullptr;
    for (const QByteArray &line : page.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(kHelp)) {
            const QByteArray name = familyName(line);
            // Inserting into the hash may move its entries, but current is set anew at each
            // insertion, so no old pointer is used. Lines ahead of the first HELP line have no
            // family and are dropped.
            current = &fragment[name];
            if (!order->contains(name))
                order->append(name);
        }
        if (!current)
            continue;
        (line.startsWith('#') ? current->header : current->samples).append(line).append('\n');
    }
    return fragment;
}

void FleetMetricsPage::setController(const QString &name, const QByteArray &page)
{
    QVector<QByteArray> order;
    // Parsed before the lock is taken, so that a scrape waits only for the merge.
    Fragment fragment = split(page, &order);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QByteArray &family : qAsConst(order)) {
        if (!m_familyOrder.contains(family))
            m_familyOrder.append(family);
    }
    m_controllers[name] = std::move(fragment);
}

void FleetMetricsPage::removeController(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_familyOrder keeps its names; a family that no controller has any more adds nothing to the
    // page.
    m_controllers.remove(name);
}

QByteArray FleetMetricsPage::page() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray text = m_agentPart;
    for (const QByteArray &name : m_familyOrder) {
        bool headed = false;
        for (const Fragment &fragment : m_controllers) {
            const auto family = fragment.constFind(name);
            if (family == fragment.cend())
                continue;
            // The header comes from the first controller, by name, that has the family; the
            // headers of the others are left out.
            if (!headed)
                text += family->header;
            headed = true;
            text += family->samples;
        }
    }
    return text;
}
