#include "exchange/Workbook.h"
#include "exchange/ImportLimits.h"
#include "platform/DataError.h"

#include <QFile>
#include <cmath>

namespace exchange {

namespace workbooktext {

QString number(double value)
{
    // Fifteen significant digits, as spreadsheets show them: 0.1+0.2 is 0.3, and integers up to
    // 10^15 are written out in full instead of in exponent form.
    return QString::number(value, 'g', 15);
}

QString date(const QDate &date) { return date.toString(QStringLiteral("yyyy/M/d")); }

QString fromSerial(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) // 9999-12-31 is the last date
        return number(serial);
    const qint64 totalSeconds = std::llround(serial * 86400.0);
    const qint64 days = totalSeconds / 86400;
    const int seconds = int(totalSeconds % 86400);
    QString time = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (days == 0 && (!date1904 || seconds != 0))
        return time; // a time of day without a date
    QString text;
    if (date1904)
        text = date(QDate(1904, 1, 1).addDays(days));
    else if (days == 60)
        text = QStringLiteral("1900/2/29"); // the day Excel's 1900 calendar counts but never was
    else if (days < 60)
        text = date(QDate(1899, 12, 31).addDays(days));
    else
        text = date(QDate(1899, 12, 30).addDays(days));
    if (seconds != 0)
        text += u' ' + time;
    return text;
}

bool isBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool isDateFormat(const QString &code)
{
    if (code.compare(u"General", Qt::CaseInsensitive) == 0 ||
        code.compare(u"Standard", Qt::CaseInsensitive) == 0)
        return false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        switch (c.unicode()) {
        case u'"': { // literal text
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0)
                return false;
            i = close;
            break;
        }
        case u'\\':
        case u'_':
        case u'*': // escaped character, padding, fill
            ++i;
            break;
        case u'[': { // colour, condition, locale, or an elapsed time such as [h]
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            const QString inner = code.mid(i + 1, close - i - 1).toLower();
            if (!inner.isEmpty() && (inner.count(u'h') == inner.size() || inner.count(u'm') == inner.size() ||
                                     inner.count(u's') == inner.size()))
                return true;
            i = close;
            break;
        }
        case u';': // only the section for positive numbers decides
            return false;
        default:
            switch (c.toLower().unicode()) {
            case u'd':
            case u'm':
            case u'y':
            case u'h':
            case u's':
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

QString cellName(int row, int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(row);
}

} // namespace workbooktext

std::unique_ptr<WorkbookReader> openWorkbook(const QString &path, int lastColumn, JobProgress *progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法打开文件 %1：%2").arg(path, file.errorString()));
    const QByteArray head = file.read(8);
    std::unique_ptr<WorkbookReader> reader;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        reader = std::make_unique<XlsxReader>(lastColumn, progress);
    } else if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        // FreeXL holds the whole workbook in memory, and so do the checks before it.
        if (file.size() > importLimits().largestXlsFile)
            throw DataError(
                QStringLiteral("工作簿文件大于 %1 MB，无法导入。请另存为 .xlsx 格式或分成几个工作簿。")
                    .arg(megabytes(importLimits().largestXlsFile)));
        // A password-protected .xlsx is an OLE compound file whose directory names the stream
        // "EncryptedPackage" (stored as UTF-16LE).
        static const QByteArray encrypted =
            QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
        file.seek(0);
        if (file.readAll().contains(encrypted))
            throw DataError(
                QStringLiteral("工作簿设置了打开密码，无法读取。请在 Excel 中取消密码后再导入。"));
        reader = std::make_unique<XlsReader>(lastColumn);
    } else {
        throw DataError(QStringLiteral("文件不是 Excel 工作簿（.xls 或 .xlsx）：%1").arg(path));
    }
    file.close();
    reader->open(path);
    return reader;
}

} // namespace exchange
