// The window keeps received bytes only as text: each byte as two capital hex digits and one blank ("01 03 A0 ").
// The same text is the store of the frame being received and the line the debug log shows; it is turned back into
// bytes once, when the frame closes, and everything after that works on bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace orvik {

// Two capital hex digits, high digit first, then one blank: 0x0A gives "0A ".
void appendHexByte(QString& rxText, quint8 byte);

// Appends the first `count` bytes of `data` to rxText and counts them in rxCount. Only `count` bytes are taken, the
// number the port reported before the data was read: bytes that arrived in between are dropped. When the data holds
// fewer bytes than that, only those present are taken; nothing when count <= 0. Returns how many were appended.
int appendReceived(QString& rxText, qint32& rxCount, int count, const QByteArray& data);

// The bytes of rxText: group by group ("HH ", high digit first, the third character skipped) while the group's first
// character is not the last one of the text, at most `count` of them (none for count <= 0). A character other than
// 0-9 and A-F (lower case included) counts as digit 0: the window itself only ever writes capital hex, so anything
// else is damage, and decoding it as 0 keeps the decoder total.
QByteArray rxTextBytes(const QString& rxText, qint32 count);

// A frame ends after this much silence, at every baud rate.
constexpr int kEndOfFrameMs = 25;

// Decides, when the silence timer fires, whether the frame is really over. Bytes already waiting, or still on their
// way in from the driver, mean the program was slow to look (asleep in a wait slice), not that the line was quiet:
// the frame is held open for them. A driver that keeps reporting bytes nobody can take is not waited for more than
// kMaxHolds times in a row.
class FrameCloser {
public:
    static constexpr int kMaxHolds = 8;

    // Asked when the silence timer fires: true holds the frame open for the pending bytes.
    bool holdOpen(bool bytesPending)
    {
        if (bytesPending && m_holds < kMaxHolds) {
            ++m_holds;
            return true;
        }
        m_holds = 0;
        return false;
    }
    // Bytes that did arrive show the line is moving: the count of holds starts again.
    void bytesAppended(int count)
    {
        if (count > 0) m_holds = 0;
    }

private:
    int m_holds = 0;
};

} // namespace orvik
