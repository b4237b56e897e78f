// What one poll of a slave came to: a distance, or the reason there is none. A closed set with the value only where
// there is one, so no consumer (the record, the chart, the CSV, MQTT, the statistics) can read a distance that was
// never sent.
#pragma once

#include "modbus/frame_meaning.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace orvik {

enum class PollOutcome : quint8 {
    Distance, // an intact answer of the awaited shape
    NoAnswer, // nothing from the slave by the time the poll ended
    Damaged, // an answer from the slave that failed its CRC
    BadAnswer, // an intact answer from the slave of another shape (a register count, function or length not asked)
    EchoOnly, // only the adapter's copy of the request came back
};

struct PollResult {
    PollOutcome outcome = PollOutcome::NoAnswer;
    std::optional<qint32> distance; // 0.1 mm; present exactly when outcome is Distance

    static PollResult of(qint32 value) { return { PollOutcome::Distance, value }; }
    static PollResult without(PollOutcome outcome) { return { outcome, std::nullopt }; }
    friend bool operator==(const PollResult&, const PollResult&) = default;
};

// What the frame taken as the answer to a distance poll makes of it, the one rule of both programs: the awaited
// answer is a distance; a damaged frame from the slave is damaged; any other intact frame from it (one register, four,
// function 4, a wrong byte count, an exception, a write echo) is a bad answer and never a distance; the adapter's copy
// of the request alone is an echo; anything else (nothing, another address, a scrap) leaves the poll unanswered.
PollResult pollResultOf(const FrameMeaning& meaning);

// The outcome column of the distance CSV: "ok", "no answer", "damaged", "bad answer", "echo only".
QByteArrayView pollOutcomeWord(PollOutcome outcome);
std::optional<PollOutcome> pollOutcomeFromWord(QByteArrayView word);

} // namespace orvik
