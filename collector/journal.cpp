/*
 * Defines the collector's logging categories and a Qt message handler that writes each message as
 * one line on stderr, led by its numeric priority unless stderr is a terminal; installJournal puts
 * that handler in place.
 */
#include "collector/journal.h"

#include <cstdio>
#include <unistd.h>

namespace orvik::collector {

Q_LOGGING_CATEGORY(lcLine, "orvik.collector.line")
Q_LOGGING_CATEGORY(lcCsv, "orvik.collector.csv")
Q_LOGGING_CATEGORY(lcSite, "orvik.collector.site")
Q_LOGGING_CATEGORY(lcService, "orvik.collector.service")
Q_LOGGING_CATEGORY(lcGuests, "orvik.collector.guests")

namespace {

// sd-daemon priorities: the journal keeps them when a line starts with "<n>".
int priorityOf(QtMsgType type)
{
    switch (type) {
    case QtFatalMsg:
        return 2;
    case QtCriticalMsg:
        return 3;
    case QtWarningMsg:
        return 4;
    case QtInfoMsg:
        return 6;
    case QtDebugMsg:
        break;
    }
    return 7;
}

void writeLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Checked once, on the first message: stderr is taken to stay a terminal, or not, for the
    // whole run.
    static const bool toTerminal = ::isatty(STDERR_FILENO) == 1;
    if (toTerminal)
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    else
        std::fprintf(stderr, "<%d>%s\n", priorityOf(type), text.toUtf8().constData());
    // Each line is flushed at once so it reaches the reader without waiting for a buffer to fill.
    std::fflush(stderr);
}

} // namespace

void installJournal()
{
    qInstallMessageHandler(writeLine);
}

} // namespace orvik::collector
