#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <random>

// What the simulated DC plant is made of: a 48 V battery of 2 V cells in monitored
// blocks, a rectifier feeding the load, and the controller's test and charge settings.
struct PlantParameters {
    int blocks = 4;                  // battery blocks, one УПКБ reading each
    int cells = 24;                  // 2 V cells of the battery group
    double capacityAh = 100.0;       // capacity of one group
    double floatVoltage = 54.0;      // "содержание"
    double boostVoltage = 57.6;      // charge before a test after charge
    double equalVoltage = 58.8;      // equalizing charge
    double testEndVoltage = 45.6;    // a discharge test ends here
    double loadCurrent = 20.0;       // the load the battery carries in a test or on mains failure
    double failureLoadCurrent = 0.0; // the load on mains failure when it differs from the test's; 0: the same
    double chargeLimit = 0.10;       // charge current limit, fraction of the capacity
    double maxTemperature = 45.0;    // overheat threshold
    double ambientTemperature = 23.5;
    int maxTestSeconds = 5 * 3600;   // a test still running then ends with "Таймаут"
    int chargeSeconds = 60;          // charge stage of a test after charge
    int pointIntervalSeconds = 60;   // archive point spacing (doubled when a test outgrows 255 points)
    double stateOfHealth = 1.0;      // the charge the battery holds, fraction of its rated capacity
    double fadePerTest = 0.0;        // state of health lost with every finished test, fraction
    // Peukert's exponent: a heavier load gets less of the capacity, measured at the
    // ten-hour current; 1 gives the same capacity at any load.
    double peukertExponent = 1.0;
    // Capacity gained for each °C of the battery above 25 °C, fraction (lead-acid: 0.006).
    double capacityPerDegree = 0.0;
    int weakBlock = 0;               // 1-based block that holds less and falls faster; 0: none
    double weakBlockSag = 0.25;      // the weak block's cells fall this much further when empty, V
    int driftBlock = 0;              // 1-based block whose float voltage moves away from the others; 0: none
    double driftMvPerDay = 0.0;      // how far it moves each plant day, mV (negative: below the others)
    quint32 seed = 1;
    quint32 serialNumber = 20231107; // the controller's own number, as its settings carry it
};

// One battery block's reading at an archive point.
struct BlockReading {
    double voltage = 0;
    double temperature = 0;
};

// One measurement point of a test as the controller archives it.
struct TestPoint {
    qint64 stampMs = 0;
    quint32 timerSeconds = 0;
    double capacityAh = 0;
    double voltage = 0;
    double current = 0;
    double temperature = 0;
    QVector<BlockReading> blocks;
};

// One finished test of the archive.
struct TestRecord {
    qint64 beginMs = 0;
    quint32 durationSeconds = 0;
    quint16 endCode = 1;
    double capacityAh = 0;
    int blocks = -1;                 // blocks_nb of the archive; -1: the plant's own blocks
    QVector<TestPoint> points;
};

// The simulated plant: battery, rectifier, load, contactor and the controller's test
// logic. Everything the simulator answers is read from this one model. It keeps no
// clock of its own: the caller advances it by plant seconds and stamps with the
// controller's wall clock, so the same model serves live and builds the seed archive.
class PlantModel
{
public:
    // Test status codes of the live state.
    enum Status : quint8 { EpuMode = 0, NotStarted = 1, Running = 2, Finished = 3, Stopped = 4 };
    // Battery mode codes of the live state.
    enum Mode : quint8 { Discharge = 0, Charge = 1, Float = 2, Boost = 3, LimitedCharge = 4,
                         Equalizing = 5, Disconnected = 6 };
    // How a test ended, as the archive records it.
    enum EndCode : quint16 { Success = 0, Unknown = 1, StoppedByUser = 2, LowCurrent = 3,
                             WentToCharge = 4, BatteryDisconnected = 5, Timeout = 6 };
    // The alarm and event flags in the order of the live state's EventsMasks.
    enum Alarm { AlarmController, AlarmVirma, AlarmDischarge, AlarmCharge, AlarmFastCharge,
                 AlarmBatOverheat, AlarmNoBattery, AlarmVbv, AlarmMains, AlarmTemperature,
                 AlarmUpkbs, AlarmBlock, AlarmCount };

