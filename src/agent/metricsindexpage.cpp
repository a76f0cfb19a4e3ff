/*
 * Keeps the latest state of each controller by name and renders the list as an HTML page on
 * request. Writers and html() share the map under one mutex, so a page shows one consistent
 * moment.
 */
#include "agent/metricsindexpage.h"

namespace {

QString cell(const QString &text)
{
    // Escapes the text itself, so callers pass it raw; text escaped beforehand would show its
    // entities.
    return QStringLiteral("<td>") + text.toHtmlEscaped() + QStringLiteral("</td>");
}

}  // namespace

void MetricsIndexPage::setController(const QString &name, const Controller &controller)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controllers[name] = controller;
}

void MetricsIndexPage::removeController(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controllers.remove(name);
}

// Every text from the configuration or the controller is escaped: a section or a
// controller's own name may hold any character.
QByteArray MetricsIndexPage::html() const
{
    QString rows;
    {
        // The lock covers only the building of the rows; the page around them is put together
        // after it is released. Rows follow the map's key order.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
            // An agent of one controller has an empty name, which would leave the link without
            // text, so the serial number stands in.
            const QString shown = it.key().isEmpty() ? it->serial : it.key();
            rows += QStringLiteral("<tr><td><a href=\"/metrics\">") + shown.toHtmlEscaped() + QStringLiteral("</a></td>")
                    + cell(it->serial) + cell(it->controllerName)
                    + cell(it->linkUp ? QStringLiteral("на связи") : QStringLiteral("нет связи")) + QStringLiteral("</tr>\n");
        }
    }
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta charset=\"utf-8\">"
                       "<title>Агент Зарион-Монитор II</title></head>\n<body>\n<h1>Агент Зарион-Монитор II</h1>\n"
                       "<p><a href=\"/metrics\">Метрики для Prometheus</a></p>\n<table>\n"
                       "<tr><th>Контроллер</th><th>Заводской номер</th><th>Имя в контроллере</th><th>Связь</th></tr>\n")
        + rows + QStringLiteral("</table>\n</body>\n</html>\n");
    return page.toUtf8();
}
