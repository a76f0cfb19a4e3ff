/*
 * Shows the controller's settings as a form, checks what is typed and gives the changed document
 * back as bytes. Loading runs from slotLoadSettings through parsing and binding to the validators
 * and then to the fields; writing runs the other way, from the fields into document and out by
 * sigSaveSettings. document is the shared source for reset, writing and saving to a file, and the
 * last two are refused while it is incomplete. invalidIds holds the fields that failed their check
 * and blocks writing until it is empty.
 */
#include "settings/dialogsettings.h"

#include "documents/dumpfile.h"
#include "documents/localfile.h"
#include "documents/settingsparamtitles.h"
#include "documents/settingswritecheck.h"
#include "documents/clockzone.h"
#include "settings/minmaxvalidator.h"
#include "settings/qqlineedit.h"
#include "settings/str1validator.h"
#include "settings/str2validator.h"
#include "settings/str3validator.h"
#include "settings/str4validator.h"
#include "settings/str5validator.h"

#include <QCheckBox>
#include <QDateTimeEdit>

#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Id = SettingsParamId;

namespace {

const QString dataErrorTitle = QStringLiteral("Ошибка обработки данных");
const QString settingsTitle = QStringLiteral("Настройки");
const QString clockTitle = QStringLiteral("Установка времени");
// One name for both the dump and the sentence telling the operator about it, so the two cannot
// differ.
const QString sendDumpName = QStringLiteral("settings_data_error_send.xml");

// These limits are only shown beside the field. The range that is enforced comes from the document
// in applyValidator, so a changed text here moves no limit.
QString limitsText(const char *minimum, const char *maximum)
{
    return QStringLiteral("Минимум: ") + QLatin1String(minimum) + QStringLiteral("<br>")
           + QStringLiteral("Максимум: ") + QLatin1String(maximum);
}

const QString nameHelpText = QStringLiteral(
    "<br>Разрешённые символы:<ul><li>Пробел</li><li>Десятичные цифры</li><li>Латинские буквы</li>"
    "<li>Русские буквы</li><li>Знаки препинания, скобки и т.д.</li></ul>");

// The id is used as the position in the table, so a new id needs its entry at that very place.
QString keyOf(quint8 id)
{
    return QString::fromLatin1(settingsParamEntries().at(id).key);
}

// Made without a parent; the layout that takes the button later gives it one, and with it an
// owner.
QRadioButton *radio(const QString &text, const QString &name)
{
    auto *button = new QRadioButton(text);
    button->setObjectName(name);
    return button;
}

QCheckBox *checkBox(const QString &text, const QString &name)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

// Return in a field only ends its editing: no button of the form is pressed by it (the
// first one would be "Записать: дату/время", setting the controller's clock).
QPushButton *pushButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QGroupBox *groupBox(const QString &title, const QString &name)
{
    auto *group = new QGroupBox(title);
    group->setObjectName(name);
    return group;
}

// Gives the position in the array, not the number on the button, and -1 when none is checked.
template<std::size_t N>
int checkedIndex(const std::array<QRadioButton *, N> &radios)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (radios[i]->isChecked())
            return static_cast<int>(i);
    }
    return -1;
}

// Checks the chosen button and unchecks the others; -1 leaves them as they are.
template<std::size_t N>
void checkIndex(const std::array<QRadioButton *, N> &radios, int index)
{
    if (index < 0 || index >= static_cast<int>(N))
        return;
    // Qt does not let the checked button of an exclusive group be unchecked directly, so an
    // earlier button keeps its mark until the chosen one is checked and takes it over.
    for (std::size_t i = 0; i < N; ++i)
        radios[i]->setChecked(static_cast<int>(i) == index);
}

void paintBase(QWidget *widget, Qt::GlobalColor color)
{
    // Only the background role is changed, on a copy of the widget's palette, and for all colour
    // groups, so a disabled field keeps showing the mark.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(color, Qt::SolidPattern));
    widget->setPalette(palette);
}

// The validator of a text field: character rules 1 to 5; any other code sets no rule.
QValidator *textRuleValidator(int code, QObject *parent)
{
    switch (code) {
    case 1: return new STR1Validator(parent);
    case 2: return new STR2Validator(parent);
    case 3: return new STR3Validator(parent);
    case 4: return new STR4Validator(parent);
    case 5: return new STR5Validator(parent);
    default: return nullptr;
    }
}

// An empty result means the operator cancelled, and the file slots then stop without a word.
QString defaultFileName(QWidget *parent, DialogSettings::FileChoice choice)
{
    const QString filter = QStringLiteral("Настройки контроллера (*.xml);;Все файлы (*)");
    if (choice == DialogSettings::FileChoice::SaveSettings)
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить настройки в файл"),
                                            QStringLiteral("settings.xml"), filter);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Загрузить настройки из файла"), QString(), filter);
}

} // namespace

