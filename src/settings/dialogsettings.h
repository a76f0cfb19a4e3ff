#pragma once

#include "documents/settingsdocument.h"
#include "settings/settingsparam.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QDomElement>
#include <QSet>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

// The operator's form of the controller's settings: shows the document the controller
// sent, checks what the operator types, writes the edited document back, sets the
// controller's clock and reports how the controller answered.
class DialogSettings : public QDialog
{
    Q_OBJECT

public:
    // Which file the operator is asked for.
    enum class FileChoice { SaveSettings, OpenSettings };
    // Asks the operator for a file name; empty when the operator cancels.
    using FileNameChooser = std::function<QString(QWidget *parent, FileChoice choice)>;

    explicit DialogSettings(QWidget *parent = nullptr);
    ~DialogSettings() override;

    // The PC's date and time when the dialog is opened, for the clock group.
    void setCurrentDateTime(QDateTime now);
    void setFormEnabled(bool on);

    SettingsParam *paramById(quint8 id);
    const SettingsDocument &settingsDocument() const { return document; }
    const QVector<SettingsSymbol> &symbolTable() const { return document.symbolTable(); }
    const QSet<quint8> &invalidFieldIds() const { return invalidIds; }
    QDateTime openedAtTime() const { return openedAt; }

    // The file dialogs; replaced by tests so that no native dialog waits for an answer.
    void setFileNameChooser(FileNameChooser chooser);
    // Reads the controller's settings again and hands the answer on (ok false when the
    // read failed): after a write whose answer was an error or never came, the box tells
    // what went in.
    using SettingsReader = std::function<void(std::function<void(bool ok, const QByteArray &document)>)>;
    void setSettingsReader(SettingsReader reader) { settingsReader = std::move(reader); }

signals:
    void sigSaveSettings(QByteArray document);
    void sigSetDateTime(QDateTime dateTime, QByteArray zone);
    void sigTextToMWindow(QString title, QString text);

public slots:
    void slotSigSaveSettings();
    void slotCansel();
    void slotBack();
    void slotLoadSettings(QByteArray bytes);
    void slotEndFocsNumber();
    void slotFastCharge(bool on);
    void slotUPKB(bool on);
    void slotSendSettingsGood();
    void slotFailSendSettings(QByteArray sent);
    void slotSetDateTime();
    void slotSyncronisationTime();
    void slotSetTimeGood();
    void slotFailSetTime();
    void slotSaveToFile();
    void slotLoadFromFile();

private:
    // Whether the serial number and name come from the document the form is filled from.
    enum class Identity { FromSource, Controller };
    static constexpr qint64 kLargestSettingsFile = 1024 * 1024;

    // Construction of the form.
    void createButtons();
    QGroupBox *buildClockGroup();
    QGroupBox *buildEventsGroup();
    QGroupBox *buildBatteryGroup();
    QGroupBox *buildConfigurationGroup();
    QGroupBox *buildIdentificationGroup();
    QHBoxLayout *buildButtonRow();
    void addLineEditRow(QGridLayout *grid, int &row, quint8 id, const QString &caption, const QString &limits);
    void addCompositeRow(QGridLayout *grid, int &row, quint8 id, const QString &caption, QWidget *editor);
    SettingsParam &appendParam(quint8 id, const QString &caption, QWidget *editor, const QString &limits);
    void addParamRow(QGridLayout *grid, int &row, const SettingsParam &param);
    QGroupBox *radioRow(const QVector<QRadioButton *> &radios);
    QGroupBox *mkpGrid();

    // The document and the form.
    void parseSettings(const QByteArray &bytes);
    void loadDocument(const QByteArray &bytes);
    void reportParseError(const QByteArray &bytes);
    void fillLoadedForm();
    void bindElements();
    void appendUnitOnce();
    void applyValidators();
    void applyValidator(const LineEditParam &entry);
    void fillFormFrom(const SettingsDocument &source, Identity identity);
    void fillCompositeControls(const SettingsDocument &source);
    static bool readSettingsFile(const QString &fileName, QByteArray *bytes, QString *reason);
    bool reportUnusableFile(SettingsDocument::LoadResult result, const SettingsDocument &fromFile,
                            const QString &fileName);
    bool identityFromFile(const SettingsDocument &fromFile);
    static bool isIdentityId(quint8 id)
    {
        return id == SettingsParamId::VirmaSerialNum || id == SettingsParamId::VirmaName;
    }
    void writeFormIntoDocument();
    bool refuseIncompleteDocument(const QString &action);
    bool refuseUnreadableDocument(const QByteArray &bytes, const QString &outcome);
    void paintField(QQLineEdit *field, bool valid);
    int finalCheck(QQLineEdit *field, QString &text) const;

    void sendDateTime(const QDateTime &dateTime, int hours, int minutes);
    void report(const QString &title, const QString &text);
    QString askFileName(FileChoice choice);

    QVector<LineEditParam> lineEditParams;
    QVector<SettingsParam> params;
    QPushButton *writeButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *resetButton = nullptr;
    bool unitAppended = false;
    SettingsParam boostRow;
    QGroupBox *upkbGroup = nullptr;
    QCheckBox *fastChargeBox = nullptr;
    QCheckBox *upkbBox = nullptr;
    QRadioButton *pollRadio = nullptr;
    QRadioButton *interceptRadio = nullptr;
    std::array<QRadioButton *, 3> cellsRadios{};
    std::array<QRadioButton *, 8> mkpRadios{};
    std::array<QRadioButton *, 2> modeRadios{};
    QCheckBox *soundAlarmBox = nullptr;
    QDomElement soundAlarmElement;
    SettingsDocument document;
    QSet<quint8> invalidIds;
    QDateTimeEdit *dateTimeEdit = nullptr;
    QSpinBox *zoneHours = nullptr;
    QSpinBox *zoneMinutes = nullptr;
    QPushButton *writeTimeButton = nullptr;
    QPushButton *syncButton = nullptr;
    QDateTime openedAt;
    const QString errorTitle = QStringLiteral("Ошибка разбора.");

    // Keeping the controller's document as a file and loading one into the form.
    QPushButton *saveFileButton = nullptr;
    QPushButton *loadFileButton = nullptr;
    FileNameChooser fileNameChooser;
    SettingsReader settingsReader;
    // The controller's values before the last write, for the read after a failed one.
    QVector<QString> valuesBeforeWrite;
    // Why the document in the form may not be sent; empty when it loaded whole.
    QString loadProblem = QStringLiteral("настройки ещё не загружены");
};
