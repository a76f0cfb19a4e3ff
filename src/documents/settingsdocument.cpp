/*
 * Reads the controller's settings XML into a DOM, binds the parameters the form edits to their
 * signal elements and turns the edited tree back into bytes for the controller. A load parses,
 * refuses a misleading leading instruction, reads the character sets and then binds all the
 * signals or none. The bound elements are handles into the same tree, so a value set through them
 * is in the document when toBytes() writes it out. toBytes() loads its own output into a second
 * object and returns nothing unless both read alike. The free functions below turn signal
 * attributes and composite values into field limits, flags and button indexes, and back.
 */
#include "documents/settingsdocument.h"

#include "documents/controllernumber.h"
#include "documents/documentparses.h"
#include "documents/dumpfile.h"
#include "documents/localfile.h"

#include <QDomAttr>
#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

const QString kKey = QStringLiteral("key");
const QString kValue = QStringLiteral("value");
const QString kContainer = QStringLiteral("container");
const QString kSignal = QStringLiteral("signal");

const char *const kEvents = "events";
const char *const kBattery = "epu.battery";
const char *const kConfiguration = "configuration";
const char *const kIdentification = "identification";
const char *const kUpkbAddresses = "epu.upkbStartAddresses";
const char *const kSoundAlarm = "events.params.soundAlarm";

// The attribute name prefix that declares a character set; the set's name follows it.
const QString kSymbolPrefix = QStringLiteral("symbols_");
// Must stay the length of the prefix above: readSymbols() cuts this many characters off the
// attribute name to get the set's name.
constexpr int kSymbolPrefixLength = 8;

// A flag character of "batteryParams": a decimal digit other than 0.
bool flagCharacter(const QString &part)
{
    // Without this the index below would be -1 for an empty part, which splitting an empty or
    // blank-ended value does produce.
    if (part.isEmpty())
        return false;
    // Only the last character counts, so "1:1" is set and "1:0" is not; the bit number before the
    // colon is not looked at.
    const QChar c = part.at(part.size() - 1);
    return c >= QLatin1Char('1') && c <= QLatin1Char('9');
}

// The index of the value's code among the codes, -1 when it is none of them.
int indexOfCode(const QString &value, std::initializer_list<quint16> codes)
{
    // Malformed or empty text arrives here as 0, so it picks the entry for code 0 where the list
    // has one: "" gives index 0 among {0, 1} but -1 among {100, 200}.
    const quint16 code = settingsCode(value);
    int index = 0;
    for (const quint16 candidate : codes) {
        if (candidate == code)
            return index;
        ++index;
    }
    return -1;
}

// A pseudo-attribute of the XML declaration as the parser keeps it; its value is
// captured(2).
QRegularExpressionMatch declarationValue(const QString &declaration, const QString &name)
{
    // The name must stand at the start or after white space, so it is not found inside a longer
    // word, and \1 makes the closing quote match the opening one. The name goes into the pattern
    // unescaped, so pass plain words.
    const QRegularExpression pattern(QStringLiteral("(?:^|\\s)") + name
                                     + QStringLiteral("\\s*=\\s*(['\"])([^'\"]*)\\1"));
    return pattern.match(declaration);
}

// The declaration that describes the bytes sent: they are UTF-8 whatever encoding the
// document came in (a declaration naming another one would make the controller misread
// every non-Latin text), and only well-formed values of the received one are kept so
// the controller's parser takes the document whole.
QString sentDeclaration(const QString &received)
{
    // "1.1" is kept as it came, while "2.0" or a missing version, which is captured as empty text,
    // is replaced by "1.0".
    static const QRegularExpression versionNumber(QStringLiteral("^1\\.[0-9]+$"));
    QString version = declarationValue(received, QStringLiteral("version")).captured(2);
    if (!versionNumber.match(version).hasMatch())
        version = QStringLiteral("1.0");
    QString declaration = QStringLiteral("<?xml version=\"") + version + QLatin1Char('"');
    // The encoding is written only where the received declaration had one; XML without it is read
    // as UTF-8 anyway. XML fixes the order version, encoding, standalone, so these steps cannot be
    // swapped.
    if (declarationValue(received, QStringLiteral("encoding")).hasMatch())
        declaration += QStringLiteral(" encoding=\"UTF-8\"");
    const QString standalone = declarationValue(received, QStringLiteral("standalone")).captured(2);
    if (standalone == QLatin1String("yes") || standalone == QLatin1String("no"))
        declaration += QStringLiteral(" standalone=\"") + standalone + QLatin1Char('"');
    return declaration + QStringLiteral("?>");
}

