/*
 * Reads options from the command line and from configuration files against one table, and draws
 * the help text from that same table. Both readers look each name up in the table by exact match,
 * refuse names the table does not allow in that place, and insert into an OptionValues map, so a
 * name given twice keeps its last value. A caller can read a file and then the command line into
 * one map to let the command line win. readFileLine splits a single line and hands quoted values
 * to quotedValue; optionsHelp lays each option out as a name column and a wrapped help column.
 */
#include "site/options.h"

#include <QFile>

namespace orvik {

namespace {

// The help starts at column 30 and lines end at 100, so help text wraps at 70 characters.
constexpr qsizetype kHelpColumn = 30;
constexpr qsizetype kHelpWidth = 100;

// A linear, case-sensitive search; null means the name is not in the table.
const Option* findOption(const Options& table, const QString& name)
{
    for (const Option& option : table)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

bool isCommentMark(QChar c)
{
    return c == u'#' || c == u';';
}

// The text inside a value that opens with '"', and what follows the closing quote.
FileLine quotedValue(const QString& key, const QString& rest)
{
    QString value;
    // Starts at 1 to skip the opening quote.
    qsizetype i = 1;
    for (; i < rest.size() && rest[i] != u'"'; ++i) {
        if (rest[i] == u'\\' && i + 1 < rest.size() && (rest[i + 1] == u'"' || rest[i + 1] == u'\\')) ++i;
        value += rest[i];
    }
    // The loop ran to the end of the line without meeting a closing quote.
    if (i >= rest.size()) return { {}, {}, QStringLiteral("the quote after %1 = is not closed").arg(key) };
    const QString after = rest.mid(i + 1).trimmed();
    // Only blank space or a comment may follow the closing quote: `"x" # note` is taken, `"x" y`
    // is refused.
    if (!after.isEmpty() && !isCommentMark(after[0]))
        return { {}, {}, QStringLiteral("text after the quoted value of %1").arg(key) };
    return { key, value, {} };
}

// The help text broken into lines of at most `width` characters (a longer word stands alone).
QStringList wrapped(const QString& text, qsizetype width)
{
    // Starting with one empty line lets the first word go in without a leading space.
    QStringList lines { QString() };
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // With a width of 70, a line of 65 characters plus a space and a 5-letter word makes 71,
        // so the word opens a new line.
        if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > width) lines << QString();
        lines.last() += (lines.last().isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return lines;
}

} // namespace

CommandLine readCommandLine(const QStringList& arguments, const Options& table, const QString& ownPrefix)
{
    CommandLine out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Checked before the prefix test, so -h counts even when other programs' arguments are
        // skipped.
        if (argument == u"--help" || argument == u"-h") return { {}, true, {} };
        // With the prefix "mqtt-", "--mqtt-host" is read, while "-platform" or "--style" is left
        // for others.
        if (!ownPrefix.isEmpty() && !argument.startsWith(QStringLiteral("--") + ownPrefix)) continue;
        if (!argument.startsWith(u"--") || argument.size() == 2)
            return { {}, false, QStringLiteral("unexpected argument '%1'").arg(argument) };
        QString name = argument.mid(2);
        std::optional<QString> value;
        // "--mqtt-port=1883" gives the name "mqtt-port" and the value "1883"; "--name=" gives an
        // empty value.
        if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const Option* option = findOption(table, name);
        if (!option) return { {}, false, QStringLiteral("unknown option --%1").arg(name) };
        if (option->where == Option::Where::FileOnly) {
            const QString why = QString::fromLatin1(option->refusedOnCommandLine);
            return { {}, false,
                why.isEmpty() ? QStringLiteral("%1 is read only from a configuration file").arg(name) : why };
        }
        // An empty value kind marks a switch: it never takes the next argument.
        if (!*option->value) {
            value = value.value_or(QStringLiteral("yes")); // a switch; --name=no is checked where it is used
        } else if (!value) {
            if (i + 1 >= arguments.size()) return { {}, false, QStringLiteral("--%1 needs a value").arg(name) };
            // The next argument is taken whatever it looks like, even one starting with "--".
            value = arguments[++i];
        }
        out.values.insert(name, *value);
    }
    return out;
}

FileLine readFileLine(const QString& text)
{
    const QString line = text.trimmed();
    // Section headers are skipped, so keys from all sections land in one map.
    if (line.isEmpty() || isCommentMark(line[0]) || line.startsWith(u'[')) return {};
    const qsizetype eq = line.indexOf(u'=');
    const QString key = line.left(eq).trimmed();
    if (eq < 0 || key.isEmpty()) return { {}, {}, QStringLiteral("'%1' is not key = value").arg(line) };
    QString rest = line.mid(eq + 1).trimmed();
    if (rest.startsWith(u'"')) return quotedValue(key, rest);
    // A comment starts at '#' or ';' that opens the value or follows blank space; "a#b" keeps its '#'.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (isCommentMark(rest[i]) && (i == 0 || rest[i - 1].isSpace())) {
            rest.truncate(i);
            break;
        }
    }
    return { key, rest.trimmed(), {} };
}

QString readOptionFile(const QString& path, const Options& table, OptionValues& values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("bad value '%1' for config: %2").arg(path, file.errorString());
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        // readLine keeps the line break; readFileLine's trimming removes it.
        const FileLine line = readFileLine(QString::fromUtf8(file.readLine()));
        if (!line.error.isEmpty()) return QStringLiteral("%1 in %2, line %3").arg(line.error, path).arg(number);
        if (line.key.isEmpty()) continue;
        const Option* option = findOption(table, line.key);
        // A key allowed only on the command line is refused in a file as if unknown.
        if (!option || option->where == Option::Where::CommandLineOnly)
            return QStringLiteral("unknown key '%1' in %2, line %3").arg(line.key, path).arg(number);
        values.insert(line.key, line.value);
    }
    return {};
}

std::optional<bool> switchValue(const QString& text)
{
    // " YES " is true; any word not listed gives nothing, so the caller can report it.
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"on" || t == u"1") return true;
    if (t == u"false" || t == u"no" || t == u"off" || t == u"0") return false;
    return std::nullopt;
}

QString optionsHelp(const Options& table)
{
    QString text;
    for (const Option& option : table) {
        const QString name = QString::fromLatin1(option.name);
        const QString value = QString::fromLatin1(option.value);
        QString left = option.where == Option::Where::FileOnly
            ? QStringLiteral("  %1 = %2 (file)").arg(name, value)
            : QStringLiteral("  --%1 %2").arg(name, value).trimmed().prepend(QStringLiteral("  "));
        const QStringList help = wrapped(QString::fromLatin1(option.help), kHelpWidth - kHelpColumn);
        // A name part of 29 characters or more gets a line of its own, and its help starts on the
        // next line at column 30.
        if (left.size() + 2 > kHelpColumn) {
            text += left + u'\n';
            left.clear();
        }
        for (const QString& line : help) {
            // After the first help line the name part is cleared, so continuation lines are padded
            // with blanks to column 30.
            text += left.leftJustified(kHelpColumn) + line + u'\n';
            left.clear();
        }
    }
    return text;
}

} // namespace orvik
