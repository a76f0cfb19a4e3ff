/*
 * Builds the Markdown table by asking PlantVariables for its variables and turning each into one
 * row. The inputs are default-made values, apart from a live state given one block, because only
 * names and units reach the table and no readings. Within a row, each name passes through anyBlock
 * and then code, so block numbers are generalized before the text is quoted.
 */
#include "documents/variablenametable.h"

#include "documents/plantvariables.h"
#include "documents/settingsdocument.h"

#include <QStringList>

namespace {

QString code(const QString &text)
{
    // The dash keeps a cell from being blank where an interface has no such name.
    return text.isEmpty() ? QStringLiteral("—") : QLatin1Char('`') + text + QLatin1Char('`');
}

// The first block's names stand for every block's.
QString anyBlock(QString name)
{
    // The replacements work on the function's own copy. The bracketed form counts from zero, so
    // "blocks[0]." becomes "blocks[N-1]." while "block.1." becomes "block.N.".
    return name.replace(QStringLiteral("block.1."), QStringLiteral("block.N."))
        .replace(QStringLiteral("blocks[0]."), QStringLiteral("blocks[N-1]."))
        .replace(QStringLiteral("block_1_"), QStringLiteral("block_N_"));
}

QString seriesOf(const PlantVariable &variable)
{
    if (variable.metric.isEmpty())
        return QString();
    QString series = variable.metric;
    if (variable.metricLabelName.isEmpty())
        return series;
    // An alarm's key is the label itself; a block's number and the controller's texts vary.
    const QString &label = variable.metricLabelName;
    const QString value = label == QLatin1String("alarm") ? variable.metricLabel
                          : label == QLatin1String("block") ? QStringLiteral("N")
                                                            : QStringLiteral("…");
    // Both texts go in through one arg call, so a percent sign inside the first is not taken for a
    // placeholder.
    return series + QStringLiteral("{%1=\"%2\"}").arg(label, value);
}

QString row(const PlantVariable &variable)
{
    QString series = code(anyBlock(seriesOf(variable)));
    // The scale is added after code() has closed the backticks, so it reads as a remark and not as
    // part of the series name.
    if (!variable.metric.isEmpty() && variable.metricScale != 1.0)
        series += QStringLiteral(" (× %1)").arg(variable.metricScale);
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
        .arg(code(anyBlock(variable.name)), code(anyBlock(variable.jsonKey)), code(anyBlock(variable.historyColumn)), series,
             variable.unit.isEmpty() ? QStringLiteral("—") : variable.unit);
}

// A live state with one block, so that the block rows come once.
LiveState sampleState()
{
    LiveState state;
    state.values.upkbs.resize(1);
    return state;
}

} // namespace

QString VariableNameTable::markdown()
{
    QVector<PlantVariable> variables = PlantVariables::ofLiveState(sampleState());
    variables += PlantVariables::ofBackup(BackupResult());
    variables.append(PlantVariables::archiveReadAt(QDateTime()));
    variables += PlantVariables::ofSettings(SettingsDocument());
    QStringList lines{
        QStringLiteral("| `zarionctl get` | `status --json`, MQTT `…/state` | history column | Prometheus series | unit |"),
        QStringLiteral("|---|---|---|---|---|"),
    };
    for (const PlantVariable &variable : variables)
        lines.append(row(variable));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
