// The per-frame work of the link core: building a request, assembling a reply as text, decoding it, showing a value.
#include "modbus/crc16.h"
#include "modbus/frame_meaning.h"
#include "modbus/reply_decoder.h"
#include "modbus/request_frame.h"
#include "modbus/rx_assembly.h"
#include "records/distance_text.h"
#include "serial/port_names.h"

#include <benchmark/benchmark.h>

using namespace orvik;

namespace {

// Each byte is narrowed to char one at a time, so values above 0x7F keep their bit pattern in the
// array.
QByteArray bytesOf(std::initializer_list<quint8> bytes)
{
    QByteArray out;
    for (quint8 b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

void crcOfRequest(benchmark::State& state)
{
    // The buffer starts zeroed and gets the request frame copied to its front once; only the CRC
    // call is timed.
    ScratchBuffer scratch {};
    const RequestFrame frame = deviceInfoRead();
    std::copy(frame.begin(), frame.end(), scratch.begin());
    for (auto _ : state) {
        // Marking the buffer as possibly changed each pass stops the compiler from working out the
        // CRC of constant bytes once and reusing it.
        benchmark::DoNotOptimize(scratch);
        benchmark::DoNotOptimize(CalcCrc16(scratch, 0, 5));
    }
}
BENCHMARK(crcOfRequest);

void buildPoll(benchmark::State& state)
{
    // The slave cycles through 1 to 16: slave % 16 + 1 turns 16 into 1 and 3 into 4, so successive
    // polls differ.
    quint8 slave = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(distancePoll(slave));
        slave = static_cast<quint8>(slave % 16 + 1);
    }
}
BENCHMARK(buildPoll);

// A 9-byte distance reply appended as hex text, then the text emptied as the end of frame does.
void appendDistanceReply(benchmark::State& state)
{
    const QByteArray reply = bytesOf({ 0x03, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x0D, 0xE1 });
    QString rxText;
    qint32 rxCount = 0;
    for (auto _ : state) {
        appendReceived(rxText, rxCount, static_cast<int>(reply.size()), reply);
        benchmark::DoNotOptimize(rxText.constData());
        // Emptying the text and its count each pass makes every pass append nine bytes to an empty
        // text rather than to a growing one.
        rxText.clear();
        rxCount = 0;
    }
}
BENCHMARK(appendDistanceReply);

// The window's text decoded, then CRC check, answer rules and fields of a 17-byte device-information reply.
void decodeDeviceInfoReply(benchmark::State& state)
{
    const QByteArray reply = bytesOf(
        { 0x01, 0x03, 0x0C, 0x00, 0x02, 0x00, 0x07, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0xE2, 0x40, 0xCE, 0xA8 });
    QString rxText;
    qint32 rxCount = 0;
    // The text is built once before the loop, so the loop times only turning it back into bytes
    // and interpreting them.
    appendReceived(rxText, rxCount, static_cast<int>(reply.size()), reply);
    const SentRequest asked { kConfigAddress, kRegisterDeviceInfo, deviceInfoRead() };
    for (auto _ : state) {
        const FrameMeaning meaning = interpretFrame(rxTextBytes(rxText, rxCount), asked);
        benchmark::DoNotOptimize(meaning);
    }
    // The check runs after the timed loop on the raw bytes, so a reply that fails to decode skips
    // the result without adding to the time.
    if (interpretFrame(reply, asked).kind != FrameKind::DeviceInfo)
        state.SkipWithError("the reply did not decode as device information");
}
BENCHMARK(decodeDeviceInfoReply);

void distanceTextWithPoint(benchmark::State& state)
{
    qint32 value = 123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(distanceText(value, QLatin1Char('.')));
        // Stepping by 7 makes each call format a different number.
        value += 7;
    }
}
BENCHMARK(distanceTextWithPoint);

void distanceTextInLocale(benchmark::State& state)
{
    qint32 value = 123456;
    for (auto _ : state) {
        // This is the overload without a separator, timed against the explicit '.' case above.
        benchmark::DoNotOptimize(distanceText(value));
        value += 7;
    }
}
BENCHMARK(distanceTextInLocale);

void sortEightPortNames(benchmark::State& state)
{
    // The names are unordered and mix case and one- and two-digit numbers.
    const QStringList names { "COM8", "COM3", "com1", "COM10", "COM2", "COM12", "COM4", "COM11" };
    for (auto _ : state)
        benchmark::DoNotOptimize(sortPortNames(names));
}
BENCHMARK(sortEightPortNames);

} // namespace

BENCHMARK_MAIN();
