// Options read the same way by every program: from the command line ("--name VALUE" or "--name=VALUE") and from a
// configuration file ("name = value"), one table of names for both, and the --help text drawn from that table.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

struct Option {
    enum class Where { Everywhere, CommandLineOnly, FileOnly };
    const char* name; // "--name" on the command line, "name = value" in a file, the monitor's saved key
    const char* value; // the value's kind as --help shows it ("HOST"); empty: a switch, yes or no in a file
    const char* help; // what it does, its unit and its default
    Where where = Where::Everywhere;
    // FileOnly: why the command line may not give it (the whole error line)
    const char* refusedOnCommandLine = "";
};
using Options = QList<Option>;

// By name, as given; a switch given bare on the command line holds "yes".
using OptionValues = QMap<QString, QString>;

struct CommandLine {
    OptionValues values;
    bool help = false; // --help or -h
    QString error; // one line; empty when the arguments were taken
};

// Reads `arguments` (argv[0] left out). With an empty `ownPrefix` every argument must be an option of `table`; with
// one, only "--<ownPrefix>..." arguments are this table's (unknown ones refused), and the rest are left to others,
// as the monitor leaves Qt's own options (-platform xcb) to Qt.
CommandLine readCommandLine(const QStringList& arguments, const Options& table, const QString& ownPrefix = {});

// One line of a configuration file: blank, a whole-line comment (# or ;) or a [section] gives no key. A comment may
// follow a value after blank space; a value in double quotes keeps '#' and ';' (\" and \\ inside stand for " and \).
struct FileLine {
    QString key; // empty: nothing to take from the line
    QString value;
    QString error; // why the line cannot be read
};
FileLine readFileLine(const QString& line);

// Adds the file's keys to `values`; a later line wins. Returns one line saying why the file was refused, or nothing.
QString readOptionFile(const QString& path, const Options& table, OptionValues& values);

// yes/no, true/false, on/off, 1/0 in any case.
std::optional<bool> switchValue(const QString& text);

// "  --name VALUE    what it does" per option the command line takes, wrapped to 100 columns.
QString optionsHelp(const Options& table);

} // namespace orvik