// A leading instruction whose name only begins with "xml" (such names are reserved)
// is no declaration, yet Qt guesses the bytes' encoding from it as if it were one, and
// each reader of the bytes may guess differently: what it makes of the text is
// uncertain, so such a document is refused. Its offset in the bytes, -1 when the
// document leads with no such instruction.
std::ptrdiff_t falseDeclarationAt(const QDomDocument &document, const QByteArray &bytes)
{
    // A real declaration is kept by the parser as a first node named exactly "xml" and passes. A
    // document that opens with "xml-stylesheet" is refused, but the same instruction after a real
    // declaration is not looked at.
    const QDomNode first = document.firstChild();
    if (!first.isProcessingInstruction() || first.nodeName() == QLatin1String("xml")
        || !first.nodeName().startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return -1;
    // In a two-byte encoding such as UTF-16 the characters "<?" are not adjacent bytes and the
    // search gives -1; the offset then falls back to 0, because a negative result would mean there
    // is nothing to refuse.
    return std::max(bytes.indexOf("<?"), 0);
}

// The declaration goes back as one for UTF-8, the encoding of the bytes sent.
QString serialised(const QDomDocument &document)
{
    QString text = document.toString(4);
    const QDomNode first = document.firstChild();
    if (!first.isProcessingInstruction() || first.nodeName() != QLatin1String("xml"))
        return text;
    const QString data = first.toProcessingInstruction().data();
    // An instruction with neither a version nor an encoding has nothing to correct, so the text
    // stays as the DOM wrote it.
    if (!declarationValue(data, QStringLiteral("version")).hasMatch()
        && !declarationValue(data, QStringLiteral("encoding")).hasMatch())
        return text;
    // Rebuilds the declaration as the DOM is expected to have written it. The replacement happens
    // only if the text really starts with it, so a different spelling can never cut into the
    // content that follows.
    const QString written = QStringLiteral("<?") + first.nodeName() + QLatin1Char(' ') + data + QStringLiteral("?>");
    if (text.startsWith(written))
        text.replace(0, written.size(), sentDeclaration(data));
    return text;
}

} // namespace

// The table is built on the first call and shared afterwards. Its order decides which missing
// parameter bindAll() reports first. bindAll() picks the container from id ranges and not from the
// container column, so a new or moved parameter needs the id, this row, the ranges and
// kSettingsParamCount changed together.
const QVector<SettingsParamEntry> &settingsParamEntries()
{
    static const QVector<SettingsParamEntry> entries{
        {SettingsParamId::BatteryGroupNumber, "batteryGroupNumber", kBattery, true},
        {SettingsParamId::BatteryParams, "batteryParams", kBattery, false},
        {SettingsParamId::BatteryGroup2VCount, "batteryGroup2VCount", kBattery, true},
        {SettingsParamId::BatteryGrpCapacity, "batteryGrpCapacity", kBattery, true},
        {SettingsParamId::BatteryChargeLimCurrent, "batteryChargeLimCurrent", kBattery, true},
        {SettingsParamId::FloatVoltage, "floatVoltage", kBattery, true},
        {SettingsParamId::BoostVoltage, "boostVoltage", kBattery, true},
        {SettingsParamId::EqualVoltage, "equalVoltage", kBattery, true},
        {SettingsParamId::MaxTemperature, "maxTemperature", kBattery, true},
        {SettingsParamId::TestEndVoltage, "testEndVoltage", kBattery, true},
        {SettingsParamId::UpkbMode, "upkbMode", kBattery, false},
        {SettingsParamId::BatblockConfig, "batblockConfig", kBattery, false},
        {SettingsParamId::BatblockVup, "batblockVup", kBattery, true},
        {SettingsParamId::BatblockVdown, "batblockVdown", kBattery, true},
        {SettingsParamId::UpkbMsd, "batblockUPKB.0.msd", kUpkbAddresses, true},
        {SettingsParamId::UpkbMkp, "batblockUPKB.0.mkp", kUpkbAddresses, false},
        {SettingsParamId::Mode, "mode", kConfiguration, false},
        {SettingsParamId::TemperatureSensorExist, "temperatureSensorExist", kConfiguration, true},
        {SettingsParamId::VirmaSerialNum, "virmaSerialNum", kIdentification, true},
        {SettingsParamId::VirmaName, "virmaName", kIdentification, true},
    };
    return entries;
}

// ---- SettingsDocument ----