DialogSettings::DialogSettings(QWidget *parent)
    : QDialog(parent)
    , fileNameChooser(defaultFileName)
{
    setObjectName(QStringLiteral("dialogSettings"));
    // Comes first: the group builders below place these widgets and need their pointers set.
    createButtons();
    setWindowTitle(QStringLiteral("Настройки контроллера"));

    QGroupBox *outer = groupBox(QStringLiteral("Настройки"), QStringLiteral("settingsGroup"));
    auto *outerLayout = new QVBoxLayout(outer);
    // lineEditParams keeps pointers into params, so params must not grow past its reserved room
    // while the rows are added. The groups below make 20 rows, which fits in 24; with more than 24
    // the vector would move its entries and leave those pointers dangling.
    params.reserve(24);
    lineEditParams.reserve(24);
    outerLayout->addWidget(buildClockGroup());
    outerLayout->addWidget(buildEventsGroup());
    QGroupBox *battery = buildBatteryGroup();
    outerLayout->addWidget(battery);
    outerLayout->addWidget(buildConfigurationGroup());
    outerLayout->addWidget(buildIdentificationGroup());

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form never scrolls sideways, so the area is as wide as the laid-out form needs.
    scroll->setMinimumSize(outer->sizeHint().width() + 60, battery->height());
    scroll->setWidget(outer);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addLayout(buildButtonRow());
    // Nothing can be edited before a document has come; fillLoadedForm switches the form on.
    setFormEnabled(false);
}

// The base class hides the dialog after this object is gone; a field losing the focus
// then must not reach the leaving check any more.
DialogSettings::~DialogSettings()
{
    for (const LineEditParam &entry : qAsConst(lineEditParams))
        disconnect(entry.field, nullptr, this, nullptr);
}

void DialogSettings::createButtons()
{
    writeButton = pushButton(QStringLiteral("Записать"), QStringLiteral("writeButton"));
    closeButton = pushButton(QStringLiteral("Закрыть"), QStringLiteral("closeButton"));
    resetButton = pushButton(QStringLiteral("Сбросить"), QStringLiteral("resetButton"));
    saveFileButton = pushButton(QStringLiteral("Сохранить в файл..."), QStringLiteral("saveFileButton"));
    loadFileButton = pushButton(QStringLiteral("Загрузить из файла..."), QStringLiteral("loadFileButton"));
    fastChargeBox = checkBox(QStringLiteral("Ускоренный заряд"), QStringLiteral("fastChargeBox"));
    upkbBox = checkBox(QStringLiteral("УПКБ"), QStringLiteral("upkbBox"));
    pollRadio = radio(QStringLiteral("Опрос"), QStringLiteral("pollRadio"));
    interceptRadio = radio(QStringLiteral("Перехват"), QStringLiteral("interceptRadio"));
    // Positions 0, 1 and 2 stand for 1, 3 and 6 elements. The form stores and restores the choice
    // by position, so the order must match the one batblockConfigIndex and batblockConfigValue
    // use.
    const char *const cells[3] = {"1", "3", "6"};
    for (int i = 0; i < 3; ++i)
        cellsRadios[i] = radio(QLatin1String(cells[i]), QStringLiteral("cellsRadio") + QLatin1String(cells[i]));
    for (int i = 0; i < 8; ++i)
        mkpRadios[i] = radio(QString::number(i + 1), QStringLiteral("mkpRadio%1").arg(i + 1));
    // Positions 0 and 1 are what writeFormIntoDocument passes to modeValue, so the two must not
    // change places.
    modeRadios[0] = radio(QStringLiteral("ВИРМА"), QStringLiteral("modeVirmaRadio"));
    modeRadios[1] = radio(QStringLiteral("ЭПУ"), QStringLiteral("modeEpuRadio"));
    soundAlarmBox = checkBox(QStringLiteral("Звуковая сигнализация разрешена"), QStringLiteral("soundAlarmBox"));
}

QGroupBox *DialogSettings::buildClockGroup()
{
    dateTimeEdit = new QDateTimeEdit(QDateTime::currentDateTime());
    dateTimeEdit->setObjectName(QStringLiteral("dateTimeEdit"));
    dateTimeEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    zoneHours = new QSpinBox;
    zoneHours->setObjectName(QStringLiteral("zoneHours"));
    zoneHours->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    zoneHours->setRange(-12, 13);
    zoneHours->setSingleStep(1);
    zoneHours->setSuffix(QStringLiteral(" Ч."));
    zoneMinutes = new QSpinBox;
    zoneMinutes->setObjectName(QStringLiteral("zoneMinutes"));
    zoneMinutes->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    // The minutes carry their own sign, apart from the hours'. The two numbers stay separate in
    // the form and are joined by clockZoneByte in sendDateTime.
    zoneMinutes->setRange(-60, 60);
    zoneMinutes->setSingleStep(15);
    zoneMinutes->setSuffix(QStringLiteral(" М."));
    writeTimeButton = pushButton(QStringLiteral("Записать: дату/время"), QStringLiteral("writeTimeButton"));
    syncButton = pushButton(QStringLiteral("Синхронизировать время"), QStringLiteral("syncButton"));

    QGroupBox *group = groupBox(QStringLiteral("Дата и время"), QStringLiteral("clockGroup"));
    auto *layout = new QHBoxLayout(group);
    layout->addWidget(dateTimeEdit);
    layout->addWidget(new QLabel(QStringLiteral("GMT:")));
    layout->addWidget(zoneHours);
    layout->addWidget(zoneMinutes);
    layout->addWidget(writeTimeButton);
    layout->addStretch();
    layout->addWidget(syncButton);
    connect(writeTimeButton, &QPushButton::clicked, this, &DialogSettings::slotSetDateTime);
    connect(syncButton, &QPushButton::clicked, this, &DialogSettings::slotSyncronisationTime);
    return group;
}

QGroupBox *DialogSettings::buildEventsGroup()
{
    QGroupBox *group = groupBox(QStringLiteral("События"), QStringLiteral("eventsGroup"));
    auto *layout = new QHBoxLayout(group);
    layout->addWidget(soundAlarmBox);
    layout->addStretch();
    return group;
}

