/*
 * Writes a query's result set as one XML document and reads such documents back. saveDatasetXml
 * builds the whole document in memory with writeValue, then replaces the file through QSaveFile.
 * Reading goes through DatasetParser, which pulls one element at a time from a QXmlStreamReader
 * and hands the field list once, then each row, to a DatasetVisitor's callbacks. parseDatasetXml
 * and loadDatasetXml wrap the same reading in collect(), which keeps every row. Every reading
 * failure is thrown as DataError carrying the reader's current line.
 */
#include "exchange/DatasetXml.h"
#include "exchange/ImportLimits.h"
#include "platform/DataError.h"
#include "platform/FDQuery.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace exchange {
namespace {

// parse compares the root's attributes with these exactly, so files written with other values are
// refused.
const QString formatName = QStringLiteral("zendok-dataset");
const QString formatVersion = QStringLiteral("1");

// Characters an XML 1.0 text node carries unchanged (CR would come back as LF).
bool carriesText(const QString &text)
{
    // Walks UTF-16 units. Tab and LF pass; CR, other codes below 0x20, U+FFFE and U+FFFF fail. A
    // high surrogate needs a low one right after it, which is then skipped, and a low surrogate
    // met alone fails. For example, "a\r" gives false.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\t' || c == u'\n')
            continue;
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

void writeValue(QXmlStreamWriter &xml, const QVariant &value)
{
    xml.writeStartElement(QStringLiteral("v"));
    if (value.isNull()) {
        xml.writeAttribute(QStringLiteral("null"), QStringLiteral("true"));
    } else {
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt:
            xml.writeAttribute(QStringLiteral("kind"), QStringLiteral("integer"));
            xml.writeCharacters(QString::number(value.toLongLong()));
            break;
        case QMetaType::Double:
            xml.writeAttribute(QStringLiteral("kind"), QStringLiteral("real"));
            xml.writeCharacters(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
            break;
        case QMetaType::QByteArray:
            xml.writeAttribute(QStringLiteral("kind"), QStringLiteral("blob"));
            xml.writeCharacters(QString::fromLatin1(value.toByteArray().toBase64()));
            break;
        // Any other type is written through toString. Text the XML text node would not carry
        // unchanged goes out as base64 of its UTF-8, which readValue turns back with fromUtf8.
        default: {
            const QString text = value.toString();
            if (carriesText(text)) {
                xml.writeCharacters(text);
            } else {
                xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
                xml.writeCharacters(QString::fromLatin1(text.toUtf8().toBase64()));
            }
        }
        }
    }
    xml.writeEndElement();
}

// Fields beyond this many can belong to no table (SQLite's limit).
constexpr qsizetype maxFields = 2000;

// Holds the reader, the visitor and the fields read so far. m_rows numbers the rows in callbacks
// and in error messages.
class DatasetParser {
public:
    DatasetParser(QIODevice *device, const DatasetVisitor &visitor) : m_xml(device), m_visitor(visitor) {}
    DatasetParser(const QByteArray &bytes, const DatasetVisitor &visitor) : m_xml(bytes), m_visitor(visitor)
    {
    }

    // The root must be dataset with the expected format and version. Then exactly one fields
    // element must come, followed by exactly one rows element; a repeat, a wrong order or any
    // other element goes to unexpected.
    void parse()
    {
        if (!nextElement())
            fail(QStringLiteral("文件中没有数据"));
        if (m_xml.name() != u"dataset" || m_xml.attributes().value(QLatin1StringView("format")) != formatName)
            fail(QStringLiteral("这不是本程序导出的 XML 数据文件"));
        if (m_xml.attributes().value(QLatin1StringView("version")) != formatVersion)
            fail(QStringLiteral("不支持的 XML 数据文件版本 %1")
                     .arg(m_xml.attributes().value(QLatin1StringView("version"))));
        bool sawFields = false;
        bool sawRows = false;
        while (nextElement()) {
            if (m_xml.name() == u"fields" && !sawFields && !sawRows) {
                readFields();
                sawFields = true;
            } else if (m_xml.name() == u"rows" && sawFields && !sawRows) {
                readRows();
                sawRows = true;
            } else {
                unexpected();
            }
        }
        if (!sawFields || !sawRows)
            fail(QStringLiteral("文件不完整：缺少字段或记录部分"));
        // Whatever follows the root's closing tag is read too, so a broken or cut tail still fails
        // after every row was handed on.
        while (!m_xml.atEnd())
            m_xml.readNext();
        checkWellFormed();
    }

private:
    [[noreturn]] void fail(const QString &reason)
    {
        throw DataError(QStringLiteral("XML 文件第%1行有错误：%2").arg(m_xml.lineNumber()).arg(reason));
    }

    void checkWellFormed()
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }

    [[noreturn]] void unexpected() { fail(QStringLiteral("意外的元素 <%1>").arg(m_xml.name())); }

    // Where the document type is kept in another file, the reader hands on a reference to an
    // entity the file never declares, with nothing as its text, instead of calling the file
    // malformed; a value would silently lose it.
    [[noreturn]] void undefinedEntity() { fail(QStringLiteral("未定义的实体 &%1;").arg(m_xml.name())); }

    // The reader never loads an entity kept in another file and reads a reference to it as
    // nothing at all, so a file that declares one cannot be read whole.
    void refuseExternalEntities()
    {
        // Declarations arrive with the DTD token. Any entity with a system or public identifier
        // fails the file at once.
        for (const QXmlStreamEntityDeclaration &entity : m_xml.entityDeclarations())
            if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
                fail(QStringLiteral("外部实体 &%1; 的内容不在文件中").arg(entity.name()));
    }

    // The text of the current element, which holds no elements.
    QString elementText()
    {
        QString text;
        // Each piece of text is appended before the length is checked, so an oversized value stops
        // as soon as it passes the limit.
        for (;;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                text += m_xml.text();
                if (text.size() > importLimits().longestRecord)
                    fail(QStringLiteral("值超过%1个字符").arg(importLimits().longestRecord));
                break;
            // undefinedEntity and unexpected never return, so these cases cannot fall into the
            // next.
            case QXmlStreamReader::EntityReference:
                undefinedEntity();
            case QXmlStreamReader::StartElement:
                unexpected();
            case QXmlStreamReader::EndElement:
                return text;
            // A reader error is reported with its own message first; otherwise the document ended
            // inside the element.
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::EndDocument:
                checkWellFormed();
                fail(QStringLiteral("文件不完整"));
            default: // comments, processing instructions
                break;
            }
        }
    }

