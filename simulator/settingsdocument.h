#pragma once

#include "plantmodel.h"

#include <QByteArray>
#include <QString>

// The controller's settings document. At start it is printed from the plant's own
// parameters; a document the operator writes (command 3) replaces it as it came and is
// what the controller hands out from then on. The values the plant understands take
// effect on the running plant.
class SettingsDocument
{
public:
    explicit SettingsDocument(const PlantParameters &parameters);

    // The document text as command 2 hands it out (without the extra byte of the frame).
    QByteArray text() const { return m_text; }

    // Takes a written document (UTF-8 text, the zero byte already removed). Returns false,
    // with the parser's message, when it is not well-formed XML; nothing changes then.
    bool replace(const QByteArray &text, QString *error);

    // The plant parameters with every value of the current document that the plant uses.
    PlantParameters applyTo(PlantParameters parameters) const;

    // The document printed for a plant with these parameters.
    static QByteArray defaultText(const PlantParameters &parameters);

private:
    QByteArray m_text;
};