    struct Block {
        double voltage = 0;
        double temperature = 0;
        quint8 state = 0;
        // The block's own character: ageing, balance and thermal coupling.
        double resistanceFactor = 1;
        double voltageOffset = 0;
        double temperatureOffset = 0;
        double temperatureGain = 1;
    };

    explicit PlantModel(const PlantParameters &parameters = PlantParameters());

    const PlantParameters &parameters() const { return m_parameters; }
    double stateOfHealth() const { return m_parameters.stateOfHealth; }
    // Settings written by the operator take effect on the running plant.
    void applyParameters(const PlantParameters &parameters);

    // Advances the plant by `seconds` of plant time; `stampMs` is the controller's clock
    // at the end of that span. Long spans are taken in steps of at most one second.
    void advance(double seconds, qint64 stampMs);

    // Controller commands. Each returns false when it does not apply now and changes nothing.
    bool startTest(qint64 stampMs);
    bool startTestAfterCharge(qint64 stampMs);
    bool stopTest(qint64 stampMs);
    bool startEqualizing();
    bool stopEqualizing();

    // Plant conditions switched from the simulator's control input.
    void setMainsFailed(bool failed) { m_mainsFailed = failed; }
    void setContactorClosed(bool closed);
    void setManualAlarm(Alarm alarm, bool on) { m_manualAlarms[alarm] = on; }
    void clearManualAlarms() { m_manualAlarms.fill(false); }

    // Live state.
    Status status() const { return m_status; }
    Mode mode() const { return m_mode; }
    bool mainsFailed() const { return m_mainsFailed; }
    bool contactorClosed() const { return m_contactorClosed; }
    double voltage() const { return m_voltage; }
    double current() const { return m_current; }
    double testCapacityAh() const { return m_testCapacityAh; }
    double testSeconds() const { return m_testSeconds; }
    bool testRunning() const { return m_phase != Phase::Idle; }
    bool equalizing() const { return m_equalizing; }
    double rectifierCurrent() const;
    bool rectifierWorking() const { return !m_mainsFailed; }
    double batteryTemperature() const { return m_temperature; }
    const QVector<Block> &blocks() const { return m_blocks; }
    bool alarm(Alarm alarm) const;

    static QString alarmName(Alarm alarm);
    static QStringList alarmNames();
    static QString modeName(Mode mode);
    static QString statusName(Status status);

    // The archive: finished tests, oldest first.
    const QVector<TestRecord> &archive() const { return m_archive; }
    void setArchive(const QVector<TestRecord> &archive) { m_archive = archive; }

private:
    enum class Phase { Idle, Charging, Discharging };

    void step(double seconds, qint64 stampMs);
    void updateCurrent(double seconds);
    void updateVoltage(double seconds);
    void updateTemperatures(double seconds);
    void updateBlocks();
    void driftBlock();
    void updateMode();
    void followTest(double seconds, qint64 stampMs);
    void beginDischarge(qint64 stampMs);
    void finishTest(Status status, EndCode code, qint64 stampMs);
    void recordPoint(qint64 stampMs);
    double depthOfDischarge() const;
    double availableCapacity() const;
    double dischargeLoad() const;
    double targetCurrent() const;
    double openCircuitCellVoltage() const;
    double weakCellSag() const;
    double noise(double amplitude);

    PlantParameters m_parameters;
    std::mt19937 m_random;
    Status m_status = NotStarted;
    Mode m_mode = Float;
    Phase m_phase = Phase::Idle;
    bool m_mainsFailed = false;
    bool m_contactorClosed = true;
    bool m_equalizing = false;
    double m_voltage = 0;
    double m_current = 0;
    double m_temperature = 0;
    double m_dischargedAh = 0;     // charge missing from the battery
    double m_phaseSeconds = 0;     // time in the charge stage of a test after charge
    double m_testSeconds = 0;
    double m_plantSeconds = 0;     // since the plant was made, for the drifting block
    double m_testCapacityAh = 0;
    double m_nextPointSeconds = 0;
    int m_pointInterval = 60;
    TestRecord m_test;
    QVector<Block> m_blocks;
    std::array<bool, AlarmCount> m_manualAlarms{};
    QVector<TestRecord> m_archive;
};
