#pragma once

// The controller's settings document as the settings form edits it.
//
// Contract:
// - load() parses the received bytes and keeps the DOM; the document goes back to the
//   controller whole, so only the "value" attributes of the twenty bound parameters and
//   of the sound alarm signal are ever rewritten, everything else travels as it came.
// - After a load that did not parse, or whose containers or signals were not all
//   found, isComplete() is false, every element() and soundAlarmElement() is null (the
//   bindings of an earlier document are gone too) and toBytes() is empty: nothing built
//   from such a document may be sent. isComplete() turns true only when a document
//   loads whole.
// - Writing values into unbound parameters does nothing.
// - load() has no side effects on disk; saveReceivedSettings() and
//   settingsParseErrorText() are the files the operator's program keeps of a load, for
//   the caller to run in that order around it.
// - Qt Core and Xml only: callable from tests and fuzzers without widgets.

#include "documents/documenterror.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

// One named character set declared on the "symbols" element.
struct SettingsSymbol
{
    qint32 code = 0;
    QString name;
};

// Ids of the parameters the settings form edits; the id order is the binding order.
namespace SettingsParamId {
enum : quint8 {
    BatteryGroupNumber = 0,
    BatteryParams = 1,
    BatteryGroup2VCount = 2,
    BatteryGrpCapacity = 3,
    BatteryChargeLimCurrent = 4,
    FloatVoltage = 5,
    BoostVoltage = 6,
    EqualVoltage = 7,
    MaxTemperature = 8,
    TestEndVoltage = 9,
    UpkbMode = 10,
    BatblockConfig = 11,
    BatblockVup = 12,
    BatblockVdown = 13,
    UpkbMsd = 14,
    UpkbMkp = 15,
    Mode = 16,
    TemperatureSensorExist = 17,
    VirmaSerialNum = 18,
    VirmaName = 19,
};
}
constexpr int kSettingsParamCount = 20;

// One parameter of the settings form: its id, its signal key, the key of the container
// it is searched in, and whether the form edits it as text in a line edit (the others
// are check boxes or radio buttons).
struct SettingsParamEntry
{
    quint8 id;
    const char *key;
    const char *container;
    bool lineEdit;
};

// The twenty parameters in id order.
const QVector<SettingsParamEntry> &settingsParamEntries();

class SettingsDocument
{
public:
    enum class LoadResult { Loaded, NotXml, MissingKey };

    // Parses the bytes (encoding from the document's own declaration), reads the symbol
    // table and binds the twenty parameters and the sound alarm signal. A document led
    // by an instruction named like the declaration ("xml" run on) is NotXml.
    LoadResult load(const QByteArray &bytes);

    // The last load bound everything; only then may the document be sent.
    bool isComplete() const { return m_complete; }
    LoadResult lastResult() const { return m_result; }
    // Where the bytes stopped being XML, after NotXml.
    DocumentError parseError() const { return m_parseError; }
    // The container or signal key that was searched and not found, after MissingKey.
    QString missingKey() const { return m_missingKey; }

    // The document of the last load (empty after NotXml).
    const QDomDocument &document() const { return m_document; }

    // Character sets in the order the DOM lists the attributes; emptied by every load.
    const QVector<SettingsSymbol> &symbolTable() const { return m_symbols; }
    // Code of the first set with exactly this name, -1 when none.
    int symbolCode(const QString &name) const;
    // Code of the set a text signal names in "letters", -1 when none.
    int letterCode(const QDomElement &signal) const;

    // The bound "signal" element of a parameter; null when unbound or id out of range.
    QDomElement element(quint8 id) const;
    QDomElement soundAlarmElement() const { return m_soundAlarm; }

    // The parameter's "value" attribute, empty when absent or unbound.
    QString value(quint8 id) const;
    // Sets (or adds) the parameter's "value" attribute; nothing when unbound.
    void setValue(quint8 id, const QString &value);

    // The sound alarm signal's state: its value as a code is not 0.
    bool soundAlarm() const;
    // Writes "1" or "0" into the sound alarm signal; nothing when unbound.
    void setSoundAlarm(bool on);