    // The next start element inside the current one; false at its end.
    bool nextElement()
    {
        // Whitespace, comments and processing instructions are skipped, and other text fails. An
        // end tag is consumed and gives false, so a caller's loop ends exactly at its own
        // element's close.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    fail(QStringLiteral("意外的文本"));
                break;
            case QXmlStreamReader::EntityReference:
                undefinedEntity();
            case QXmlStreamReader::DTD:
                refuseExternalEntities();
                break;
            default:
                break;
            }
        }
        // atEnd also becomes true on a reader error, which checkWellFormed turns into a failure
        // instead of a plain false.
        checkWellFormed();
        return false;
    }

    void readFields()
    {
        while (nextElement()) {
            if (m_xml.name() != u"field")
                unexpected();
            DatasetField field;
            field.name = m_xml.attributes().value(QLatin1StringView("name")).toString();
            field.type = m_xml.attributes().value(QLatin1StringView("type")).toString();
            if (field.name.isEmpty())
                fail(QStringLiteral("字段没有名称"));
            // Children or text inside a field element are skipped unchecked.
            m_xml.skipCurrentElement();
            m_fields.append(field);
            // Checked after each append, so the 2001st field fails before any further field is
            // read.
            if (m_fields.size() > maxFields)
                fail(QStringLiteral("字段多于%1个").arg(maxFields));
        }
        checkWellFormed();
        if (m_fields.isEmpty())
            fail(QStringLiteral("文件中没有字段"));
        // Called once, before any row, with at least one field.
        if (m_visitor.fields)
            m_visitor.fields(m_fields);
    }

    void readRows()
    {
        while (nextElement()) {
            if (m_xml.name() != u"row")
                unexpected();
            ++m_rows;
            QVariantList row;
            row.reserve(m_fields.size());
            while (nextElement()) {
                if (m_xml.name() != u"v")
                    unexpected();
                // Checked before appending, so a surplus value fails as soon as it appears. With 3
                // fields, a fourth v element reports 4 values.
                if (row.size() == m_fields.size())
                    wrongValueCount(row.size() + 1);
                row.append(readValue());
            }
            checkWellFormed();
            if (row.size() != m_fields.size())
                wrongValueCount(row.size());
            if (m_visitor.row)
                m_visitor.row(std::move(row), m_rows);
            // Only the file overload gives the reader a device, so the byte-array overload never
            // calls bytesRead.
            if (m_visitor.bytesRead && m_xml.device())
                m_visitor.bytesRead(m_xml.device()->pos());
        }
        checkWellFormed();
    }

    [[noreturn]] void wrongValueCount(qsizetype count)
    {
        fail(QStringLiteral("第%1条记录有%2个值，应为%3个").arg(m_rows).arg(count).arg(m_fields.size()));
    }

    QVariant readValue()
    {
        // The attributes are copied first, because elementText moves the reader past the start
        // element they belong to.
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const bool isNull = attributes.value(QLatin1StringView("null")) == u"true";
        const QString kind = attributes.value(QLatin1StringView("kind")).toString();
        const QString encoding = attributes.value(QLatin1StringView("encoding")).toString();
        const QString text = elementText();
        // The null test comes after elementText so the element is consumed either way; its text is
        // ignored.
        if (isNull)
            return QVariant();
        if (kind == u"integer") {
            bool ok = false;
            const qlonglong n = text.toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("'%1' 不是整数").arg(text));
            return n;
        }
        if (kind == u"real") {
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("'%1' 不是数值").arg(text));
            return d;
        }
        if (kind == u"blob")
            return decodeBase64(text);
        // An encoding attribute is considered only for text, that is with no kind or kind "text".
        if (!kind.isEmpty() && kind != u"text")
            fail(QStringLiteral("未知的值类型 '%1'").arg(kind));
        if (encoding == u"base64")
            return QString::fromUtf8(decodeBase64(text));
        if (!encoding.isEmpty())
            fail(QStringLiteral("未知的编码 '%1'").arg(encoding));
        return text.isNull() ? QStringLiteral("") : text; // an empty element is the empty text, not NULL
    }

    QByteArray decodeBase64(const QString &text)
    {
        // toLatin1 turns characters outside Latin-1 into '?', which is not base64, so they fail
        // here too.
        auto decoded =
            QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("base64 数据无效"));
        // Empty input decodes to a null array; "" makes it an empty one that stays apart from
        // NULL.
        return decoded.decoded.isNull() ? QByteArray("") : decoded.decoded;
    }

    QXmlStreamReader m_xml;
    // Held by reference: the visitor must outlive the parser, as it does for the temporaries built
    // in readDatasetXml.
    const DatasetVisitor &m_visitor;
    QList<DatasetField> m_fields;
    int m_rows = 0;
};