QGroupBox *DialogSettings::buildBatteryGroup()
{
    QGroupBox *group = groupBox(QStringLiteral("Батарея"), QStringLiteral("batteryGroup"));
    auto *grid = new QGridLayout(group);
    // row is handed on by reference and moved by each add call, so the order of the calls is the
    // order on the screen.
    int row = 0;
    addLineEditRow(grid, row, Id::BatteryGroupNumber, QStringLiteral("Номер тестируемой группы"), limitsText("0", "4"));
    // Two check boxes share one stored value, so they sit in one widget that serves as the row's
    // editor.
    auto *flags = new QWidget;
    auto *flagsLayout = new QHBoxLayout(flags);
    flagsLayout->addWidget(fastChargeBox);
    flagsLayout->addWidget(upkbBox);
    addCompositeRow(grid, row, Id::BatteryParams, QStringLiteral("Параметры"), flags);
    addLineEditRow(grid, row, Id::BatteryGroup2VCount, QStringLiteral("Колличество 2В элементов"), limitsText("11", "30"));
    addLineEditRow(grid, row, Id::BatteryGrpCapacity, QStringLiteral("Ёмкость одной группы, А*ч"), limitsText("5", "600"));
    addLineEditRow(grid, row, Id::BatteryChargeLimCurrent, QStringLiteral("Ограничения тока заряда, "),
                   limitsText("0.10", "1.00"));
    addLineEditRow(grid, row, Id::FloatVoltage, QStringLiteral("Напряжение содержания, В"), limitsText("43.2", "70.2"));
    addLineEditRow(grid, row, Id::BoostVoltage, QStringLiteral("Напряжение ускоренного заряда, В"),
                   limitsText("57.6", "72.0"));
    // Must follow the boost row directly, as it takes the last entry. The copy is made before any
    // document is bound, so only its widget pointers are of use, and slotFastCharge needs nothing
    // else.
    boostRow = params.last();
    connect(fastChargeBox, &QCheckBox::clicked, this, &DialogSettings::slotFastCharge);
    addLineEditRow(grid, row, Id::EqualVoltage, QStringLiteral("Напряжение выравнивающего заряда, В"),
                   limitsText("57.6", "72.0"));
    addLineEditRow(grid, row, Id::MaxTemperature, QStringLiteral("Максимальная температура АБ, °C"),
                   limitsText("30", "60"));
    addLineEditRow(grid, row, Id::TestEndVoltage, QStringLiteral("Напряжение завершения теста, В"),
                   limitsText("39.6", "60.0"));
    addCompositeRow(grid, row, Id::UpkbMode, QStringLiteral("Режим работы УПКБ"), radioRow({pollRadio, interceptRadio}));
    addCompositeRow(grid, row, Id::BatblockConfig, QStringLiteral("Количество 2В элементов в блоке"),
                    radioRow({cellsRadios[0], cellsRadios[1], cellsRadios[2]}));
    addLineEditRow(grid, row, Id::BatblockVup,
                   QStringLiteral("Максимальное отклонение напряжения на блоке «вверх» (ΔU ↑), мВ"),
                   limitsText("50", "1800"));
    addLineEditRow(grid, row, Id::BatblockVdown,
                   QStringLiteral("Максимальное отклонение напряжения на блоке «вниз» (ΔU ↓), мВ"),
                   limitsText("50", "1800"));

    upkbGroup = groupBox(QStringLiteral("Начальные адреса УПКБ"), QStringLiteral("upkbGroup"));
    // Fusion clips the last letter of a nested box's title when it stands on the left.
    upkbGroup->setAlignment(Qt::AlignHCenter);
    connect(upkbBox, &QCheckBox::clicked, this, &DialogSettings::slotUPKB);
    auto *upkbGrid = new QGridLayout(upkbGroup);
    int upkbRow = 0;
    addLineEditRow(upkbGrid, upkbRow, Id::UpkbMsd, QStringLiteral("МСД"), limitsText("0", "15"));
    addCompositeRow(upkbGrid, upkbRow, Id::UpkbMkp, QStringLiteral("МКП"), mkpGrid());
    // row is 14 here, after rows 0 to 13; the box spans three rows and all three columns below
    // them. The nested grid has counted its own rows in upkbRow.
    grid->addWidget(upkbGroup, row, 0, 3, 3);
    return group;
}

QGroupBox *DialogSettings::buildConfigurationGroup()
{
    QGroupBox *group = groupBox(QStringLiteral("Конфигурация"), QStringLiteral("configurationGroup"));
    auto *grid = new QGridLayout(group);
    int row = 0;
    addCompositeRow(grid, row, Id::Mode, QStringLiteral("Режим"), radioRow({modeRadios[0], modeRadios[1]}));
    addLineEditRow(grid, row, Id::TemperatureSensorExist, QStringLiteral("Датчик температуры"),
                   limitsText("0", "1"));
    return group;
}

QGroupBox *DialogSettings::buildIdentificationGroup()
{
    QGroupBox *group = groupBox(QStringLiteral("Идентификация"), QStringLiteral("identificationGroup"));
    auto *grid = new QGridLayout(group);
    int row = 0;
    addLineEditRow(grid, row, Id::VirmaSerialNum, QStringLiteral("Серийный номер ВИРМА-В"),
                   limitsText("0", "4294967295"));
    // The column for limits holds the allowed characters here, since a name has no range.
    addLineEditRow(grid, row, Id::VirmaName, QStringLiteral("Название ВИРМА-В"), nameHelpText);
    return group;
}