    // The whole document, toString(4) as UTF-8 followed by one zero byte, as the
    // controller takes it (an XML declaration naming another encoding is made to say
    // UTF-8); empty when the last load was not complete, and empty when that text
    // would not load again to the same parameters, sound alarm and character sets.
    QByteArray toBytes() const;
    // Both documents bind the same parameters with the same values, types and limits,
    // the same sound alarm and the same character sets.
    bool readsLike(const SettingsDocument &other) const;

    // Starting with the cursor itself, moves the cursor over its next sibling elements
    // named tag until one whose "key" equals key exactly; false (cursor null) when the
    // siblings run out.
    static bool findByKey(QDomElement &cursor, const QString &tag, const QString &key);

    // The character sets declared on the root's first "symbols" child.
    static QVector<SettingsSymbol> readSymbols(const QDomElement &root);

private:
    bool bindAll(const QDomElement &root);
    bool findOrMiss(QDomElement &cursor, const QString &tag, const QString &key);
    void clearBindings();

    QDomDocument m_document;
    QVector<SettingsSymbol> m_symbols;
    std::array<QDomElement, kSettingsParamCount> m_elements;
    QDomElement m_soundAlarm;
    bool m_complete = false;
    LoadResult m_result = LoadResult::NotXml;
    DocumentError m_parseError;
    QString m_missingKey;
};

// ---- How the form's fields are configured from a signal element ----

enum class SettingsFieldType { Unusable, Number, Text };

// "number" anywhere in "type" makes a number (tested first), else "string" a text.
SettingsFieldType settingsFieldType(const QDomElement &signal);

// The limits of a numeric signal: "max", "min" as single precision by the finite rule
// (empty, malformed or beyond float reads as 0) and "e" as a decimal integer, -999 when
// absent (0 when present but not a number).
struct SettingsNumberLimits
{
    float top = 0.0f;
    float bottom = 0.0f;
    int exponent = -999;
};
SettingsNumberLimits settingsNumberLimits(const QDomElement &signal);

// The longest text a text signal allows: "lenMax" when it is a positive decimal integer,
// otherwise -1 (no limit set).
int settingsLenMax(const QDomElement &signal);

// The unit of a numeric signal ("measure"), empty when absent.
QString settingsMeasure(const QDomElement &signal);

// ---- Value encodings of the composite parameters ----

// A composite value as an unsigned 16-bit decimal; anything else reads as 0.
quint16 settingsCode(const QString &text);

// "batteryParams": fast charge and УПКБ flags. Read by position, ignoring bit numbers:
// fast charge from the last character of the first blank-separated part, УПКБ from the
// second part when there are three parts or more, else from the last part.
struct BatteryParams
{
    bool fastCharge = false;
    bool upkb = false;
};
BatteryParams readBatteryParams(const QString &value);
// "1:x 4:y " with x, y "1" or "0".
QString batteryParamsValue(bool fastCharge, bool upkb);

// Radio button chosen by a composite value (0-based, in the form's order), or -1 when
// the value chooses none and the buttons stay as they are.
int upkbModeIndex(const QString &value);        // "0" Опрос, "1" Перехват
int batblockConfigIndex(const QString &value);  // "0", "1", "2" = buttons "1", "3", "6"
int mkpIndex(const QString &value);             // "0".."7" = buttons "1".."8"
int modeIndex(const QString &value);            // "100" ВИРМА, "200" ЭПУ

// The value written for the checked radio button (index as above, -1 = none checked).
QString upkbModeValue(int index);        // 0 → "0", otherwise "1"
QString batblockConfigValue(int index);  // 0 → "0", 1 → "1", otherwise "2"
QString mkpValue(int index);             // 0..7 → "0".."7", otherwise empty: leave as it was
QString modeValue(int index);            // 0 → "100", otherwise "200"

// ---- Files the program keeps of a received settings document ----

// Writes the received bytes unchanged to "testsettings.xml" in the working directory;
// true when written (callers may ignore a failure).
bool saveReceivedSettings(const QByteArray &bytes);

// The operator's report of received settings that are not XML; writes the bytes to
// "data_error_read_sett.xml" and says whether that worked.
QString settingsParseErrorText(const QByteArray &bytes, const DocumentError &error);

// The report of a container or signal that was not found: "Не найден параметр " + key.
QString settingsMissingKeyText(const QString &key);
