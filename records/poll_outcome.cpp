/*
 * Maps between PollOutcome and the words of the CSV's outcome column through one table, and turns
 * a decoded frame into a PollResult.
 */
#include "records/poll_outcome.h"

#include <array>
#include <utility>

namespace orvik {

namespace {

constexpr std::array<std::pair<PollOutcome, QByteArrayView>, 5> kWords { {
    { PollOutcome::Distance, "ok" },
    { PollOutcome::NoAnswer, "no answer" },
    { PollOutcome::Damaged, "damaged" },
    { PollOutcome::BadAnswer, "bad answer" },
    { PollOutcome::EchoOnly, "echo only" },
} };

} // namespace

QByteArrayView pollOutcomeWord(PollOutcome outcome)
{
    for (const auto& [o, word] : kWords)
        if (o == outcome) return word;
    // An outcome not in the table gives an empty view.
    return {};
}

PollResult pollResultOf(const FrameMeaning& meaning)
{
    // Frames of kind Damaged, DeviceInfo, BaudConfirmed or Other count only when meaning.answered
    // is set; otherwise they fall through to NoAnswer, as TooShort and ForeignAddress always do.
    switch (meaning.kind) {
    case FrameKind::Distance:
        return PollResult::of(meaning.distance);
    case FrameKind::Damaged:
        if (meaning.answered) return PollResult::without(PollOutcome::Damaged);
        break;
    case FrameKind::Echo:
        return PollResult::without(PollOutcome::EchoOnly);
    case FrameKind::DeviceInfo:
    case FrameKind::BaudConfirmed:
    case FrameKind::Other:
        if (meaning.answered) return PollResult::without(PollOutcome::BadAnswer);
        break;
    case FrameKind::TooShort:
    case FrameKind::ForeignAddress:
        break;
    }
    return PollResult::without(PollOutcome::NoAnswer);
}

std::optional<PollOutcome> pollOutcomeFromWord(QByteArrayView word)
{
    // The match is exact and case-sensitive; an unknown word gives nullopt, which makes parseRow
    // reject the line.
    for (const auto& [o, w] : kWords)
        if (w == word) return o;
    return std::nullopt;
}

} // namespace orvik