SettingsDocument::LoadResult SettingsDocument::load(const QByteArray &bytes)
{
    DocumentParses::note();
    // Nothing of an earlier document may survive a load that does not bind whole.
    clearBindings();
    m_symbols.clear();
    // The old error and missing key go too, so that parseError() and missingKey() speak of this
    // load alone.
    m_parseError = DocumentError();
    m_missingKey.clear();
    m_document = QDomDocument();
    // The false turns namespace processing off: tags and attributes are matched by their names as
    // written, prefix included.
    if (!m_document.setContent(bytes, false, &m_parseError.message, &m_parseError.line,
                               &m_parseError.column)) {
        m_document = QDomDocument();
        m_result = LoadResult::NotXml;
        return m_result;
    }
    const std::ptrdiff_t falseDeclaration = falseDeclarationAt(m_document, bytes);
    // Offset 0 is the usual hit, an instruction at the very start of the bytes, so the test must
    // include zero.
    if (falseDeclaration >= 0) {
        // The message takes the name of the first node, so it has to be built before the document
        // is dropped.
        m_parseError = documentErrorAt(bytes, falseDeclaration,
                                       QStringLiteral("Вместо объявления XML стоит инструкция обработки «%1»")
                                           .arg(m_document.firstChild().nodeName()));
        m_document = QDomDocument();
        m_result = LoadResult::NotXml;
        return m_result;
    }
    const QDomElement root = m_document.documentElement();
    // Read before binding, so the character sets and the DOM stay available after a MissingKey
    // result, although nothing can be sent from them.
    m_symbols = readSymbols(root);
    if (!bindAll(root)) {
        clearBindings();
        m_result = LoadResult::MissingKey;
        return m_result;
    }
    m_complete = true;
    m_result = LoadResult::Loaded;
    return m_result;
}

bool SettingsDocument::findOrMiss(QDomElement &cursor, const QString &tag, const QString &key)
{
    // On failure the cursor is left null and the key is remembered for the operator's report; the
    // first miss ends the binding, so one key is reported per load.
    if (findByKey(cursor, tag, key))
        return true;
    m_missingKey = key;
    return false;
}

// The four containers stand in a fixed order, each search going on from the last one
// found; the parameters are then found among their container's direct signals.
bool SettingsDocument::bindAll(const QDomElement &root)
{
    // Asking a null element for a child gives another null element, so a document without
    // "signals" needs no check of its own: it ends as a missing "events" container.
    QDomElement cursor = root.firstChildElement(QStringLiteral("signals")).firstChildElement(kContainer);
    QDomElement containers[4];
    const char *const order[4] = {kEvents, kBattery, kConfiguration, kIdentification};
    // Other containers may stand between the four, but their order matters. If "configuration"
    // comes before "epu.battery", the search for it starts at the battery, runs out of siblings
    // and reports "configuration" as missing.
    for (int i = 0; i < 4; ++i) {
        if (!findOrMiss(cursor, kContainer, QString::fromLatin1(order[i])))
            return false;
        containers[i] = cursor;
    }
    // This container is nested inside the battery container, so it is searched among its children
    // and not along the cursor above.
    QDomElement upkbAddresses = containers[1].firstChildElement(kContainer);
    if (!findOrMiss(upkbAddresses, kContainer, QString::fromLatin1(kUpkbAddresses)))
        return false;
    QDomElement sound = containers[0].firstChildElement(kSignal);
    if (!findOrMiss(sound, kSignal, QString::fromLatin1(kSoundAlarm)))
        return false;

    // Collected locally and copied to the members only when everything was found, so a failure
    // halfway leaves no partial set of bindings.
    std::array<QDomElement, kSettingsParamCount> found;
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        // Fixed phases: ids 0-13 in the battery, 14-15 in the УПКБ start addresses,
        // 16-17 in the configuration, the rest in the identification.
        const QDomElement &container = entry.id <= 13 ? containers[1]
                                       : entry.id <= 15 ? upkbAddresses
                                       : entry.id <= 17 ? containers[2]
                                                       : containers[3];
        // Each search starts again at the container's first signal, so the signals may come in any
        // order; of two with the same key the first is bound.
        QDomElement signal = container.firstChildElement(kSignal);
        if (!findOrMiss(signal, kSignal, QString::fromLatin1(entry.key)))
            return false;
        found[entry.id] = signal;
    }
    m_elements = found;
    m_soundAlarm = sound;
    return true;
}

void SettingsDocument::clearBindings()
{
    m_complete = false;
    m_elements.fill(QDomElement());
    m_soundAlarm = QDomElement();
}

int SettingsDocument::symbolCode(const QString &name) const
{
    for (const SettingsSymbol &symbol : m_symbols) {
        if (symbol.name == name)
            return symbol.code;
    }
    return -1;
}

int SettingsDocument::letterCode(const QDomElement &signal) const
{
    return symbolCode(signal.attribute(QStringLiteral("letters")));
}

