// The collector's journal: every line a person reads goes through one of these categories, in English, so
// QT_LOGGING_RULES="orvik.collector.line.info=false" (or any other rule) filters it. On a terminal a line reads as it
// is; anywhere else (the journal, a pipe) it starts with its sd-daemon priority, "<3>", "<4>", "<6>", "<7>".
//
//   qCWarning(lcLine, "slave %d: no answer", slave);
//   qCInfo(lcCsv).noquote() << text;
#pragma once

#include <QLoggingCategory>

namespace orvik::collector {

Q_DECLARE_LOGGING_CATEGORY(lcLine) // orvik.collector.line: the port, the slaves' answers, the cycle
Q_DECLARE_LOGGING_CATEGORY(lcCsv) // orvik.collector.csv: the daily files
Q_DECLARE_LOGGING_CATEGORY(lcSite) // orvik.collector.site: the broker and what was published
Q_DECLARE_LOGGING_CATEGORY(lcService) // orvik.collector.service: configuration, signals, systemd
Q_DECLARE_LOGGING_CATEGORY(lcGuests) // orvik.collector.guests: other masters on the line, their clients and counts

// Sends Qt's messages to stderr in the journal's form; called once by the program before anything is said.
void installJournal();

} // namespace orvik::collector
