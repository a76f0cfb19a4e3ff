// Arbitrary bytes as the controller's settings document: the reader must accept or
// refuse them without crashing; a document that binds whole goes back as text that
// binds again to the same values, and one that does not leaves nothing to send.

#include "documents/plantvariables.h"
#include "documents/settingsdocument.h"

#include <QStringList>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_settings: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

QStringList symbolLines(const SettingsDocument &document)
{
    QStringList lines;
    for (const SettingsSymbol &symbol : document.symbolTable())
        lines << symbol.name + QLatin1Char('=') + QString::number(symbol.code);
    lines.sort();
    return lines;
}

void checkNothingToSend(const SettingsDocument &document)
{
    check(!document.isComplete());
    check(document.toBytes().isEmpty());
    check(document.soundAlarmElement().isNull());
    for (quint8 id = 0; id < kSettingsParamCount; ++id)
        check(document.element(id).isNull());
}

// What goes back must read as the same parameters, the same sound alarm and sets.
void checkSentDocument(const SettingsDocument &document)
{
    QByteArray sent = document.toBytes();
    check(sent.endsWith('\0'));
    sent.chop(1);
    SettingsDocument again;
    check(again.load(sent) == SettingsDocument::LoadResult::Loaded);
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        check(again.value(entry.id) == document.value(entry.id));
        check(again.element(entry.id).attribute(QStringLiteral("type")) == document.element(entry.id).attribute(QStringLiteral("type")));
        check(settingsLenMax(again.element(entry.id)) == settingsLenMax(document.element(entry.id)));
    }
    check(again.soundAlarmElement().attribute(QStringLiteral("value"))
          == document.soundAlarmElement().attribute(QStringLiteral("value")));
    check(symbolLines(again) == symbolLines(document));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    SettingsDocument document;
    switch (document.load(bytes)) {
    case SettingsDocument::LoadResult::NotXml:
        check(!document.parseError().message.isEmpty());
        checkNothingToSend(document);
        return 0;
    case SettingsDocument::LoadResult::MissingKey:
        check(!document.missingKey().isEmpty());
        checkNothingToSend(document);
        return 0;
    case SettingsDocument::LoadResult::Loaded:
        break;
    }
    check(document.isComplete());
    checkSentDocument(document);
    // The identification's texts become labels of the info series as they are.
    for (const PlantVariable &variable : PlantVariables::ofSettings(document)) {
        if (!variable.metricLabelName.isEmpty())
            check(variable.metricLabel == variable.value.toString());
    }

    // The form writes its composite values and the sound alarm back: still the same document.
    const BatteryParams params = readBatteryParams(document.value(SettingsParamId::BatteryParams));
    document.setValue(SettingsParamId::BatteryParams, batteryParamsValue(params.fastCharge, params.upkb));
    document.setValue(SettingsParamId::UpkbMode, upkbModeValue(upkbModeIndex(document.value(SettingsParamId::UpkbMode))));
    document.setValue(SettingsParamId::BatblockConfig,
                      batblockConfigValue(batblockConfigIndex(document.value(SettingsParamId::BatblockConfig))));
    const QString mkp = mkpValue(mkpIndex(document.value(SettingsParamId::UpkbMkp)));
    if (!mkp.isEmpty())
        document.setValue(SettingsParamId::UpkbMkp, mkp);
    document.setValue(SettingsParamId::Mode, modeValue(modeIndex(document.value(SettingsParamId::Mode))));
    document.setSoundAlarm(document.soundAlarm());
    for (const SettingsParamEntry &entry : settingsParamEntries())
        (void)settingsNumberLimits(document.element(entry.id));
    checkSentDocument(document);
    return 0;
}
