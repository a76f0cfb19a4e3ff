#pragma once

#include <QDomElement>
#include <QString>
#include <QtGlobal>

class SettingsDocument;

// One NAME=VALUE of `zarionctl set`: a parameter of the settings form by its document
// name (or controller.serial, controller.name), and the value as the form would send it.
class SettingsAssignment
{
public:
    // Reads "NAME=VALUE"; false with the operator's text in *error when the word has no
    // "=" or the name is no settings parameter.
    static bool parse(const QString &word, SettingsAssignment *assignment, QString *error);

    quint8 id() const { return m_id; }
    QString name() const { return m_name; }
    QString value() const { return m_value; }
    // The controller's serial number or name: changed only when asked for.
    bool isIdentity() const;

    // Holds the value against the rules the form's field holds it to in this document:
    // a number within its limits and resolution (missing decimals completed with zeros,
    // as the field completes them), a text of allowed characters and length, a choice
    // among the form's buttons. Empty when the value may go; the operator's text otherwise.
    QString check(const SettingsDocument &document);

private:
    QString checkChoice();
    QString numberProblem(const QDomElement &signal);
    QString textProblem(const SettingsDocument &document, const QDomElement &signal) const;

    quint8 m_id = 0;
    QString m_name;
    QString m_value;
};
