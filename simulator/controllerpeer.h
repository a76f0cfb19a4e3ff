#pragma once

#include "faultset.h"
#include "requestparser.h"

class PlantModel;
class SettingsDocument;
class SimClock;

// The controller's side of the protocol: turns each request into exactly one answer
// frame (or, when a fault says so, into silence or a broken answer), carries out the
// command on the plant, and logs the exchange on one line.
class ControllerPeer
{
public:
    // Result bytes of the controller's error answers.
    enum ErrorResult : quint8 { LengthTooLarge = 1, UnknownCommand = 2, UnknownParameter = 3,
                                ImportFailed = 100, ImportXmlFailed = 101 };

    ControllerPeer(PlantModel &plant, SimClock &clock, SettingsDocument &settings, FaultSet &faults);

    // How long the controller takes over a firmware image before it answers.
    static constexpr int kLongestFirmwareDelayMs = 10 * 60 * 1000;
    void setFirmwareDelayMs(int ms) { m_firmwareDelayMs = ms; }
    int firmwareDelayMs() const { return m_firmwareDelayMs; }
    // How long the answer to this command is held back.
    int answerDelayMs(quint8 command) const;

    // Brings the plant up to the present of the simulator's clock.
    void tick();

    // The delivery for a request (Kind::Request) or an absurd length (Kind::TooLong).
    FaultSet::Delivery answer(const RequestParser::Event &event);

    // The settings document as command 2 would hand it out now.
    QByteArray settingsText() const;

private:
    struct Reply {
        quint8 result = 0;
        QByteArray document;   // empty for acknowledgements
        QString note;          // what the command did, for the log
    };

    Reply execute(quint8 command, const QByteArray &data);
    Reply writeSettings(const QByteArray &data);
    Reply setClock(const QByteArray &data);
    Reply plantCommand(quint8 command);
    QByteArray frameFor(quint8 command, Reply &reply, QStringList &applied);

    PlantModel &m_plant;
    SimClock &m_clock;
    SettingsDocument &m_settings;
    FaultSet &m_faults;
    double m_lastPlantSeconds = 0;
    int m_firmwareDelayMs = 0;
};
