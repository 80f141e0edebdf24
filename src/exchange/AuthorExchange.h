#pragma once
#include "exchange/ImportReport.h"

#include <QSet>
#include <QString>

class FDConnection;
class FDQuery;
class JobProgress;

// Export and import of the author table wldw, as comma-separated text or as our XML data file.
// Nothing here shows a dialog: each call returns what the handler shows. An import handed a
// JobProgress reports the bytes of the file read (a busy indicator while the total is unknown) and
// stops when it is cancelled: then nothing of it is stored and its result is a cancel.
namespace exchange {

enum class AuthorFormat { Csv, Xml };

// The export's statement; rows come in the database's own order.
QString authorExportSql();
// The insert of one author, six parameters in the column order of the files.
QString authorInsertSql();

// Closes the query, opens the export's statement on it and writes every author to the file,
// replacing it, and returns the rows written. The query stays open on the authors.
Result<int> exportAuthors(FDQuery &query, const QString &path, AuthorFormat format);

// Imports a comma-separated file into wldw on the query's connection (the query is closed and
// left holding the insert statement). Line 1 is the header and never imported; empty lines are
// skipped. Every other line must give the six values, each followed by a comma; they are bound
// as texts in the order mingchen, fuzheren, dianhua, dizhi, youbian, beizhu. One transaction:
// a failing line commits the lines before it and nothing after it is written.
Result<ImportReport> SaveToDB(FDQuery &Query, const QString &AFile, const ImportProgress &progress = {},
                              JobProgress *job = nullptr, const RowFilter &filter = {});

// Imports an XML data file into wldw: each row's values go by position into the six columns
// (missing columns NULL), keeping NULLs and the values' kinds. A file that cannot be read, is
// malformed or has more than six columns imports nothing. One transaction as above.
Result<ImportReport> importAuthorsXml(FDConnection &connection, const QString &path,
                                      const ImportProgress &progress = {}, JobProgress *job = nullptr,
                                      const RowFilter &filter = {});

// The two imports by format; the query's connection receives the rows.
// A filter, when given, decides which rows are written (see RowFilter).
Result<ImportReport> importAuthors(FDQuery &query, const QString &path, AuthorFormat format,
                                   const ImportProgress &progress = {}, JobProgress *job = nullptr,
                                   const RowFilter &filter = {});

// The names of the authors already in wldw, blanks trimmed: which rows of an import (mingchen
// first) name an author already present.
class PresentAuthors {
public:
    explicit PresentAuthors(FDConnection &connection);
    bool has(const QVariantList &row) const;

private:
    // 64-bit digests, not the names: a catalogue of 100,000 authors takes 2 MB, not 15. Two names
    // share a digest with a chance of about one in 10^14 per pair.
    static constexpr size_t seed = 0x5a656e646f6b;
    QSet<size_t> m_names;
};

} // namespace exchange