// The operator's buttons: the file ones on the left, the form's own on the right.
QHBoxLayout *DialogSettings::buildButtonRow()
{
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignRight);
    row->addWidget(saveFileButton);
    row->addWidget(loadFileButton);
    row->addStretch();
    row->addWidget(resetButton);
    row->addWidget(closeButton);
    row->addWidget(writeButton);
    connect(resetButton, &QPushButton::clicked, this, &DialogSettings::slotBack);
    connect(closeButton, &QPushButton::clicked, this, &DialogSettings::slotCansel);
    connect(writeButton, &QPushButton::clicked, this, &DialogSettings::slotSigSaveSettings);
    connect(saveFileButton, &QPushButton::clicked, this, &DialogSettings::slotSaveToFile);
    connect(loadFileButton, &QPushButton::clicked, this, &DialogSettings::slotLoadFromFile);
    return row;
}

// The settings key becomes the editor's object name, and with Label or Limits added that of the
// two labels. The reference returned points into params and holds only while that vector does not
// move its entries.
SettingsParam &DialogSettings::appendParam(quint8 id, const QString &caption, QWidget *editor, const QString &limits)
{
    SettingsParam param;
    param.id = id;
    param.key = keyOf(id);
    param.nameLabel = new QLabel(caption);
    param.nameLabel->setObjectName(param.key + QStringLiteral("Label"));
    param.editor = editor;
    param.editor->setObjectName(param.key);
    param.limitsLabel = new QLabel(limits);
    param.limitsLabel->setObjectName(param.key + QStringLiteral("Limits"));
    // The limits carry markup such as line breaks and lists, so the format is fixed rather than
    // guessed from the text.
    param.limitsLabel->setTextFormat(Qt::RichText);
    params.append(param);
    return params.last();
}

void DialogSettings::addLineEditRow(QGridLayout *grid, int &row, quint8 id, const QString &caption,
                                    const QString &limits)
{
    auto *field = new QQLineEdit;
    // paintField enters this id into invalidIds, so it must be set before the first check.
    field->id = id;
    SettingsParam &param = appendParam(id, caption, field, limits);
    lineEditParams.append(LineEditParam{id, &param, field});
    // The name is free text: it is never coloured and never blocks writing.
    if (id != Id::VirmaName)
        connect(field, &QLineEdit::editingFinished, this, &DialogSettings::slotEndFocsNumber);
    addParamRow(grid, row, param);
}

// Such a row is not entered in lineEditParams: it gets no validator and no leaving check, and
// fillCompositeControls and writeFormIntoDocument handle it by its id.
void DialogSettings::addCompositeRow(QGridLayout *grid, int &row, quint8 id, const QString &caption, QWidget *editor)
{
    addParamRow(grid, row, appendParam(id, caption, editor, QString()));
}

void DialogSettings::addParamRow(QGridLayout *grid, int &row, const SettingsParam &param)
{
    grid->addWidget(param.nameLabel, row, 0);
    grid->addWidget(param.editor, row, 1);
    grid->addWidget(param.limitsLabel, row, 2);
    ++row;
}

// Radio buttons exclude one another only among the children of one parent, so each choice gets a
// box of its own. Were two choices to share a box, checking a button of one would clear the other.
QGroupBox *DialogSettings::radioRow(const QVector<QRadioButton *> &radios)
{
    auto *group = new QGroupBox;
    auto *layout = new QHBoxLayout(group);
    for (QRadioButton *button : radios)
        layout->addWidget(button);
    layout->addStretch();
    return group;
}

// МКП addresses in two rows of four: odd numbers above, even below.
QGroupBox *DialogSettings::mkpGrid()
{
    auto *group = new QGroupBox;
    auto *grid = new QGridLayout(group);
    grid->setAlignment(Qt::AlignLeft);
    // Index 5, the button «6», goes to row 5 % 2 = 1 and column 5 / 2 = 2.
    for (int i = 0; i < 8; ++i)
        grid->addWidget(mkpRadios[i], i % 2, i / 2);
    return group;
}

// Gives null for an id without a row. The pointer is into params itself, so a change through it
// lasts.
SettingsParam *DialogSettings::paramById(quint8 id)
{
    for (SettingsParam &param : params) {
        if (param.id == id)
            return &param;
    }
    return nullptr;
}

// Replaces the file dialogs. With an empty function askFileName returns an empty name, which the
// file slots take as cancelled.
void DialogSettings::setFileNameChooser(FileNameChooser chooser)
{
    fileNameChooser = std::move(chooser);
}

// Leaves the zone boxes and syncButton alone, so the clock can be synchronised without a loaded
// document. It switches the boost row whatever fastChargeBox says, so code that enables the form
// has to call slotFastCharge afterwards.
void DialogSettings::setFormEnabled(bool on)
{
    for (const SettingsParam &param : params) {
        param.nameLabel->setEnabled(on);
        param.editor->setEnabled(on);
        param.limitsLabel->setEnabled(on);
    }
    soundAlarmBox->setEnabled(on);
    dateTimeEdit->setEnabled(on);
    writeTimeButton->setEnabled(on);
    for (QPushButton *button : {writeButton, closeButton, resetButton, saveFileButton, loadFileButton})
        button->setEnabled(on);
}

// ---- Loading a document into the form ----

