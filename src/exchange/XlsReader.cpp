#include "exchange/CompoundFile.h"
#include "exchange/ImportLimits.h"
#include "exchange/Workbook.h"
#include "exchange/XlsFormulaCells.h"
#include "platform/DataError.h"

#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <freexl.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace exchange {
namespace {

QString freexlProblem(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_BIFF_INVALID_BOF:
        return QStringLiteral("文件不是 Excel 97-2003 工作簿");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("工作簿的字符集无法识别");
    default:
        return QStringLiteral("工作簿已损坏或格式不受支持");
    }
}

// The file's bytes; empty when it cannot be read (FreeXL then says why).
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// FreeXL also crashes on some damaged workbook streams (it frees pointers it never set while
// giving up on a file). Where processes can be forked, a child opens the file with FreeXL first,
// as open() does: a file that ends the child, or keeps it busy too long, is refused, and the
// program never runs FreeXL on it. The child touches nothing but FreeXL and leaves with _exit.
bool freexlSurvives(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child < 0)
        return true; // no probe possible: FreeXL reads the file directly
    if (child == 0) {
        // A crash here only ends the child: no handler of the program's (or of a test harness)
        // should run in it.
        for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            ::signal(signal, SIG_DFL);
        const void *handle = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_open(name.constData(), &handle) == FREEXL_OK &&
            freexl_select_active_worksheet(handle, 0) == FREEXL_OK)
            freexl_worksheet_dimensions(handle, &rows, &columns);
        if (handle)
            freexl_close(handle);
        ::_exit(0);
    }
    int status = 0;
    for (int waited = 0;; waited += 10) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if ((done < 0 && errno != EINTR) || waited >= 60000) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            return false;
        }
        ::usleep(10000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    Q_UNUSED(path)
    return true;
#endif
}

QString timeText(const QString &hms)
{
    const QTime time = QTime::fromString(hms, QStringLiteral("HH:mm:ss"));
    return time.isValid() ? time.toString(QStringLiteral("H:mm:ss")) : hms;
}

} // namespace

XlsReader::XlsReader(int lastColumn) : m_lastColumn(lastColumn) {}

XlsReader::~XlsReader() { close(); }

void XlsReader::open(const QString &path)
{
    close();
    const auto damaged = [&] {
        return DataError(
            QStringLiteral("无法读取工作簿 %1：%2").arg(path, QStringLiteral("工作簿已损坏或格式不受支持")));
    };
    // FreeXL 1.0 trusts the compound file's directory: it follows the directory's sector numbers
    // without checking them (an invalid one wraps around to the file's header) and converts each
    // entry's name with the length the entry states, up to 65535 bytes, out of a 64-byte field, so
    // a damaged file makes it read far past its buffers. Such files are refused before FreeXL sees
    // them. A file too short to be a compound file is left to FreeXL to report.
    if (QFileInfo(path).size() > importLimits().largestXlsFile)
        throw DataError(
            QStringLiteral("工作簿文件大于 %1 MB，无法导入。请另存为 .xlsx 格式或分成几个工作簿。")
                .arg(megabytes(importLimits().largestXlsFile)));
    const QByteArray bytes = fileBytes(path);
    const CompoundFile compound(bytes);
    if ((bytes.size() >= 512 && !compound.isSound()) || !freexlSurvives(path))
        throw damaged();
    const void *handle = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    if (rc != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        throw DataError(
            QStringLiteral("无法读取工作簿 %1：%2（FreeXL 错误 %3）").arg(path, freexlProblem(rc)).arg(rc));
    }
    m_handle = handle;
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED) {
        close();
        throw DataError(QStringLiteral("工作簿设置了密码，无法读取。请在 Excel 中取消密码后再导入。"));
    }
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0) {
        close();
        throw DataError(QStringLiteral("工作簿 %1 中没有工作表").arg(path));
    }
    if (freexl_select_active_worksheet(m_handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(m_handle, &m_rows, &m_columns) != FREEXL_OK) {
        close();
        throw DataError(QStringLiteral("无法读取工作簿 %1 的第一张工作表").arg(path));
    }
    // The cells FreeXL passes over, from the workbook stream FreeXL read: BIFF8 names it
    // "Workbook", BIFF5 "Book".
    QByteArray stream = compound.stream(QStringLiteral("Workbook"));
    if (stream.isEmpty())
        stream = compound.stream(QStringLiteral("Book"));
    const char *sheetName = nullptr;
    if (stream.isEmpty() || freexl_get_worksheet_name(m_handle, 0, &sheetName) != FREEXL_OK) {
        close();
        throw damaged();
    }
    m_formulaCells = xlsFormulaCells(stream, QString::fromUtf8(sheetName));
    // Only the columns the import reads are kept.
    m_formulaCells.removeIf([this](QHash<quint64, QString>::iterator cell) {
        return (cell.key() & 0xFFFFFFFFu) > quint64(m_lastColumn);
    });
}

QString XlsReader::cellText(int row, int column)
{
    if (!m_handle)
        throw DataError(QStringLiteral("工作簿没有打开"));
    if (row < 1 || column < 1)
        return QString();
    const auto formula = m_formulaCells.constFind(quint64(row) << 32 | quint64(column));
    if (formula != m_formulaCells.cend())
        return *formula;
    if (unsigned(row) > m_rows || column > int(m_columns))
        return QString();
    FreeXL_CellValue cell;
    const int rc =
        freexl_get_cell_value(m_handle, unsigned(row - 1), static_cast<unsigned short>(column - 1), &cell);
    if (rc != FREEXL_OK)
        throw DataError(QStringLiteral("无法读取单元格 %1：%2（FreeXL 错误 %3）")
                            .arg(workbooktext::cellName(row, column), freexlProblem(rc))
                            .arg(rc));
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return workbooktext::number(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return QString::fromUtf8(cell.value.text_value);
    case FREEXL_CELL_DATE: {
        const QString text = QString::fromUtf8(cell.value.text_value);
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        return date.isValid() ? workbooktext::date(date) : text;
    }
    case FREEXL_CELL_DATETIME: {
        QString text = QString::fromUtf8(cell.value.text_value);
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return text;
        const QString time = text.mid(11);
        return time == u"00:00:00" ? workbooktext::date(date)
                                   : workbooktext::date(date) + u' ' + timeText(time);
    }
    case FREEXL_CELL_TIME:
        return timeText(QString::fromUtf8(cell.value.text_value));
    default:
        return QString();
    }
}

void XlsReader::close()
{
    if (m_handle) {
        freexl_close(m_handle);
        m_handle = nullptr;
    }
    m_rows = 0;
    m_columns = 0;
    m_formulaCells.clear();
}

} // namespace exchange
