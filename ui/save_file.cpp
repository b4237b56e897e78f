/*
 * Offers file choices either through a replaceable chooser kept in file-scope state or through the
 * Qt file dialog, and writes files through QSaveFile so a file is committed whole or the earlier
 * one stays. saveDebugLog builds a timestamped name, asks for a path through chooseSaveFile, then
 * hands saveAtomically a writer that streams the memo's lines into the device in buffered chunks.
 */
#include "ui/save_file.h"

#include "ui/error_report.h"
#include "ui/log_memo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace orvik {
namespace {

SaveFileChooser g_chooser;
OpenFilesChooser g_openChooser;

constexpr qsizetype kWriteChunk = 64 * 1024;

} // namespace

void setSaveFileChooser(SaveFileChooser chooser)
{
    g_chooser = std::move(chooser);
}

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName, const QString& filter)
{
    // A set chooser gets only the caption and the bare suggested name; the parent and filter are
    // used only by the dialog, which starts in the home directory.
    if (g_chooser) return g_chooser(caption, suggestedName);
    return QFileDialog::getSaveFileName(parent, caption, QDir::home().filePath(suggestedName), filter);
}

void setOpenFilesChooser(OpenFilesChooser chooser)
{
    g_openChooser = std::move(chooser);
}

QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& filter)
{
    if (g_openChooser) return g_openChooser(caption);
    return QFileDialog::getOpenFileNames(parent, caption, QDir::homePath(), filter);
}

bool saveAtomically(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    QSaveFile file(path);
    // The && chain short-circuits: a failed open skips the writer, and a writer returning false
    // skips commit, so QSaveFile discards its temporary file and errorString describes the
    // failure.
    const bool saved = file.open(QIODevice::WriteOnly) && write(file) && file.commit();
    if (!saved)
        showMessage(QCoreApplication::translate("TForm1", "无法保存文件 %1：%2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    return saved;
}

void saveDebugLog(const LogMemo& memo, QWidget* parent)
{
    // The quoted parts of the pattern are literal text, so the name is the fixed prefix, the date
    // and time digits, and the extension.
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("'orvik-log-'yyyyMMdd-HHmmss'.txt'"));
    const QString path = chooseSaveFile(parent, QCoreApplication::translate("TForm1", "保存调试信息"), name,
        QCoreApplication::translate("TForm1", "文本文件 (*.txt)"));
    // An empty path means the user cancelled, so nothing is written and no message is shown.
    if (path.isEmpty()) return;
    saveAtomically(path, [&memo](QIODevice& file) {
        QByteArray chunk;
        bool ok = true;
        memo.visitLines([&](QStringView line, std::optional<qint64> ms) {
            if (ms) {
                chunk
                    += QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
                chunk += '\t';
            }
            chunk += line.toUtf8();
            chunk += '\n';
            // The buffer is flushed only once it reaches 64 KiB; it is cleared even after a failed
            // write so it stays bounded, and ok stays false from then on.
            if (chunk.size() < kWriteChunk) return;
            ok = ok && file.write(chunk) == chunk.size();
            chunk.clear();
        });
        // The remainder may be empty; an empty write returns 0, which matches the size, so it
        // still counts as success.
        return ok && file.write(chunk) == chunk.size();
    });
}

} // namespace orvik
