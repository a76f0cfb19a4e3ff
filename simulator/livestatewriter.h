#pragma once

#include <QByteArray>

class PlantModel;

// Prints the live state document the way the controller does: `values`, one `upkb`
// per battery block under `UPKBs`, and the twelve flags of `EventsMasks`; every value
// is text as the controller's firmware formats it.
class LiveStateWriter
{
public:
    static QByteArray write(const PlantModel &plant, qint64 controllerMs);

    // Test duration as hours, minutes and seconds: "01:25:07".
    static QString durationText(double seconds);
};
