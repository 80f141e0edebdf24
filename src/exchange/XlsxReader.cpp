#include "exchange/ImportLimits.h"
#include "exchange/Workbook.h"
#include "platform/DataError.h"
#include "platform/JobProgress.h"
#include "platform/XmlText.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace exchange {
namespace {

constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;

struct Relationship {
    QString type;   // full relationship type URI
    QString target; // part name inside the package, without a leading slash
};

bool typeIs(const QString &type, QStringView kind) { return type.endsWith(u'/' + kind.toString()); }

// The folder of a part name, with a trailing slash ("xl/" for "xl/workbook.xml").
QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// The relationships part that belongs to a part ("xl/_rels/workbook.xml.rels").
QString relsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

[[noreturn]] void damaged(const QString &part)
{
    throw DataError(QStringLiteral("工作簿已损坏，无法读取其中的 %1").arg(part));
}

void checkXml(const QXmlStreamReader &xml, const QString &part)
{
    if (xml.hasError())
        throw DataError(QStringLiteral("工作簿已损坏：%1 第%2行：%3")
                            .arg(part)
                            .arg(xml.lineNumber())
                            .arg(xml.errorString()));
}

// The inflated bytes read from the package's parts, for the progress of an import.
struct ReadMeter {
    JobProgress *progress = nullptr;
    qint64 read = 0;
    void add(qint64 bytes)
    {
        read += bytes;
        if (progress)
            progress->setDone(read);
    }
};

// One part of the package, inflated as it is read and never held whole. More than
// importLimits().largestPart bytes, stated or found, refuse the part: a small file can inflate to
// gigabytes.
class PartDevice : public QIODevice {
public:
    PartDevice(QuaZip &zip, const QString &part, ReadMeter &meter)
        : m_file(&zip), m_part(part), m_meter(meter)
    {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            damaged(part);
        if (info.flags & 1)
            throw DataError(QStringLiteral("工作簿设置了密码，无法读取。请在 Excel 中取消密码后再导入。"));
        m_stated = info.uncompressedSize;
        if (m_stated > quint64(importLimits().largestPart))
            tooLarge();
        if (!m_file.open(QIODevice::ReadOnly))
            damaged(part);
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }

    // Reads what the XML reader left and checks the part's length and checksum.
    void finish()
    {
        char scratch[16384];
        while (readData(scratch, sizeof scratch) > 0) {}
        checkRead();
        const quint64 read = m_read;
        m_file.close(); // compares the checksum of everything read
        if (m_file.getZipError() != UNZ_OK || read != m_stated)
            damaged(m_part);
    }

    // After the XML reader stopped: a read that failed tells more than the reader's complaint.
    void checkRead() const
    {
        if (m_tooLarge)
            tooLarge();
        if (m_failed)
            damaged(m_part);
    }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        if (m_tooLarge || m_failed)
            return -1;
        const qint64 got = m_file.read(data, size);
        if (got < 0 || m_file.getZipError() != UNZ_OK) {
            m_failed = true;
            return -1;
        }
        m_read += quint64(got);
        m_meter.add(got);
        if (m_read > quint64(importLimits().largestPart) || m_read > m_stated) {
            m_tooLarge = m_read > quint64(importLimits().largestPart);
            m_failed = !m_tooLarge;
            return -1;
        }
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    [[noreturn]] void tooLarge() const
    {
        throw DataError(QStringLiteral("工作簿中的 %1 解压后超过 %2 MB，无法导入。请把数据分成几个工作簿。")
                            .arg(m_part)
                            .arg(megabytes(importLimits().largestPart)));
    }

    QuaZipFile m_file;
    QString m_part;
    ReadMeter &m_meter;
    quint64 m_stated = 0;
    quint64 m_read = 0;
    bool m_tooLarge = false;
    bool m_failed = false;
};

// A part read through the XML reader.
class PartXml {
public:
    PartXml(QuaZip &zip, const QString &part, ReadMeter &meter) : m_device(zip, part, meter), m_part(part)
    {
        m_xml.setDevice(&m_device);
    }

    QXmlStreamReader &xml() { return m_xml; }

