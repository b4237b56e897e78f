/*
 * Converts received bytes to and from the window's spaced hex text, counting bytes as they are
 * appended.
 */
#include "modbus/rx_assembly.h"

#include <algorithm>

namespace orvik {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return 0;
}

} // namespace

void appendHexByte(QString& rxText, quint8 byte)
{
    // byte >> 4 picks the high digit and byte & 0x0F the low one: 0xA5 gives 'A', '5', ' '.
    const QChar group[3]
        = { QLatin1Char(kHexDigits[byte >> 4]), QLatin1Char(kHexDigits[byte & 0x0F]), QLatin1Char(' ') };
    rxText.append(group, 3);
}

int appendReceived(QString& rxText, qint32& rxCount, int count, const QByteArray& data)
{
    if (count <= 0) return 0;
    // Clamped to the bytes actually read, so a short read never indexes past the end of data.
    const auto taken = static_cast<int>(std::min<qsizetype>(count, data.size()));
    for (int i = 0; i < taken; ++i)
        appendHexByte(rxText, static_cast<quint8>(data[i]));
    // rxCount grows by what was appended, not by the reported count.
    rxCount += taken;
    return taken;
}

QByteArray rxTextBytes(const QString& rxText, qint32 count)
{
    QByteArray bytes;
    if (count <= 0) return bytes;
    // Reserves at most one byte per three-character group, plus one.
    bytes.reserve(std::min<qsizetype>(count, rxText.size() / 3 + 1));
    // Group k starts at character 3k; it is read while that is not the last character, so its low digit exists.
    for (qsizetype start = 0; bytes.size() < count && start + 1 < rxText.size(); start += 3)
        bytes.append(static_cast<char>(hexDigitValue(rxText[start]) * 16 + hexDigitValue(rxText[start + 1])));
    return bytes;
}

} // namespace orvik