void DialogSettings::slotLoadSettings(QByteArray bytes)
{
    // The marks belong to the former values. Filling the form checks each connected field again
    // and enters those that fail anew.
    invalidIds.clear();
    parseSettings(bytes);
    fillLoadedForm();
}

// Every step runs whatever the load reported, so the form always shows the outcome.
void DialogSettings::fillLoadedForm()
{
    // Validators come before slotBack, because filling a field runs its check at once and would
    // otherwise judge the new value by the former document's range. slotFastCharge comes last,
    // since setFormEnabled has just enabled the boost row.
    applyValidators();
    slotBack();
    setFormEnabled(true);
    slotFastCharge(fastChargeBox->isChecked());
}

void DialogSettings::parseSettings(const QByteArray &bytes)
{
    // Done before parsing, so that a document which then fails to load has been handed over as
    // well.
    saveReceivedSettings(bytes);
    loadDocument(bytes);
}

// A document that does not load whole leaves the form with nothing bound: nothing of
// it, nor of an earlier one, can be sent until a document loads whole.
void DialogSettings::loadDocument(const QByteArray &bytes)
{
    document.load(bytes);
    // Binding comes before the switch, since appendUnitOnce reads the unit from the bound element.
    bindElements();
    // refuseIncompleteDocument quotes loadProblem later, so both failing cases set it as well as
    // telling the operator at once.
    switch (document.lastResult()) {
    case SettingsDocument::LoadResult::Loaded:
        loadProblem.clear();
        appendUnitOnce();
        break;
    case SettingsDocument::LoadResult::NotXml:
        loadProblem = QStringLiteral("документ настроек не разобран");
        reportParseError(bytes);
        break;
    case SettingsDocument::LoadResult::MissingKey:
        loadProblem = QStringLiteral("в документе настроек не найден параметр ") + document.missingKey();
        QMessageBox::about(nullptr, dataErrorTitle, settingsMissingKeyText(document.missingKey()));
        break;
    }
}

// Received bytes are kept for the maker.
void DialogSettings::reportParseError(const QByteArray &bytes)
{
    QMessageBox::critical(this, errorTitle, settingsParseErrorText(bytes, document.parseError()), QMessageBox::Ok);
}

void DialogSettings::bindElements()
{
    // The elements belong to the document just loaded, so each load has to bind them anew, or the
    // validators would be set from the former one.
    for (SettingsParam &param : params)
        param.element = document.element(param.id);
    soundAlarmElement = document.soundAlarmElement();
}

// The caption is made before any document is there and ends in a comma; the unit comes from the
// first one that loads whole. The flag keeps later loads from adding it again.
void DialogSettings::appendUnitOnce()
{
    if (unitAppended)
        return;
    SettingsParam *current = paramById(Id::BatteryChargeLimCurrent);
    current->nameLabel->setText(current->nameLabel->text() + settingsMeasure(current->element));
    unitAppended = true;
}

void DialogSettings::applyValidators()
{
    for (const LineEditParam &entry : qAsConst(lineEditParams))
        applyValidator(entry);
}

void DialogSettings::applyValidator(const LineEditParam &entry)
{
    SettingsParam &param = *entry.param;
    QQLineEdit *field = entry.field;
    // The field lets go of its validator before that is deleted. The pointer is then cleared
    // because the Unusable case sets no new one, and the next load would otherwise delete the same
    // object twice.
    field->setValidator(nullptr);
    delete param.validator;
    param.validator = nullptr;
    // A limit of an earlier document's text type must not outlive it.
    field->setMaxLength(QLineEdit().maxLength());

    switch (settingsFieldType(param.element)) {
    case SettingsFieldType::Number: {
        const SettingsNumberLimits limits = settingsNumberLimits(param.element);
        param.validator = new MinMaxValidator(this, limits.top, limits.bottom, limits.exponent);
        field->setValidator(param.validator);
        field->setText(param.element.attribute(QStringLiteral("value")));
        break;
    }
    case SettingsFieldType::Text: {
        const int lenMax = settingsLenMax(param.element);
        // A length of zero or less sets no limit, and Qt's default restored above stays.
        if (lenMax > 0)
            field->setMaxLength(lenMax);
        // A null result is allowed: the field then has no validator, and finalCheck only asks that
        // it is not empty.
        param.validator = textRuleValidator(document.letterCode(param.element), this);
        field->setValidator(param.validator);
        break;
    }
    case SettingsFieldType::Unusable:
        // A document that did not load whole was reported once already; its unbound
        // fields have no type to report.
        if (document.isComplete())
            QMessageBox::about(nullptr, dataErrorTitle, param.element.attribute(QStringLiteral("type")));
        break;
    }
}

// ---- Filling the form and writing it back ----

void DialogSettings::slotBack()
{
    // openedAt is not valid until setCurrentDateTime has been given a time; till then the clock
    // field keeps what it shows. The zone boxes are not reset here.
    if (openedAt.isValid())
        dateTimeEdit->setDateTime(openedAt);
    // writeFormIntoDocument changes the document itself, so after a writing the reset goes back to
    // the values written then.
    fillFormFrom(document, Identity::FromSource);
}

// The form's fields from a document; the identity fields, unless taken from it, show
// this controller's own.
void DialogSettings::fillFormFrom(const SettingsDocument &source, Identity identity)
{
    for (const LineEditParam &entry : qAsConst(lineEditParams)) {
        // With the controller's identity kept, these fields are still set, from document, so
        // anything typed there before is replaced as well.
        const bool keepController = identity == Identity::Controller && isIdentityId(entry.id);
        entry.field->setText((keepController ? document : source).value(entry.id));
        // Checks and colours each numeric field at once, as leaving it would.
        emit entry.field->editingFinished();
    }
    soundAlarmBox->setChecked(source.soundAlarm());
    fillCompositeControls(source);
}

