#pragma once
#include <QString>

class FDConnection;

// The benchmark's data, made once per version of the generator and kept in one folder:
//   photo.jpg       24-megapixel JPEG (ImageMagick, fixed seed)
//   catalogue.db    encrypted catalogue in the program's schema and key: 100,000 books over 10,000
//                   categories four levels deep, 100,000 authors, a few hundred attachments
//   big.db          the catalogue grown to 500 MB with stored files, for the backup
//   authors.csv     the 100,000 authors as the program exports them (import input)
//   authors-cli.csv the same authors as plain UTF-8 CSV with keys, for the sqlcipher import
// Every value comes from a fixed-seed generator, so two runs make the same rows.
namespace bench {

inline constexpr int BookCount = 100'000;
inline constexpr int CategoryCount = 10'000;
inline constexpr int AuthorCount = 100'000;
inline constexpr int AttachmentCount = 300;
inline constexpr qint64 BigDatabaseBytes = 500'000'000;
// Found in about one book in eight (title or summary): the search measure's text.
QString searchText();

struct DataFiles {
    QString folder;
    QString photo() const { return folder + QStringLiteral("/photo.jpg"); }
    QString catalogue() const { return folder + QStringLiteral("/catalogue.db"); }
    QString big() const { return folder + QStringLiteral("/big.db"); }
    QString authorsCsv() const { return folder + QStringLiteral("/authors.csv"); }
    QString authorsCliCsv() const { return folder + QStringLiteral("/authors-cli.csv"); }
};

// Makes whatever is missing or was made by another version of the generator. Prints progress on
// stderr; throws std::runtime_error on failure.
void ensureData(const DataFiles &files);

// Opens an encrypted database in the program's schema with the program's key.
void openDatabase(FDConnection &connection, const QString &path);

// ImageMagick's convert: ZENDOK_BENCH_CONVERT, else /usr/bin/convert, else the one on PATH.
QString convertProgram();

} // namespace bench