    // After the XML reader's last token: its errors, then the rest of the part.
    void finish()
    {
        check();
        m_device.finish();
    }
    void check()
    {
        if (m_xml.hasError())
            m_device.checkRead();
        checkXml(m_xml, m_part);
    }

private:
    PartDevice m_device;
    QString m_part;
    QXmlStreamReader m_xml;
};

class Package {
public:
    Package(const QString &path, JobProgress *progress) : m_zip(path)
    {
        m_meter.progress = progress;
        if (!m_zip.open(QuaZip::mdUnzip))
            throw DataError(QStringLiteral("工作簿已损坏，无法作为 .xlsx 文件打开"));
    }
    ~Package() { m_zip.close(); }

    bool has(const QString &part) { return m_zip.setCurrentFile(part, QuaZip::csInsensitive); }

    std::unique_ptr<PartXml> open(const QString &part)
    {
        if (!m_zip.setCurrentFile(part, QuaZip::csInsensitive))
            throw DataError(QStringLiteral("工作簿不完整：缺少 %1").arg(part));
        return std::make_unique<PartXml>(m_zip, part, m_meter);
    }

    // The inflated size the package states for a part; 0 when it has no such part.
    qint64 statedSize(const QString &part)
    {
        QuaZipFileInfo64 info;
        if (!has(part) || !m_zip.getCurrentFileInfo(&info))
            return 0;
        return qint64(
            std::min<quint64>(info.uncompressedSize, quint64(std::numeric_limits<qint64>::max() / 4)));
    }

    // From here on the progress counts from 0 towards `total` inflated bytes.
    void countTowards(qint64 total)
    {
        m_meter.read = 0;
        if (m_meter.progress) {
            m_meter.progress->setTotal(total);
            m_meter.progress->setDone(0);
        }
    }

    // Relationships of a part: Id -> relationship, targets resolved against the part's folder.
    QHash<QString, Relationship> relationships(const QString &part)
    {
        QHash<QString, Relationship> result;
        const QString relsPart = relsOf(part);
        if (!has(relsPart))
            return result;
        const auto rels = open(relsPart);
        QXmlStreamReader &xml = rels->xml();
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (a.value(QLatin1StringView("TargetMode")) == u"External")
                continue;
            QString target = QUrl::fromPercentEncoding(a.value(QLatin1StringView("Target")).toUtf8());
            target = target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(folderOf(part) + target);
            result.insert(a.value(QLatin1StringView("Id")).toString(),
                          {a.value(QLatin1StringView("Type")).toString(), target});
        }
        rels->finish();
        return result;
    }

private:
    QuaZip m_zip;
    ReadMeter m_meter;
};

// The text of a shared string item or an inline string: every run's text, without phonetic guides.
QString richText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr")
                xml.skipCurrentElement();
            else if (xml.name() == u"t")
                text += elementText(xml);
            else
                ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return text;
}

bool parseReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        const char16_t ch = ref.at(i).toUpper().unicode();
        if (ch < u'A' || ch > u'Z')
            return false;
        c = c * 26 + (ch - u'A' + 1);
        if (c > maxColumns)
            return false;
        ++i;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || r < 1 || r > maxRows)
        return false;
    row = r;
    column = c;
    return true;
}

// The shared strings, kept in a scratch file instead of memory (a sheet of a million rows can hold
// millions of them): each as its length and UTF-16 units, with the offset of every 64th in memory.
// Sheets ask for them mostly in rising order, which reads the file straight on.
class StringStore {
public:
    StringStore()
    {
        if (!m_file.open())
            throw DataError(QStringLiteral("无法建立临时文件：%1").arg(m_file.errorString()));
    }

    void append(const QString &text)
    {
        if (m_count % stride == 0)
            m_offsets.append(m_end);
        const qint32 length = qint32(std::min<qsizetype>(text.size(), std::numeric_limits<qint32>::max()));
        write(reinterpret_cast<const char *>(&length), sizeof length);
        write(reinterpret_cast<const char *>(text.utf16()), qint64(length) * 2);
        ++m_count;
    }

    // Done appending.
    void seal()
    {
        if (!m_file.flush())
            failed();
        m_next = -1;
    }

    qint64 size() const { return m_count; }