void DialogSettings::fillCompositeControls(const SettingsDocument &source)
{
    const BatteryParams flags = readBatteryParams(source.value(Id::BatteryParams));
    // setChecked does not emit clicked, so the signal is sent by hand; without it the boost row
    // and the УПКБ box would stay enabled or disabled as the former values had them.
    fastChargeBox->setChecked(flags.fastCharge);
    emit fastChargeBox->clicked(flags.fastCharge);
    upkbBox->setChecked(flags.upkb);
    emit upkbBox->clicked(flags.upkb);
    const std::array<QRadioButton *, 2> upkbModeRadios{pollRadio, interceptRadio};
    checkIndex(upkbModeRadios, upkbModeIndex(source.value(Id::UpkbMode)));
    checkIndex(cellsRadios, batblockConfigIndex(source.value(Id::BatblockConfig)));
    checkIndex(mkpRadios, mkpIndex(source.value(Id::UpkbMkp)));
    checkIndex(modeRadios, modeIndex(source.value(Id::Mode)));
}

void DialogSettings::slotSigSaveSettings()
{
    if (refuseIncompleteDocument(QStringLiteral("Настройки не записаны")))
        return;
    // Checked before anything is changed, so a refusal leaves the document as it was. The name is
    // never in this set, because its field is not connected to the leaving check.
    if (!invalidIds.isEmpty()) {
        QMessageBox::about(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Не корректно заполнены поля."));
        return;
    }
    // Taken before the form goes into the document, as the old values are gone afterwards.
    // slotFailSendSettings compares them with what the controller holds when the writing was not
    // confirmed.
    valuesBeforeWrite = SettingsWriteCheck::valuesOf(document);
    writeFormIntoDocument();
    const QByteArray bytes = document.toBytes();
    if (refuseUnreadableDocument(bytes, QStringLiteral("Настройки не записаны")))
        return;
    emit sigSaveSettings(bytes);
}

// A document that would not read back as the form shows it is neither sent nor kept.
bool DialogSettings::refuseUnreadableDocument(const QByteArray &bytes, const QString &outcome)
{
    if (!bytes.isEmpty())
        return false;
    QMessageBox::critical(this, QStringLiteral("Ошибка"),
                          outcome
                              + QStringLiteral(": документ настроек не читается снова с теми же значениями.\n"
                                               "Загрузите настройки с контроллера ещё раз."),
                          QMessageBox::Ok);
    return true;
}

// Nothing built from a document that did not load whole is ever sent or kept.
bool DialogSettings::refuseIncompleteDocument(const QString &outcome)
{
    if (document.isComplete())
        return false;
    QMessageBox::critical(this, QStringLiteral("Ошибка"),
                          outcome + QStringLiteral(": ") + loadProblem
                              + QStringLiteral(".\nЗагрузите настройки с контроллера ещё раз."),
                          QMessageBox::Ok);
    return true;
}

void DialogSettings::writeFormIntoDocument()
{
    for (const LineEditParam &entry : qAsConst(lineEditParams))
        document.setValue(entry.id, entry.field->text());
    // Both boxes go into one value, so neither can be written without the other.
    document.setValue(Id::BatteryParams, batteryParamsValue(fastChargeBox->isChecked(), upkbBox->isChecked()));
    // With neither button checked index 1 is written, the place of interceptRadio in
    // fillCompositeControls.
    document.setValue(Id::UpkbMode, upkbModeValue(pollRadio->isChecked() ? 0 : 1));
    document.setValue(Id::BatblockConfig, batblockConfigValue(checkedIndex(cellsRadios)));
    const QString mkp = mkpValue(checkedIndex(mkpRadios));
    // With an empty value there is no address to write, and the document keeps the one it has.
    if (!mkp.isEmpty())
        document.setValue(Id::UpkbMkp, mkp);
    document.setValue(Id::Mode, modeValue(modeRadios[0]->isChecked() ? 0 : 1));
    document.setSoundAlarm(soundAlarmBox->isChecked());
}

// ---- The leaving check of the fields ----

void DialogSettings::slotEndFocsNumber()
{
    // sender() is the field only while its signal is being handled; called in any other way the
    // slot does nothing.
    auto *field = qobject_cast<QQLineEdit *>(sender());
    if (!field)
        return;
    QString text = field->text();
    const int result = finalCheck(field, text);
    // checkFinal may have completed the entry in text, and only then is the field rewritten.
    // setText does not emit editingFinished, so the check does not start itself again.
    if (result == MinMaxValidator::FinalCompleted)
        field->setText(text);
    paintField(field, result != MinMaxValidator::FinalInvalid);
}

// A numeric field is checked by its range rule; a field the document types as text by
// its character rule, and one without a usable type by nothing; neither may be empty.
int DialogSettings::finalCheck(QQLineEdit *field, QString &text) const
{
    const QValidator *validator = field->validator();
    if (const auto *range = qobject_cast<const MinMaxValidator *>(validator))
        return range->checkFinal(text);
    if (text.isEmpty())
        return MinMaxValidator::FinalInvalid;
    if (!validator)
        return MinMaxValidator::FinalValid;
    // validate takes its text by reference and may change it, so it works on a copy and the
    // operator's entry stays. An entry that is only Intermediate counts as invalid, since editing
    // has ended.
    QString copy = text;
    int pos = 0;
    return validator->validate(copy, pos) == QValidator::Acceptable ? MinMaxValidator::FinalValid
                                                                     : MinMaxValidator::FinalInvalid;
}

// The colour and the entry in invalidIds are changed together, so the operator can see which
// fields block writing. A corrected field turns white at once, but writing waits until the set is
// empty.
void DialogSettings::paintField(QQLineEdit *field, bool valid)
{
    paintBase(field, valid ? Qt::white : Qt::red);
    if (valid)
        invalidIds.remove(field->id);
    else
        invalidIds.insert(field->id);
}

// Only greys the row out: the boost voltage is still filled in, checked and written while fast
// charge is off.
void DialogSettings::slotFastCharge(bool on)
{
    boostRow.nameLabel->setEnabled(on);
    boostRow.editor->setEnabled(on);
    boostRow.limitsLabel->setEnabled(on);
}

// Disabling the box disables its children too, even those setFormEnabled has switched on.
void DialogSettings::slotUPKB(bool on)
{
    upkbGroup->setEnabled(on);
}

void DialogSettings::slotCansel()
{
    reject();
}

// ---- Results from the controller ----

// Over the dialog while the operator has it open, otherwise in the main window.
void DialogSettings::report(const QString &title, const QString &text)
{
    if (isVisible())
        QMessageBox::critical(this, title, text, QMessageBox::Ok);
    else
        emit sigTextToMWindow(title, text);
}

void DialogSettings::slotSendSettingsGood()
{
    report(settingsTitle, QStringLiteral("Настройки успешко записаны."));
}

void DialogSettings::slotFailSendSettings(QByteArray sent)
{
    // Built up front, since both the plain report and the failing outcomes of the second reading
    // use it.
    const QString failure = QStringLiteral("Ошибка отправки.") + writeDumpFile(sent, sendDumpName, sentDumpSentence(sendDumpName));
    if (!settingsReader) {
        report(errorTitle, failure);
        return;
    }
    // The controller may have taken the settings and lost only its answer: what it holds now tells.
    const QVector<QString> before = valuesBeforeWrite;
    // The answer may come after this function has returned, so the lambda holds copies of the
    // bytes, the old values and the text. It also uses this, so the dialog must still exist when
    // it is called.
    settingsReader([this, sent, before, failure](bool ok, const QByteArray &bytes) {
        // What was sent ends with the zero byte the controller takes; the document is before it.
        QByteArray text = sent;
        while (text.endsWith('\0'))
            text.chop(1);
        // The sent bytes are parsed again rather than taken from document, which a new load may
        // have changed by then.
        SettingsDocument wanted;
        wanted.load(text);
        SettingsDocument after;
        // Stops at the first failure: after is loaded only if the reading succeeded and the sent
        // document is complete. Unless all three hold there is nothing to compare with, and a null
        // pointer is passed on instead.
        const bool read = ok && wanted.isComplete() && after.load(bytes) == SettingsDocument::LoadResult::Loaded;
        const SettingsWriteCheck::Outcomes outcomes = SettingsWriteCheck::compare(before, wanted, read ? &after : nullptr);
        const QString lines = SettingsWriteCheck::lines(outcomes, wanted, read ? &after : nullptr, settingsParamTitle)
                                  .join(QLatin1Char('\n'));
        // Three outcomes: everything found in the controller counts as success despite the missing
        // answer; a second reading with differences lists them under the failure; no second
        // reading leaves the result open.
        if (read && SettingsWriteCheck::allWritten(outcomes))
            report(settingsTitle, QStringLiteral("Ответ на запись не получен, но настройки прочитаны снова: всё записано.\n")
                                      + lines);
        else if (read)
            report(errorTitle, failure + QStringLiteral("\nНастройки прочитаны снова:\n") + lines);
        else
            report(errorTitle, failure + QStringLiteral("\nНастройки не удалось прочитать снова: записаны ли они, неизвестно."));
    });
}

// ---- The controller's clock ----

void DialogSettings::setCurrentDateTime(QDateTime now)
{
    // Kept for slotBack, which puts this time back into the field. The zone is taken from the same
    // time, so it is the offset in force at that moment.
    openedAt = now;
    dateTimeEdit->setDateTime(now);
    const ClockZone zone = clockZoneOf(now.offsetFromUtc());
    zoneHours->setValue(zone.hours);
    zoneMinutes->setValue(zone.minutes);
}

void DialogSettings::slotSetDateTime()
{
    sendDateTime(dateTimeEdit->dateTime(), zoneHours->value(), zoneMinutes->value());
}

void DialogSettings::slotSyncronisationTime()
{
    // The computer's clock is read once at the press, so the time and its zone belong together;
    // the form's fields stay as they are.
    const QDateTime now = QDateTime::currentDateTime();
    const ClockZone zone = clockZoneOf(now.offsetFromUtc());
    sendDateTime(now, zone.hours, zone.minutes);
}

// Both clock buttons end here, so the zone is packed in one way only.
void DialogSettings::sendDateTime(const QDateTime &dateTime, int hours, int minutes)
{
    emit sigSetDateTime(dateTime, clockZoneByte(hours, minutes));
}

void DialogSettings::slotSetTimeGood()
{
    report(clockTitle, QStringLiteral("Успешно установлено время."));
}

void DialogSettings::slotFailSetTime()
{
    report(clockTitle, QStringLiteral("Ошибка устанки время."));
}

// ---- Settings kept as files ----

QString DialogSettings::askFileName(FileChoice choice)
{
    return fileNameChooser ? fileNameChooser(this, choice) : QString();
}

// The document as the controller last gave it, with the values of the last writing.
void DialogSettings::slotSaveToFile()
{
    if (refuseIncompleteDocument(QStringLiteral("Настройки не сохранены")))
        return;
    const QString fileName = askFileName(FileChoice::SaveSettings);
    if (fileName.isEmpty())
        return;
    // Fields edited since the last writing are not in these bytes, because writeFormIntoDocument
    // is not called here.
    QByteArray bytes = document.toBytes();
    if (refuseUnreadableDocument(bytes, QStringLiteral("Настройки не сохранены")))
        return;
    bytes.chop(1);  // the closing zero byte is for the controller only
    QSaveFile file(fileName);
    // A short write counts as a failure like the rest. QSaveFile replaces the target only at
    // commit, so after a failed open or write an earlier file still stands.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox::critical(this, settingsTitle,
                              QStringLiteral("Не удалось сохранить настройки в файл ") + fileName
                                  + QStringLiteral(":\n") + file.errorString(),
                              QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, settingsTitle, QStringLiteral("Настройки сохранены в файл ") + fileName + QLatin1Char('.'),
                             QMessageBox::Ok);
}

