/*
 * Reads CSV records from a file block by block, decoding as it goes. The constructor chooses the
 * encoding from the first four bytes; when those alone would give GB18030, it first reads the
 * whole file through a UTF-8 decoder and uses UTF-8 only if every byte decodes. next() decodes
 * blocks into m_text, has parseCsvBlock cut complete records out of it and hands them out one at a
 * time. Progress counts bytes read, over both passes when there are two, and a cancel is thrown
 * from inside the reading.
 */
#include "exchange/CsvFileReader.h"
#include "exchange/ImportLimits.h"
#include "platform/DataError.h"
#include "platform/JobProgress.h"

#include <algorithm>

namespace exchange {

CsvFileReader::CsvFileReader(const QString &path, JobProgress *progress) : m_file(path), m_progress(progress)
{
    if (!m_file.open(QIODevice::ReadOnly))
        unreadable();
    const qint64 size = m_file.size();
    if (m_progress)
        m_progress->setTotal(size);
    const qint64 block = std::max<qint64>(importLimits().readBlock, 4);
    const QByteArray head = m_file.read(4);
    int mark = 0;
    bool validUtf8 = true;
    if (encodingOf(head, false, mark) == TextEncoding::Gb18030) {
        // Only the whole file can say whether it is UTF-8: read it once, keeping nothing.
        if (!m_file.seek(0))
            unreadable();
        // Every byte is read twice, so the total doubles; m_passedBytes lets the second pass
        // continue from halfway.
        if (m_progress)
            m_progress->setTotal(2 * size);
        TextDecoder utf8(TextEncoding::Utf8);
        QString scratch;
        for (;;) {
            m_bytes = m_file.read(block);
            if (m_file.error() != QFileDevice::NoError)
                unreadable();
            reached(m_file.pos());
            scratch.clear();
            // The final call, with no bytes, marks the end of input, so a sequence cut off at the
            // end also counts as an error.
            utf8.decode(m_bytes, m_bytes.isEmpty(), scratch);
            if (utf8.hasError()) {
                validUtf8 = false;
                break;
            }
            if (m_bytes.isEmpty())
                break;
        }
        m_passedBytes = size;
    }
    m_decoder = TextDecoder(encodingOf(head, validUtf8, mark));
    // Reading restarts at the offset encodingOf left in mark.
    if (!m_file.seek(mark))
        unreadable();
    m_bytes.clear();
}

void CsvFileReader::unreadable() const
{
    throw DataError(QStringLiteral("无法读取文件 %1：%2").arg(m_file.fileName(), m_file.errorString()));
}

void CsvFileReader::reached(qint64 bytes) const
{
    if (!m_progress)
        return;
    m_progress->setDone(m_passedBytes + bytes);
    stopIfCancelled(m_progress);
}

void CsvFileReader::readBlock()
{
    m_bytes = m_file.read(std::max<qint64>(importLimits().readBlock, 1));
    if (m_file.error() != QFileDevice::NoError)
        unreadable();
    reached(m_file.pos());
    m_atEnd = m_bytes.isEmpty();
    m_decoder.decode(m_bytes, m_atEnd, m_text);
}

bool CsvFileReader::next(CsvRecord &record)
{
    while (m_readyNext >= m_ready.size()) {
        m_ready.clear();
        m_readyNext = 0;
        if (m_atEnd && m_text.isEmpty())
            return false;
        if (!m_atEnd)
            readBlock();
        // Text after the last complete record stays in m_text until the next block completes it.
        const qsizetype taken = parseCsvBlock(m_text, m_atEnd, m_line, m_ready);
        m_text.remove(0, taken);
        // Without this, leftover text that forms no record would make next() loop forever at the
        // end of the file.
        if (m_atEnd && m_ready.isEmpty())
            m_text.clear(); // nothing left that makes a record
        // Text that keeps growing without yielding a record, such as one opened by an unclosed
        // quote, stops the import here rather than being held indefinitely.
        if (m_ready.isEmpty() && m_text.size() > importLimits().longestRecord)
            throw DataError(QStringLiteral("该行超过%1个字符，不像是作者记录（未闭合的双引号？）")
                                .arg(importLimits().longestRecord));
    }
    record = std::move(m_ready[m_readyNext++]);
    return true;
}

} // namespace exchange
