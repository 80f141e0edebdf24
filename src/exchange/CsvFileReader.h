#pragma once
#include "exchange/CsvText.h"

#include <QFile>

class JobProgress;

namespace exchange {

// Reads a comma-separated file record by record, holding one block of it at a time (and the
// record that runs across the block's end), so memory stays flat however long the file is. The
// records and their lines are exactly those of readCsvFile().
class CsvFileReader {
public:
    // Opens the file and settles its encoding (a byte-order mark, else one pass over the file to
    // see whether it is all UTF-8). Throws DataError when it cannot be read. `progress`, when
    // given, hears the bytes read over both passes (the file's size counted twice when the first
    // is needed), and its cancel stops the reading at the next block with JobCancelled.
    explicit CsvFileReader(const QString &path, JobProgress *progress = nullptr);

    // The next record; false after the last. Throws DataError when the file cannot be read on or
    // a record is longer than importLimits().longestRecord, JobCancelled when cancelled.
    bool next(CsvRecord &record);

    // The line the record being read begins on.
    int line() const { return m_line; }

private:
    void readBlock();
    [[noreturn]] void unreadable() const;
    void reached(qint64 bytes) const; // tells the progress and stops when cancelled

    QFile m_file;
    JobProgress *m_progress;
    qint64 m_passedBytes = 0; // bytes of the passes before this one
    TextDecoder m_decoder{TextEncoding::Utf8};
    QByteArray m_bytes;        // the block read
    QString m_text;            // decoded text not yet cut into records
    QList<CsvRecord> m_ready;  // records cut and not yet handed out
    qsizetype m_readyNext = 0; // the next of them
    int m_line = 1;            // where m_text begins
    bool m_atEnd = false;      // the last block is decoded
};

} // namespace exchange
