#include "exchange/Workbook.h"
#include "platform/DataError.h"

#include <QDateTime>
#include <QDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace exchange {
namespace {

constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;
constexpr qint64 maxPartSize = qint64(1) << 30; // no sheet of a real catalogue comes near this

quint64 cellKey(int row, int column) { return (quint64(row) << 16) | quint64(column); }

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

class Package {
public:
    explicit Package(const QString &path) : m_zip(path)
    {
        if (!m_zip.open(QuaZip::mdUnzip))
            throw DataError(QStringLiteral("工作簿已损坏，无法作为 .xlsx 文件打开"));
    }
    ~Package() { m_zip.close(); }

    bool has(const QString &part) { return m_zip.setCurrentFile(part, QuaZip::csInsensitive); }

    QByteArray read(const QString &part)
    {
        if (!m_zip.setCurrentFile(part, QuaZip::csInsensitive))
            throw DataError(QStringLiteral("工作簿不完整：缺少 %1").arg(part));
        QuaZipFileInfo64 info;
        if (!m_zip.getCurrentFileInfo(&info))
            damaged(part);
        if (info.flags & 1)
            throw DataError(QStringLiteral("工作簿设置了密码，无法读取。请在 Excel 中取消密码后再导入。"));
        if (info.uncompressedSize > quint64(maxPartSize))
            throw DataError(QStringLiteral("工作簿中的 %1 太大，无法读取").arg(part));
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            damaged(part);
        QByteArray data = file.readAll();
        const bool readOk = file.getZipError() == UNZ_OK;
        file.close(); // checks the CRC of what was read
        if (!readOk || file.getZipError() != UNZ_OK || quint64(data.size()) != info.uncompressedSize)
            damaged(part);
        return data;
    }

    // Relationships of a part: Id -> relationship, targets resolved against the part's folder.
    QHash<QString, Relationship> relationships(const QString &part)
    {
        QHash<QString, Relationship> result;
        const QString relsPart = relsOf(part);
        if (!has(relsPart))
            return result;
        QXmlStreamReader xml(read(relsPart));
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
        checkXml(xml, relsPart);
        return result;
    }

    static void checkXml(const QXmlStreamReader &xml, const QString &part)
    {
        if (xml.hasError())
            throw DataError(QStringLiteral("工作簿已损坏：%1 第%2行：%3")
                                .arg(part)
                                .arg(xml.lineNumber())
                                .arg(xml.errorString()));
    }

private:
    [[noreturn]] static void damaged(const QString &part)
    {
        throw DataError(QStringLiteral("工作簿已损坏，无法读取其中的 %1").arg(part));
    }

    QuaZip m_zip;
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
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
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

class XlsxLoader {
public:
    explicit XlsxLoader(const QString &path) : m_package(path) {}

    QHash<quint64, QString> load()
    {
        const QString workbook = workbookPart();
        const auto rels = m_package.relationships(workbook);
        const QString sheet = firstWorksheet(workbook, rels);
        for (const Relationship &r : rels) {
            if (typeIs(r.type, u"sharedStrings"))
                readSharedStrings(r.target);
            else if (typeIs(r.type, u"styles"))
                readStyles(r.target);
        }
        readSheet(sheet);
        return std::move(m_cells);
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
        QXmlStreamReader xml(m_package.read(workbook));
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
        Package::checkXml(xml, workbook);
        if (first.isEmpty())
            throw DataError(QStringLiteral("工作簿中没有工作表"));
        return first;
    }

    void readSharedStrings(const QString &part)
    {
        QXmlStreamReader xml(m_package.read(part));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                m_strings.append(richText(xml));
        }
        Package::checkXml(xml, part);
    }

    void readStyles(const QString &part)
    {
        QXmlStreamReader xml(m_package.read(part));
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
        Package::checkXml(xml, part);
    }

    void readSheet(const QString &part)
    {
        QXmlStreamReader xml(m_package.read(part));
        int row = 0;
        int column = 0;
        bool inData = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData")
                break; // what follows (print settings, drawings) holds no cell
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"sheetData") {
                inData = true;
            } else if (!inData) {
                continue;
            } else if (xml.name() == u"row") {
                const auto r = xml.attributes().value(QLatin1StringView("r"));
                row = r.isEmpty() ? row + 1 : r.toInt();
                column = 0;
                if (row < 1 || row > maxRows)
                    fail(xml, part, QStringLiteral("行号无效"));
            } else if (xml.name() == u"c") {
                const QXmlStreamAttributes a = xml.attributes();
                const auto ref = a.value(QLatin1StringView("r"));
                int cellRow = row;
                int cellColumn = column + 1;
                if (!ref.isEmpty() && !parseReference(ref, cellRow, cellColumn))
                    fail(xml, part, QStringLiteral("单元格位置 '%1' 无效").arg(ref));
                if (cellRow < 1 || cellColumn > maxColumns)
                    fail(xml, part, QStringLiteral("单元格在行外"));
                column = cellColumn;
                const QString text = cellValue(xml, a, part);
                if (!text.isEmpty())
                    m_cells.insert(cellKey(cellRow, cellColumn), text);
            }
        }
        Package::checkXml(xml, part);
    }

    // Reads the cell element to its end and gives its value as text.
    QString cellValue(QXmlStreamReader &xml, const QXmlStreamAttributes &a, const QString &part)
    {
        const QString type = a.value(QLatin1StringView("t")).toString();
        const int style = a.value(QLatin1StringView("s")).toInt();
        QString value;
        QString inlineText;
        bool hasValue = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"c")
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"v") {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == u"is") {
                inlineText = richText(xml);
            } else {
                xml.skipCurrentElement(); // the formula text and extensions: the cached value is what counts
            }
        }
        Package::checkXml(xml, part);

        if (type == u"inlineStr")
            return inlineText;
        if (!hasValue)
            return QString();
        if (type == u"s") {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= m_strings.size())
                fail(xml, part, QStringLiteral("共享字符串序号 '%1' 无效").arg(value));
            return m_strings.at(index);
        }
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
        if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style))
            return workbooktext::fromSerial(number, m_date1904);
        return workbooktext::number(number);
    }

    [[noreturn]] static void fail(const QXmlStreamReader &xml, const QString &part, const QString &reason)
    {
        throw DataError(
            QStringLiteral("工作簿已损坏：%1 第%2行：%3").arg(part).arg(xml.lineNumber()).arg(reason));
    }

    Package m_package;
    bool m_date1904 = false;
    QStringList m_strings;
    QList<bool> m_dateStyles; // by cell style index
    QHash<quint64, QString> m_cells;
};

} // namespace

void XlsxReader::open(const QString &path)
{
    close();
    m_cells = XlsxLoader(path).load();
}

QString XlsxReader::cellText(int row, int column) { return m_cells.value(cellKey(row, column)); }

void XlsxReader::close() { m_cells.clear(); }

} // namespace exchange