    QString at(qint64 index)
    {
        if (index < m_next || index >= m_next + stride || m_next < 0) { // not a little ahead
            if (!m_file.seek(m_offsets.at(index / stride)))
                failed();
            m_next = index / stride * stride;
        }
        QString text;
        for (; m_next <= index; ++m_next) {
            qint32 length = 0;
            if (m_file.read(reinterpret_cast<char *>(&length), sizeof length) != sizeof length || length < 0)
                failed();
            if (m_next < index) {
                if (m_file.skip(qint64(length) * 2) != qint64(length) * 2)
                    failed();
                continue;
            }
            text.resize(length);
            if (m_file.read(reinterpret_cast<char *>(text.data()), qint64(length) * 2) != qint64(length) * 2)
                failed();
        }
        return text;
    }

private:
    static constexpr qint64 stride = 64;

    void write(const char *data, qint64 size)
    {
        if (m_file.write(data, size) != size)
            failed();
        m_end += size;
    }
    [[noreturn]] void failed() const
    {
        throw DataError(QStringLiteral("无法使用临时文件：%1").arg(m_file.errorString()));
    }

    QTemporaryFile m_file;
    QList<qint64> m_offsets; // of entries 0, stride, 2 * stride, ...
    qint64 m_end = 0;
    qint64 m_count = 0;
    qint64 m_next = -1; // the entry at the file's position (-1: unknown)
};

// A cell of the sheet: where and what, its value not yet turned into text.
struct RawCell {
    int row = 0;
    int column = 0;
    QString type;
    int style = 0;
    QString value;
    QString inlineText;
    bool hasValue = false;
};

} // namespace

// The first worksheet of a package, with what its cells need (shared strings, date styles).
// The sheet is read twice as a stream: once whole at open, so a damaged sheet is refused before
// anything is imported, then row by row as the rows are asked for. The progress counts the
// inflated bytes of the shared strings, the styles and the sheet twice.
class XlsxBook {
public:
    XlsxBook(const QString &path, int lastColumn, JobProgress *progress)
        : m_package(path, progress), m_lastColumn(lastColumn), m_progress(progress)
    {
        const QString workbook = workbookPart();
        const auto rels = m_package.relationships(workbook);
        m_sheet = firstWorksheet(workbook, rels);
        qint64 total = 2 * m_package.statedSize(m_sheet);
        for (const Relationship &r : rels)
            if (typeIs(r.type, u"sharedStrings") || typeIs(r.type, u"styles"))
                total += m_package.statedSize(r.target);
        m_package.countTowards(total);
        for (const Relationship &r : rels) {
            if (typeIs(r.type, u"sharedStrings"))
                readSharedStrings(r.target);
            else if (typeIs(r.type, u"styles"))
                readStyles(r.target);
        }
        m_strings.seal();
        // Every row and cell checked, nothing kept.
        restart();
        int number = 0;
        while (nextRow(number, false))
            stopIfCancelled(m_progress);
        m_part->finish();
        restart();
    }

    QString cellText(int row, int column)
    {
        if (row < 1 || column < 1 || column > m_lastColumn)
            return QString();
        if (row == m_row)
            return m_cells.value(column);
        if (row <= m_passed)
            restart(); // behind the rows read: from the top again
        while (m_pendingRow == 0 || m_pendingRow < row) {
            if (m_pendingRow != 0) {
                m_part->xml().skipCurrentElement();
                m_passed = m_pendingRow;
                m_pendingRow = 0;
            }
            if (!nextRowStart())
                return QString();
        }
        if (m_pendingRow > row)
            return QString(); // no such row in the sheet
        int number = 0;
        nextRow(number, true);
        return m_cells.value(column);
    }

private:
    QString workbookPart()
    {
        for (const Relationship &r : m_package.relationships(QStringLiteral("")))
            if (typeIs(r.type, u"officeDocument"))
                return r.target;
        if (m_package.has(QStringLiteral("xl/workbook.xml")))
            return QStringLiteral("xl/workbook.xml");
        throw DataError(QStringLiteral("文件不是 Excel 工作簿：其中没有工作簿部分"));
    }