// A file fills the form's fields only, into the document read from this controller: what
// the form does not show stays the controller's, and writing it is the operator's "Записать".
void DialogSettings::slotLoadFromFile()
{
    const QString fileName = askFileName(FileChoice::OpenSettings);
    if (fileName.isEmpty())
        return;
    // The fields go into the controller's document at writing and are checked by its validators,
    // so without a complete one the file's values have nowhere to go.
    if (refuseIncompleteDocument(QStringLiteral("Настройки из файла не загружены")))
        return;
    QByteArray bytes;
    QString reason;
    if (!readSettingsFile(fileName, &bytes, &reason)) {
        QMessageBox::critical(this, settingsTitle,
                              QStringLiteral("Не удалось загрузить настройки из файла ") + fileName
                                  + QStringLiteral(":\n") + reason,
                              QMessageBox::Ok);
        return;
    }
    SettingsDocument fromFile;
    if (!reportUnusableFile(fromFile.load(bytes), fromFile, fileName))
        return;
    // The validators in place are those of the controller's document. A number from the file
    // outside the controller's range turns its field red and blocks writing.
    fillFormFrom(fromFile, identityFromFile(fromFile) ? Identity::FromSource : Identity::Controller);
    slotFastCharge(fastChargeBox->isChecked());
    QMessageBox::information(this, settingsTitle,
                             QStringLiteral("Настройки загружены из файла ") + fileName
                                 + QStringLiteral(".\nВ контроллер они будут записаны кнопкой «Записать»."),
                             QMessageBox::Ok);
}

