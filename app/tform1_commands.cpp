// Device commands on the hardware-settings page and the polling cycle of the data page.
#include "app/tform1.h"
#include "app/window_text.h"
#include "serial/int_conversion.h"
#include "serial/serial_settings.h"

#include <limits>

using namespace orvik;

namespace {

constexpr int kDataPage = 1;
constexpr int kCommandGapMs = 500;

constexpr qint32 kLowByte = 0xFF;

const WindowText kCounts { QT_TRANSLATE_NOOP("TForm1", "轮询 %1 · 应答 %2 · 校验错 %3 · ") };
const WindowText kBadAnswers { QT_TRANSLATE_NOOP("TForm1", "格式错 %1 · ") };
const WindowText kSilentThenTime { QT_TRANSLATE_NOOP("TForm1", "无应答 %1 · 响应 ") };
const WindowText kNoTime { QT_TRANSLATE_NOOP("TForm1", "—") };
const WindowText kLastAndMedian { QT_TRANSLATE_NOOP("TForm1", "%1（中位 %2）") };

QString tenthsText(qint64 tenths)
{
    return QStringLiteral("%1.%2 ms").arg(tenths / 10).arg(tenths % 10);
}

// "轮询 12 · 应答 11 · 校验错 0 · 无应答 1 · 响应 9.8 ms（中位 9.8 ms）", "响应 —" before any answer; bad answers
// ("格式错 n") only once there has been one.
QString statisticsText(const SlaveStatistics::Counts& c)
{
    QString text = QString(kCounts).arg(c.polls).arg(c.answers).arg(c.damaged);
    if (c.badAnswers > 0) text += QString(kBadAnswers).arg(c.badAnswers);
    text += QString(kSilentThenTime).arg(c.silent);
    if (c.lastTenthsMs < 0) return text + QString(kNoTime);
    return text + QString(kLastAndMedian).arg(tenthsText(c.lastTenthsMs), tenthsText(c.medianTenthsMs));
}

} // namespace

void TForm1::WriteRegister(quint8 reg, qint32 value)
{
    if (!DeviceFound) return;
    CurrentSlave = kConfigAddress;
    sendFrame(writeRegisterWord(reg, value));
}

void TForm1::BitBtn6Click(QObject*)
{
    if (!DeviceFound) return;
    CurrentSlave = kConfigAddress;
    sendFrame(deviceInfoRead());
}

void TForm1::Button3Click(QObject*)
{
    if (!DeviceFound) return;
    CurrentSlave = kConfigAddress;
    sendFrame(writeRegisterWord(kRegisterMeasure, 1));
}

// Writes working mode, delay time and logical address, half a second apart so each echo is logged before the next.
void TForm1::Button2Click(QObject*)
{
    if (!DeviceFound) return;
    // An index of -1 (a typed text that is no item) goes out as its low byte, 255.
    WriteRegister(kRegisterMode, ComboBox3->itemIndex() & kLowByte);
    WaitMs(kCommandGapMs);
    const qint32 delay = StrToInt(Edit2->text());
    WriteRegister(kRegisterDelay, delay);
    WaitMs(kCommandGapMs);
    WriteRegister(kRegisterLogicalAddress, UpDown2->position() & kLowByte);
    WaitMs(kCommandGapMs);
}

// Asks the device for a new rate; its echo (handled by the end-of-frame step) moves the port to that rate.
void TForm1::BitBtn5Click(QObject*)
{
    if (!DeviceFound) return;
    const qint32 rate = StrToInt(ComboBox2->currentText());
    WriteRegister(kRegisterBaudRate, rate);
    WaitMs(kCommandGapMs);
    WaitMs(kCommandGapMs);
}

void TForm1::BitBtn1Click(QObject*)
{
    WriteRegister(kRegisterCommand, kCommandCalibrate);
}
void TForm1::BitBtn2Click(QObject*)
{
    WriteRegister(kRegisterCommand, kCommandPower);
}
void TForm1::BitBtn4Click(QObject*)
{
    WriteRegister(kRegisterCommand, kCommandSave);
}

void TForm1::PageControl1Change(QObject*)
{
    if (PageControl1->activePageIndex() != kDataPage) {
        if (Timer1->isActive()) pausePolling();
        Timer1->stop();
        return;
    }
    const qint64 intervalMs = qint64(StrToInt(Edit17->text())) * 1000;
    // An interval of 0 or less never ticks (a zero-interval QTimer would fire continuously); one beyond the timer's
    // range is held at its longest instead of wrapping round to a short one.
    if (intervalMs <= 0) {
        Timer1->stop();
        return;
    }
    Timer1->start(static_cast<int>(std::min<qint64>(intervalMs, std::numeric_limits<int>::max())));
}