// Ids from kSettingsParamCount up give a null element instead of reading past the array; value()
// and setValue() rely on this for their own range check.
QDomElement SettingsDocument::element(quint8 id) const
{
    return id < m_elements.size() ? m_elements[id] : QDomElement();
}

QString SettingsDocument::value(quint8 id) const
{
    return element(id).attribute(kValue);
}

void SettingsDocument::setValue(quint8 id, const QString &value)
{
    // The copy is a handle to the same DOM node, so setting the attribute here changes m_document,
    // which toBytes() serialises.
    QDomElement signal = element(id);
    if (!signal.isNull())
        signal.setAttribute(kValue, value);
}

bool SettingsDocument::soundAlarm() const
{
    // Any code other than 0 counts as on, "2" as well as "1"; absent or malformed text reads as 0
    // and so as off.
    return settingsCode(m_soundAlarm.attribute(kValue)) != 0;
}

void SettingsDocument::setSoundAlarm(bool on)
{
    if (!m_soundAlarm.isNull())
        m_soundAlarm.setAttribute(kValue, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray SettingsDocument::toBytes() const
{
    if (!m_complete)
        return QByteArray();
    QByteArray bytes = serialised(m_document).toUtf8();
    // The controller must read back exactly what the form shows; text that would read
    // otherwise is not sent at all.
    SettingsDocument again;
    // The check covers the text without the final zero byte, which is added only afterwards. It
    // parses the whole document again, so each call costs a full load.
    if (again.load(bytes) != LoadResult::Loaded || !again.readsLike(*this))
        return QByteArray();
    bytes.append('\0');
    return bytes;
}

// Null elements give empty attributes, so two unbound documents would compare as alike; toBytes()
// therefore makes sure that both sides are complete first. Attributes outside the list are not
// compared, so an attribute the form comes to depend on must be added to it.
bool SettingsDocument::readsLike(const SettingsDocument &other) const
{
    static const QString checkedAttributes[] = {kValue, QStringLiteral("type"), QStringLiteral("min"),
                                                QStringLiteral("max"), QStringLiteral("e"),
                                                QStringLiteral("lenMax"), QStringLiteral("letters"),
                                                QStringLiteral("measure")};
    for (quint8 id = 0; id < kSettingsParamCount; ++id) {
        for (const QString &attribute : checkedAttributes) {
            if (element(id).attribute(attribute) != other.element(id).attribute(attribute))
                return false;
        }
    }
    if (soundAlarmElement().attribute(kValue) != other.soundAlarmElement().attribute(kValue))
        return false;
    if (m_symbols.size() != other.m_symbols.size())
        return false;
    // Compared place by place: the same sets in a different order count as different.
    for (int i = 0; i < m_symbols.size(); ++i) {
        if (m_symbols.at(i).code != other.m_symbols.at(i).code || m_symbols.at(i).name != other.m_symbols.at(i).name)
            return false;
    }
    return true;
}

// The starting element is tested by its key alone, not by its tag, so callers obtain it with
// firstChildElement(tag). A cursor that is null from the start simply gives false.
bool SettingsDocument::findByKey(QDomElement &cursor, const QString &tag, const QString &key)
{
    for (; !cursor.isNull(); cursor = cursor.nextSiblingElement(tag)) {
        if (cursor.attribute(kKey) == key)
            return true;
    }
    return false;
}

QVector<SettingsSymbol> SettingsDocument::readSymbols(const QDomElement &root)
{
    QVector<SettingsSymbol> symbols;
    // Only a size hint; a document with more sets makes the vector grow.
    symbols.reserve(6);
    const QDomNamedNodeMap attributes = root.firstChildElement(QStringLiteral("symbols")).attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        if (!attribute.name().contains(kSymbolPrefix))
            continue;
        SettingsSymbol symbol;
        // A value that is not a decimal integer becomes code 0, which is distinct from the -1 that
        // symbolCode() gives for an unknown name.
        symbol.code = attribute.value().toInt(nullptr, 10);
        symbol.name = attribute.name().mid(kSymbolPrefixLength);
        symbols.append(symbol);
    }
    return symbols;
}

// ---- Field configuration ----

SettingsFieldType settingsFieldType(const QDomElement &signal)
{
    // An absent "type" is empty text, matches neither word and makes the field Unusable.
    const QString type = signal.attribute(QStringLiteral("type"));
    if (type.contains(QLatin1String("number")))
        return SettingsFieldType::Number;
    if (type.contains(QLatin1String("string")))
        return SettingsFieldType::Text;
    return SettingsFieldType::Unusable;
}

SettingsNumberLimits settingsNumberLimits(const QDomElement &signal)
{
    SettingsNumberLimits limits;
    limits.top = controllerNumberF(signal.attribute(QStringLiteral("max")));
    limits.bottom = controllerNumberF(signal.attribute(QStringLiteral("min")));
    // The default stands in only for an absent attribute; one that is present but malformed fails
    // the conversion and gives 0, so the two cases stay distinguishable.
    limits.exponent = signal.attribute(QStringLiteral("e"), QStringLiteral("-999")).toInt(nullptr, 10);
    return limits;
}

int settingsLenMax(const QDomElement &signal)
{
    bool ok = false;
    // "16" gives 16, while "0", "-5", "12a" and an absent attribute all give -1.
    const int length = signal.attribute(QStringLiteral("lenMax")).toInt(&ok, 10);
    return ok && length > 0 ? length : -1;
}

QString settingsMeasure(const QDomElement &signal)
{
    return signal.attribute(QStringLiteral("measure"));
}

// ---- Composite values ----

quint16 settingsCode(const QString &text)
{
    bool ok = false;
    // The conversion fails outside 0 to 65535, so "65536" and "-1" read as 0, the same as empty
    // text. Callers cannot tell these from a genuine "0".
    const quint16 code = text.toUShort(&ok, 10);
    return ok ? code : 0;
}

BatteryParams readBatteryParams(const QString &value)
{
    // Empty parts are kept, so "1:1 4:0 " splits into "1:1", "4:0" and "", and the second part is
    // the УПКБ flag; without the final blank there are two parts and the last one is used. An
    // empty value still gives one empty part, so first() and last() are valid. A lone "1:1" sets
    // both flags.
    const QStringList parts = value.split(QLatin1Char(' '));
    BatteryParams params;
    params.fastCharge = flagCharacter(parts.first());
    params.upkb = flagCharacter(parts.size() >= 3 ? parts.at(1) : parts.last());
    return params;
}

QString batteryParamsValue(bool fastCharge, bool upkb)
{
    // Fast charge on and УПКБ off gives "1:1 4:0 ". With the closing blank readBatteryParams()
    // sees three parts and takes the second, so both flags read back as written.
    return QStringLiteral("1:") + (fastCharge ? QLatin1Char('1') : QLatin1Char('0'))
           + QStringLiteral(" 4:") + (upkb ? QLatin1Char('1') : QLatin1Char('0'))
           + QLatin1Char(' ');
}

int upkbModeIndex(const QString &value)
{
    return indexOfCode(value, {0, 1});
}

int batblockConfigIndex(const QString &value)
{
    return indexOfCode(value, {0, 1, 2});
}

int mkpIndex(const QString &value)
{
    return indexOfCode(value, {0, 1, 2, 3, 4, 5, 6, 7});
}

int modeIndex(const QString &value)
{
    // Unlike the other three lists this one has no 0, so empty or malformed text chooses no button
    // here, whereas there it chooses the first.
    return indexOfCode(value, {100, 200});
}

QString upkbModeValue(int index)
{
    // With no button checked the index is -1 and "1" is written, so a value that upkbModeIndex()
    // did not recognise is not preserved.
    return index == 0 ? QStringLiteral("0") : QStringLiteral("1");
}

QString batblockConfigValue(int index)
{
    // The last case also takes -1, so no checked button is written as "2".
    return index == 0 ? QStringLiteral("0") : index == 1 ? QStringLiteral("1") : QStringLiteral("2");
}

QString mkpValue(int index)
{
    // The empty result is a signal to the caller and not a value to store: passed on to setValue()
    // it would blank the parameter.
    return index >= 0 && index <= 7 ? QString::number(index) : QString();
}

QString modeValue(int index)
{
    return index == 0 ? QStringLiteral("100") : QStringLiteral("200");
}

// ---- Files ----

bool saveReceivedSettings(const QByteArray &bytes)
{
    // LocalFile::write() reports through its returned text, and an empty one counts as success.
    return LocalFile::write(QStringLiteral("testsettings.xml"), bytes).isEmpty();
}

QString settingsParseErrorText(const QByteArray &bytes, const DocumentError &error)
{
    // One name serves both the file and the sentence about it, so the report cannot name a
    // different file from the one written.
    const QString fileName = QStringLiteral("data_error_read_sett.xml");
    return parseErrorText(QStringLiteral("Ошибка разбора полученных данных."), error)
           + writeDumpFile(bytes, fileName, receivedDumpSentence(fileName));
}

QString settingsMissingKeyText(const QString &key)
{
    return QStringLiteral("Не найден параметр ") + key;
}