    // The first sheet in workbook order that is a worksheet (chart sheets do not count).
    QString firstWorksheet(const QString &workbook, const QHash<QString, Relationship> &rels)
    {
        const auto part = m_package.open(workbook);
        QXmlStreamReader &xml = part->xml();
        QString first;
        while (!xml.atEnd() && first.isEmpty()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"workbookPr") {
                const auto flag = xml.attributes().value(QLatin1StringView("date1904"));
                m_date1904 = flag == u"1" || flag == u"true";
            } else if (xml.name() == u"sheet") {
                QString id;
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                        id = a.value().toString();
                const auto it = rels.constFind(id);
                if (it != rels.constEnd() && typeIs(it->type, u"worksheet"))
                    first = it->target;
            }
        }
        part->finish();
        if (first.isEmpty())
            throw DataError(QStringLiteral("工作簿中没有工作表"));
        return first;
    }

    void readSharedStrings(const QString &name)
    {
        const auto part = m_package.open(name);
        QXmlStreamReader &xml = part->xml();
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
                m_strings.append(richText(xml));
                stopIfCancelled(m_progress);
            }
        }
        part->finish();
    }

    void readStyles(const QString &name)
    {
        const auto part = m_package.open(name);
        QXmlStreamReader &xml = part->xml();
        QHash<int, QString> codes;
        QString section;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement &&
                (xml.name() == u"numFmts" || xml.name() == u"cellXfs" || xml.name() == u"cellStyleXfs"))
                section.clear();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"numFmts" || xml.name() == u"cellXfs" || xml.name() == u"cellStyleXfs") {
                section = xml.name().toString();
            } else if (section == u"numFmts" && xml.name() == u"numFmt") {
                codes.insert(xml.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                             xml.attributes().value(QLatin1StringView("formatCode")).toString());
            } else if (section == u"cellXfs" && xml.name() == u"xf") {
                const int id = xml.attributes().value(QLatin1StringView("numFmtId")).toInt();
                const auto code = codes.constFind(id);
                m_dateStyles.append(code != codes.constEnd() ? workbooktext::isDateFormat(*code)
                                                             : workbooktext::isBuiltinDateFormat(id));
                xml.skipCurrentElement();
            }
        }
        part->finish();
    }

    // Opens the sheet again and goes to its first row.
    void restart()
    {
        m_part.reset();
        m_part = m_package.open(m_sheet);
        m_row = 0;
        m_passed = 0;
        m_pendingRow = 0;
        m_inData = false;
        m_dataDone = false;
        m_cells.clear();
    }

    // Reads on to the start of the next row element and notes its number in m_pendingRow; false at
    // the end of the sheet's data.
    bool nextRowStart()
    {
        QXmlStreamReader &xml = m_part->xml();
        while (!m_dataDone && !xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData") {
                m_dataDone = true; // what follows (print settings, drawings) holds no cell
                break;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"sheetData") {
                m_inData = true;
            } else if (m_inData && xml.name() == u"row") {
                const auto r = xml.attributes().value(QLatin1StringView("r"));
                bool ok = true;
                const int row = r.isEmpty() ? m_passed + 1 : r.toInt(&ok);
                if (!ok || row < 1 || row > maxRows)
                    fail(QStringLiteral("行号无效"));
                if (row <= m_passed)
                    fail(QStringLiteral("第%1行排在第%2行之后").arg(row).arg(m_passed));
                m_pendingRow = row;
                return true;
            } else if (m_inData) {
                xml.skipCurrentElement();
            }
        }
        m_part->check();
        return false;
    }

    // Reads the next row whole: its number and, when `keep`, the text of its cells up to the last
    // column used. False at the end of the sheet's data.
    bool nextRow(int &number, bool keep)
    {
        if (m_pendingRow == 0 && !nextRowStart())
            return false;
        number = m_pendingRow;
        m_pendingRow = 0;
        m_cells.clear();
        QXmlStreamReader &xml = m_part->xml();
        int column = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"row")
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() != u"c") {
                xml.skipCurrentElement();
                continue;
            }
            RawCell cell = readCell(number, column + 1);
            column = cell.column;
            if (cell.row != number)
                fail(QStringLiteral("单元格 %1 不在第%2行")
                         .arg(workbooktext::cellName(cell.row, cell.column))
                         .arg(number));
            const bool used = cell.column <= m_lastColumn;
            const QString text = cellText(cell, keep && used);
            if (keep && used && !text.isEmpty())
                m_cells.insert(cell.column, text);
        }
        m_part->check();
        m_row = number;
        m_passed = number;
        return true;
    }

    // Reads the cell element to its end.
    RawCell readCell(int row, int column)
    {
        QXmlStreamReader &xml = m_part->xml();
        const QXmlStreamAttributes a = xml.attributes();
        RawCell cell;
        cell.row = row;
        cell.column = column;
        const auto ref = a.value(QLatin1StringView("r"));
        if (!ref.isEmpty() && !parseReference(ref, cell.row, cell.column))
            fail(QStringLiteral("单元格位置 '%1' 无效").arg(ref));
        if (cell.column > maxColumns)
            fail(QStringLiteral("单元格在行外"));
        cell.type = a.value(QLatin1StringView("t")).toString();
        cell.style = a.value(QLatin1StringView("s")).toInt();
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"c")
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"v") {
                cell.value = xml.readElementText();
                cell.hasValue = true;
            } else if (xml.name() == u"is") {
                cell.inlineText = richText(xml);
            } else {
                xml.skipCurrentElement(); // the formula text and extensions: the cached value is what counts
            }
        }
        m_part->check();
        return cell;
    }

    // The cell's value as text; only checked, and no text made, unless `make`.
    QString cellText(const RawCell &cell, bool make)
    {
        const QString &type = cell.type;
        if (type == u"inlineStr")
            return cell.inlineText;
        if (!cell.hasValue)
            return QString();
        const QString &value = cell.value;
        if (type == u"s") {
            bool ok = false;
            const qint64 index = value.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= m_strings.size())
                fail(QStringLiteral("共享字符串序号 '%1' 无效").arg(value));
            return make ? m_strings.at(index) : QString();
        }
        if (!make)
            return QString();
        if (type == u"str" || type == u"e")
            return value;
        if (type == u"b")
            return value.trimmed() == u"1" || value.trimmed() == u"true" ? QStringLiteral("TRUE")
                                                                         : QStringLiteral("FALSE");
        if (type == u"d") {
            QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            if (!when.isValid())
                return value;
            const QString date = workbooktext::date(when.date());
            return when.time() == QTime(0, 0) ? date
                                              : date + u' ' + when.time().toString(QStringLiteral("H:mm:ss"));
        }
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (!ok)
            return value;
        if (cell.style >= 0 && cell.style < m_dateStyles.size() && m_dateStyles.at(cell.style))
            return workbooktext::fromSerial(number, m_date1904);
        return workbooktext::number(number);
    }

    [[noreturn]] void fail(const QString &reason) const
    {
        throw DataError(QStringLiteral("工作簿已损坏：%1 第%2行：%3")
                            .arg(m_sheet)
                            .arg(m_part->xml().lineNumber())
                            .arg(reason));
    }

    Package m_package;
    const int m_lastColumn;
    JobProgress *m_progress;
    QString m_sheet;
    bool m_date1904 = false;
    StringStore m_strings;
    QList<bool> m_dateStyles; // by cell style index
    std::unique_ptr<PartXml> m_part;
    bool m_inData = false;
    bool m_dataDone = false;
    int m_row = 0;        // the row whose cells m_cells holds (0: none)
    int m_passed = 0;     // the last row read or passed over
    int m_pendingRow = 0; // a row whose start was read and its cells not yet (0: none)
    QHash<int, QString> m_cells;
};

XlsxReader::XlsxReader(int lastColumn, JobProgress *progress) : m_lastColumn(lastColumn), m_progress(progress)
{
}

XlsxReader::~XlsxReader() = default;

void XlsxReader::open(const QString &path)
{
    close();
    m_book = std::make_unique<XlsxBook>(path, m_lastColumn, m_progress);
}

QString XlsxReader::cellText(int row, int column)
{
    if (!m_book)
        throw DataError(QStringLiteral("工作簿没有打开"));
    return m_book->cellText(row, column);
}

void XlsxReader::close() { m_book.reset(); }

} // namespace exchange
