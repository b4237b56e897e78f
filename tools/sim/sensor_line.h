// The devices on the simulated line: the one being configured (asked at address 255) and the distance sensors 1..16.
#pragma once

#include "distance_source.h"
#include "silence_framer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orvik::sim {

// Answers to a distance read in a shape other than the two registers asked for, as faulty firmware gives them.
enum class OddShape {
    OneRegister, // address 03 02 hi lo crc
    FourRegisters, // address 03 08, the distance and two zero registers
    Function4, // address 04 04 and the distance, as if the input registers had been asked
    ByteCount, // address 03 06 and the distance: nine bytes, the byte count wrong
    WriteEcho, // address 06 00 15 and the distance's low word: an eight-byte write echo
    Mixed, // every other answer intact, the others each odd shape in turn
};

// The odd shape every sensor answers in, or one sensor's own over it; none: the sensor answers as asked.
struct OddShapes {
    std::optional<OddShape> all;
    QMap<int, OddShape> byAddress; // sensor address -> shape

    std::optional<OddShape> forAddress(int address) const
    {
        return byAddress.contains(address) ? std::optional(byAddress.value(address)) : all;
    }
    QString describe() const; // "none", "mixed" or "none,3:function-4"
};

// "one-register", "four-registers", "function-4", "byte-count", "write-echo", "mixed".
std::optional<OddShape> parseOddShape(const QString& text);
QString oddShapeName(OddShape shape);

struct LineConfig {
    int baud = 9600; // the rate every device on the line runs at
    quint8 physicalAddress = 1;
    // The device being configured is asked at 255 and answers under its logical address, as real devices do; set,
    // it answers under 255 instead, as some firmware does.
    bool answerUnder255 = false;
    QList<int> slaves { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }; // sorted, distinct, 1..16
    DistanceSource distance = DistanceSource::wave();
    OddShapes oddShapes;
};

// What the line made of one frame.
struct Outcome {
    QString request; // the frame as the device understood it, or why it was ignored
    QByteArray reply; // empty: the line stays silent
    QString replyNote; // what the reply carries
    std::optional<int> switchRate; // the devices move to this rate once the reply has left
    bool wrongSpeed = false; // heard at a speed other than the devices' own
};

// Modbus exception codes the devices answer with.
enum class ModbusError : quint8 { IllegalFunction = 1, IllegalAddress = 2, IllegalValue = 3 };

class SensorLine {
public:
    static constexpr quint8 kConfigAddress = 255;

    explicit SensorLine(LineConfig config);

    // Handles one frame, `seconds` after the line came up.
    Outcome handle(const RxFrame& frame, double seconds);

    int rate() const { return m_config.baud; }
    void switchRate(int rate) { m_config.baud = rate; }

private:
    Outcome handleConfig(const QByteArray& frame, double seconds);
    Outcome handleSensor(const QByteArray& frame, double seconds);
    // The odd shape of this answer of the sensor, if any.
    std::optional<OddShape> oddShapeNow(int address);
    std::optional<quint16> configRegister(int reg) const;
    // Stores a write; an error when the register cannot take the value.
    std::optional<ModbusError> writeConfig(int reg, quint16 value, double seconds);

    LineConfig m_config;
    quint16 m_mode = 0;
    quint16 m_delay = 0;
    quint16 m_logical = 1;
    quint16 m_service = 0;
    qint32 m_distance = 0;
    QMap<int, int> m_answers; // distance answers given per sensor, for the mixed shapes
};

// "1-16", "1,2,5", "none": the served sensors, sorted. None when the text is malformed or out of 1..16.
std::optional<QList<int>> parseSlaves(const QString& text);
// The reverse, with runs folded: "1-3,5".
QString describeSlaves(const QList<int>& slaves);

} // namespace orvik::sim