// The whole dataset, for a file small enough to hold.
Dataset collect(const std::function<void(const DatasetVisitor &)> &read)
{
    // The callbacks capture data by reference, so read must call them before returning.
    Dataset data;
    DatasetVisitor visitor;
    visitor.fields = [&](const QList<DatasetField> &fields) { data.fields = fields; };
    visitor.row = [&](QVariantList &&row, int) { data.rows.append(std::move(row)); };
    read(visitor);
    return data;
}

} // namespace

int saveDatasetXml(FDQuery &query, const QString &path)
{
    if (!query.Active())
        throw DataError(QStringLiteral("数据集没有打开"));
    // The whole document is built in memory first, so a failure while generating it leaves the
    // file untouched.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("dataset"));
    xml.writeAttribute(QStringLiteral("format"), formatName);
    xml.writeAttribute(QStringLiteral("version"), formatVersion);
    xml.writeStartElement(QStringLiteral("fields"));
    const int fields = query.FieldCount();
    for (int c = 0; c < fields; ++c) {
        xml.writeEmptyElement(QStringLiteral("field"));
        xml.writeAttribute(QStringLiteral("name"), query.fieldName(c));
        xml.writeAttribute(QStringLiteral("type"), query.fieldType(c));
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    // Rows are read by index, 0 to RecordCount() - 1, without walking the cursor.
    const int rows = query.RecordCount();
    for (int row = 0; row < rows; ++row) {
        xml.writeStartElement(QStringLiteral("row"));
        for (int c = 0; c < fields; ++c)
            writeValue(xml, query.value(row, c));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // The cursor is moved before the error check, so it ends behind the last row even when
    // generation fails.
    query.MoveTo(rows);
    if (xml.hasError())
        throw DataError(QStringLiteral("无法生成 XML 数据"));

    // Through QSaveFile the old file is replaced only by commit, after every byte was written.
    QSaveFile file(path);
    // Unbuffered: a write error found only when commit() flushes the buffer would pass unreported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit())
        throw DataError(QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
    return rows;
}

void readDatasetXml(const QByteArray &xml, const DatasetVisitor &visitor)
{
    DatasetParser(xml, visitor).parse();
}

void readDatasetXml(const QString &path, const DatasetVisitor &visitor)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    // The reading runs to completion or throws before the file's error state is checked.
    DatasetParser(&file, visitor).parse();
    // The reader takes a read error for the end of the file and reports the document as cut short.
    if (file.error() != QFileDevice::NoError)
        throw DataError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
}

Dataset parseDatasetXml(const QByteArray &xml)
{
    // Reads the byte array through the same parser and keeps every field and row in the returned
    // Dataset.
    return collect([&](const DatasetVisitor &visitor) { readDatasetXml(xml, visitor); });
}

Dataset loadDatasetXml(const QString &path)
{
    // Like parseDatasetXml but from a file, so the whole dataset is held in memory at once.
    return collect([&](const DatasetVisitor &visitor) { readDatasetXml(path, visitor); });
}

} // namespace exchange
