/*
 * Turns the four comma-separated fields of a line settings text into a LineSettings, and works out
 * how many half bits one character takes on the wire at those settings. Each helper checks one
 * field and only reports success or failure. parseSettings calls them in field order and throws
 * SerialError, naming the whole text, at the first field that fails.
 */
#include "serial/serial_settings.h"

#include "serial/serial_control.h"

#include <QStringList>
#include <limits>

namespace orvik {

namespace {

// Marked noreturn so each check can read "if (bad) reject(text);" and the code after it may assume
// the field was good.
[[noreturn]] void reject(const QString& text)
{
    throw SerialError(QStringLiteral("Invalid port settings: '%1'").arg(text).toStdString());
}

bool allDigits(const QString& field)
{
    // An empty field fails here, so ",N,8,1" is refused before toLongLong sees it.
    if (field.isEmpty()) return false;
    for (QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

bool parseParity(const QString& field, LineParity& parity)
{
    // Only the ASCII letters: Unicode case folding would take the long s for S and the dotless i for I.
    if (field.size() != 1 || field.at(0).unicode() > 127) return false;
    // toUpper lets 'e' and 'E' both choose Even.
    switch (field.at(0).toUpper().unicode()) {
    case 'N':
        parity = LineParity::None;
        return true;
    case 'E':
        parity = LineParity::Even;
        return true;
    case 'O':
        parity = LineParity::Odd;
        return true;
    case 'M':
        parity = LineParity::Mark;
        return true;
    case 'S':
        parity = LineParity::Space;
        return true;
    default:
        return false;
    }
}

bool parseStopBits(const QString& field, LineStopBits& stopBits)
{
    // An exact text compare, so "1.0", " 1" or "01" are all refused.
    if (field == QLatin1String("1"))
        stopBits = LineStopBits::One;
    else if (field == QLatin1String("1.5"))
        stopBits = LineStopBits::OneAndHalf;
    else if (field == QLatin1String("2"))
        stopBits = LineStopBits::Two;
    else
        return false;
    return true;
}

} // namespace

LineSettings parseSettings(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4) reject(text);

    LineSettings result;
    // Digits only, so no sign, blank or exponent slips through; toLongLong then only has to check the range.
    if (!allDigits(fields[0])) reject(text);
    bool ok = false;
    const qlonglong baud = fields[0].toLongLong(&ok);
    // toLongLong reports a 64-bit overflow through ok. The upper bound keeps the cast below
    // lossless, so "2147483648" is refused and a rate of 0 is refused too.
    if (!ok || baud <= 0 || baud > std::numeric_limits<qint32>::max()) reject(text);
    result.baud = static_cast<qint32>(baud);

    if (!parseParity(fields[1], result.parity)) reject(text);

    if (fields[2].size() != 1 || fields[2].at(0) < QLatin1Char('5') || fields[2].at(0) > QLatin1Char('8')) reject(text);
    // The check above admits one character from '5' to '8', so subtracting '0' gives 5 to 8; for
    // example '7' gives 7.
    result.dataBits = fields[2].at(0).unicode() - '0';

    if (!parseStopBits(fields[3], result.stopBits)) reject(text);
    return result;
}

} // namespace orvik

namespace orvik {

LineTiming lineTiming(const LineSettings& settings)
{
    const int parityBit = settings.parity == LineParity::None ? 0 : 1;
    const int stopHalfBits = settings.stopBits == LineStopBits::Two ? 4
        : settings.stopBits == LineStopBits::OneAndHalf             ? 3
                                                                    : 2;
    // Counted in half bits so that 1.5 stop bits stays an integer; the 1 is the start bit.
    // Example: 9600,E,7,1.5 gives 2*(1+7+1)+3 = 21 half bits, which is 10.5 bit times.
    return LineTiming::of(settings.baud, 2 * (1 + settings.dataBits + parityBit) + stopHalfBits);
}

} // namespace orvik