// A settings document is a few tens of kilobytes: a larger file is not one, and is not
// read whole; only a regular file is read, so a named pipe never holds up the window.
bool DialogSettings::readSettingsFile(const QString &fileName, QByteArray *bytes, QString *reason)
{
    return LocalFile::read(fileName, kLargestSettingsFile, bytes, reason);
}

// One box says why a file cannot fill the form; the form and the controller's document stay.
bool DialogSettings::reportUnusableFile(SettingsDocument::LoadResult result, const SettingsDocument &fromFile,
                                        const QString &fileName)
{
    // Runs before any field is touched, which is what lets both texts say that the form is
    // unchanged.
    switch (result) {
    case SettingsDocument::LoadResult::Loaded:
        return true;
    case SettingsDocument::LoadResult::NotXml:
        QMessageBox::critical(this, errorTitle,
                              parseErrorText(QStringLiteral("Ошибка разбора файла настроек ") + fileName
                                                 + QLatin1Char('.'),
                                             fromFile.parseError())
                                  + QStringLiteral("\nНастройки в форме не изменены."),
                              QMessageBox::Ok);
        return false;
    case SettingsDocument::LoadResult::MissingKey:
        QMessageBox::critical(this, settingsTitle,
                              QStringLiteral("В файле настроек ") + fileName
                                  + QStringLiteral(" не найден параметр ") + fromFile.missingKey()
                                  + QStringLiteral(".\nНастройки в форме не изменены."),
                              QMessageBox::Ok);
        return false;
    }
    // Reached only by a result the switch does not name; the file then counts as unusable.
    return false;
}

// Another plant's serial number and name must not reach this controller unasked.
bool DialogSettings::identityFromFile(const SettingsDocument &fromFile)
{
    const QString serial = document.value(Id::VirmaSerialNum);
    const QString name = document.value(Id::VirmaName);
    const QString fileSerial = fromFile.value(Id::VirmaSerialNum);
    const QString fileName = fromFile.value(Id::VirmaName);
    // With equal serial and name there is nothing to ask, and keeping the controller's identity
    // gives the same fields.
    if (serial == fileSerial && name == fileName)
        return false;
    const QString text = QStringLiteral("Заводской номер или имя в файле не те, что у этого контроллера.\n"
                                        "Контроллер: номер «%1», имя «%2».\n"
                                        "Файл: номер «%3», имя «%4».\n"
                                        "Взять номер и имя из файла?")
                             .arg(serial, name, fileSerial, fileName);
    // No is the default button, so a hasty Return keeps the controller's own identity, as does any
    // answer but Yes.
    return QMessageBox::question(this, settingsTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