// One poll per tick; the verdict on a slave is taken at the tick that polls the next one.
void TForm1::Timer1Timer(QObject*)
{
    if (!DeviceFound) return;
    if (!ReplySeen && isSlaveAddress(CurrentSlave)) {
        QCheckBox* box = LinkBoxes[CurrentSlave - 1];
        box->setChecked(false);
        box->setEnabled(false);
        mqttSlaveStatus(CurrentSlave, false);
    }
    finishPoll();
    CurrentSlave = (isSlaveAddress(CurrentSlave) && CurrentSlave < kLastSlave) ? CurrentSlave + 1 : kFirstSlave;
    sendFrame(distancePoll(CurrentSlave));
    m_pollHeard = orvik::PollOutcome::NoAnswer;
    m_pollRecorded = false;
}

// Only the adapter's copy of the request so far: unless an answer follows, that is what the poll came to.
void TForm1::hearPoll(const FrameMeaning& meaning)
{
    if (m_pollRecorded || LastRegister != kRegisterDistance || !isSlaveAddress(CurrentSlave)) return;
    if (pollResultOf(meaning).outcome == orvik::PollOutcome::EchoOnly) m_pollHeard = orvik::PollOutcome::EchoOnly;
}

// The poll on the line ends without a distance (the next tick, or polling stops): the record says what it came to.
void TForm1::finishPoll()
{
    if (m_pollRecorded || !isSlaveAddress(CurrentSlave)) return;
    m_pollRecorded = true;
    m_distances.addPoll(orvik::sampleTimeNow(), CurrentSlave, orvik::PollResult::without(m_pollHeard));
}

// Polling stops (the data page left, the line disconnected or lost): the record breaks every line here.
void TForm1::pausePolling()
{
    finishPoll();
    m_distances.addPause(orvik::sampleTimeNow());
}

void TForm1::WMSlaveAnswered()
{
    if (!isSlaveAddress(CurrentSlave)) return;
    QCheckBox* box = LinkBoxes[CurrentSlave - 1];
    box->setChecked(true);
    box->setEnabled(true);
    mqttSlaveStatus(CurrentSlave, true);
}

// A frame from the polled slave while its poll is outstanding is its answer, intact or damaged.
void TForm1::countAnswer(const FrameMeaning& meaning)
{
    if (!meaning.answered || LastRegister != kRegisterDistance || !isSlaveAddress(CurrentSlave)) return;
    m_stats.answered(CurrentSlave, pollResultOf(meaning).outcome, m_lastByteInUs);
    showSlaveStatistics(CurrentSlave);
}

// Every request ends the poll before it: a slave that has not answered by now is counted unanswered.
void TForm1::countRequest(const RequestFrame& frame)
{
    const quint8 unanswered = m_stats.requestSent(frame[0], lastByteOutUs(static_cast<int>(frame.size())));
    showSlaveStatistics(unanswered);
    showSlaveStatistics(frame[0]);
}

// The row's statistics as the tooltip of its label, link box and distance field, and as the description a screen
// reader gives the box and the field.
void TForm1::showSlaveStatistics(quint8 slave)
{
    const std::optional<SlaveStatistics::Counts> counts = m_stats.counts(slave);
    if (!counts) return;
    const QString text = statisticsText(*counts);
    const std::size_t row = slave - kFirstSlave;
    m_rowLabels[row]->setToolTip(text);
    for (QWidget* widget : { static_cast<QWidget*>(LinkBoxes[row]), static_cast<QWidget*>(DistanceEdits[slave]) }) {
        widget->setToolTip(text);
        widget->setAccessibleDescription(text);
    }
}

void TForm1::showAllSlaveStatistics()
{
    for (quint8 slave = kFirstSlave; slave <= kLastSlave; ++slave)
        showSlaveStatistics(slave);
}

// When the last of `bytes` just written leaves the adapter, at the line's settings (9600,N,8,1 if they cannot be read).
qint64 TForm1::lastByteOutUs(int bytes) const
{
    LineSettings settings;
    try {
        settings = parseSettings(MSComm1->settings());
    } catch (const SerialError&) {
    }
    return (m_clock.nsecsElapsed() + lineTiming(settings).wireNs(bytes)) / 1000;
}

// Digits and Backspace reach the field, Enter moves the focus on, every other character is swallowed.
void TForm1::filterDigitKey(unsigned char& Key)
{
    if (Key == '.') {
        Key = 0;
    } else if (Key == '\r') {
        focusNextChild();
    } else if (Key == '\b') {
    } else if (Key < '0' || Key > '9') {
        Key = 0;
    }
}

void TForm1::Edit17KeyPress(QObject*, unsigned char& Key)
{
    filterDigitKey(Key);
}
void TForm1::Edit1KeyPress(QObject*, unsigned char& Key)
{
    filterDigitKey(Key);
}
void TForm1::Edit2KeyPress(QObject*, unsigned char& Key)
{
    filterDigitKey(Key);
}
