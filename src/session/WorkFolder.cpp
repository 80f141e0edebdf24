/*
 * Keeps the scratch folder in the working folder, where copies of opened attachments go, together
 * with a hidden record whose first line says whether the whole folder was made by the program or
 * only the names listed below it are. createScratchFile picks the first free numbered name,
 * appends it to the record and only then makes the empty owner-only file; writeScratchCopy fills
 * that file and deletes it again when the write fails. removeCopies, run by prepareScratchFolder
 * at start and by removeScratchFolder at the end, deletes either the whole folder or just the
 * recorded names. ensureScratchFolder makes a missing folder and starts its record.
 */
#include "session/WorkFolder.h"
#include "platform/DataError.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace WorkFolder {
namespace {

// isPlainName refuses this name, so no copy can ever overwrite the record.
const QString recordName = QStringLiteral(".zendok-scratch");
// The record's first line: the folder is the program's, or only the names below it are.
const QByteArray folderMade = "Zendok scratch folder";
const QByteArray copiesOnly = "Zendok scratch copies";

QString scratchPath() { return path(scratchName()); }
QString inScratch(const QString &name) { return QDir(scratchPath()).filePath(name); }

// exists stays false when the record is missing, unreadable or starts with neither header; names
// are the non-empty lines after the header.
struct Record {
    bool exists = false;
    bool folderIsOurs = false;
    QStringList names;
};

Record readRecord()
{
    Record record;
    QFile file(inScratch(recordName));
    if (!file.open(QIODevice::ReadOnly))
        return record;
    // An empty file gives an empty first line through value(0), so it counts as foreign and
    // nothing in the folder is removed.
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.value(0) != folderMade && lines.value(0) != copiesOnly)
        return record; // not written by the program
    record.exists = true;
    record.folderIsOurs = lines.value(0) == folderMade;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines.at(i).isEmpty())
            record.names.append(QString::fromUtf8(lines.at(i)));
    return record;
}

// A name that stays inside the folder and is not the record.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && name != recordName && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(u'\n') && !name.contains(QChar(0));
}

// The header goes in only when createEmpty reports that it has just made the record. An empty line
// then writes the header alone, which is how ensureScratchFolder starts a record. A failed open, a
// short write or a failed flush returns false.
bool writeRecordLine(const QByteArray &line, const QByteArray &headerWhenNew)
{
    const QString record = inScratch(recordName);
    const bool isNew = PrivateFiles::createEmpty(record);
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // A new record with line "a.pdf" and header copiesOnly gets "Zendok scratch copies\na.pdf\n".
    const QByteArray text =
        (isNew ? headerWhenNew + '\n' : QByteArray()) + line + (line.isEmpty() ? "" : "\n");
    return file.write(text) == text.size() && file.flush();
}

// What an earlier run (or this one) left: the whole folder when it is the program's, otherwise
// only the names it recorded.
void removeCopies()
{
    const QFileInfo folder(scratchPath());
    if (!folder.isDir())
        return;
    const Record record = readRecord();
    if (!record.exists)
        return;
    // A link named "tmp" leads to a folder that is somebody's: only the recorded names go there.
    if (record.folderIsOurs && !folder.isSymLink()) {
        QDir(scratchPath()).removeRecursively();
        return;
    }
    // Only names that still exist and could not be removed are kept; names that are not plain, or
    // are already gone, leave the record.
    QStringList left;
    for (const QString &name : record.names)
        if (isPlainName(name) && QFileInfo(inScratch(name)).exists() && !QFile::remove(inScratch(name)))
            left.append(name); // still open somewhere: the next start tries again
    const QString recordPath = inScratch(recordName);
    // The record is rebuilt from nothing: the first writeRecordLine call makes it again with the
    // copiesOnly header. When nothing is left, no record remains.
    QFile::remove(recordPath);
    for (const QString &name : std::as_const(left))
        writeRecordLine(name.toUtf8(), copiesOnly);
}

// "name.ext", "name (2).ext", "name (3).ext", ...
QString numberedName(const QString &name, int number)
{
    // For example, ("report.pdf", 3) gives "report (3).pdf" and ("notes", 2) gives "notes (2)". A
    // leading dot is not taken as a suffix, so ".cfg" becomes ".cfg (2)".
    if (number == 1)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(base).arg(number).arg(suffix);
}

} // namespace

// The path is resolved against the current folder at the moment of the call.
QString path(const char *name) { return QDir::current().absoluteFilePath(QString::fromUtf8(name)); }

void ensureScratchFolder()
{
    const QString scratch = scratchPath();
    // An existing folder is kept, whoever made it. Only one that the record marks as the
    // program's, and that is not a link, is tightened.
    if (QFileInfo(scratch).isDir()) {
        if (readRecord().folderIsOurs && !QFileInfo(scratch).isSymLink())
            PrivateFiles::tighten(scratch); // made by an older version, readable by all
        return;
    }
    if (PrivateFiles::makeFolder(scratch))
        writeRecordLine({}, folderMade);
}

void prepareScratchFolder()
{
    // Removing first lets a folder left by a run that ended early go whole and come back empty,
    // with a fresh record.
    removeCopies();
    ensureScratchFolder();
}

void removeScratchFolder() { removeCopies(); }

QString createScratchFile(const QString &name)
{
    if (!isPlainName(name))
        throw DataError(QStringLiteral("附件的文件名“%1”不能用作临时文件名").arg(name));
    ensureScratchFolder();
    if (!QFileInfo(scratchPath()).isDir())
        throw DataError(
            QStringLiteral("无法创建临时文件夹“%1”").arg(QDir::toNativeSeparators(scratchPath())));
    const Record record = readRecord();
    QString chosen;
    // Number 1 is the name itself. isSymLink also counts a link whose target is missing, which
    // exists() reports as absent.
    for (int number = 1; chosen.isEmpty(); ++number) {
        const QString candidate = numberedName(name, number);
        const QFileInfo existing(inScratch(candidate));
        if (!existing.exists() && !existing.isSymLink())
            chosen = candidate;
    }
    QString target = inScratch(chosen);
    // A name already in the record, from a copy since removed, is not listed a second time.
    if (!record.names.contains(chosen) && !writeRecordLine(chosen.toUtf8(), copiesOnly))
        throw DataError(
            QStringLiteral("无法写入临时文件夹“%1”").arg(QDir::toNativeSeparators(scratchPath())));
    if (!PrivateFiles::createEmpty(target))
        throw DataError(QStringLiteral("无法创建临时文件“%1”").arg(target));
    return target;
}

QString writeScratchCopy(const QString &name, const QByteArray &content)
{
    QString target = createScratchFile(name);
    QFile file(target);
    // ExistingOnly makes the write fail rather than create a file, should the one made just before
    // be gone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) || file.write(content) != content.size() ||
        !file.flush()) {
        // The reason is read before close and remove, which could replace it.
        const QString reason = file.errorString();
        file.close();
        QFile::remove(target);
        throw DataError(QStringLiteral("无法写入临时文件“%1”：%2").arg(target, reason));
    }
    return target;
}
}
