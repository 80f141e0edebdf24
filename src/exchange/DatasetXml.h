#pragma once
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

class FDQuery;

// Our XML form of a result set: the fields (name and declared type) and every row, each value
// with its kind, so NULL stays apart from the empty text and numbers stay numbers:
//
//   <dataset format="zendok-dataset" version="1">
//     <fields><field name="mingchen" type="varchar(50)"/>...</fields>
//     <rows><row><v>text</v><v null="true"/><v kind="integer">42</v><v kind="real">1.5</v>
//                <v kind="blob">base64</v><v encoding="base64">UTF-8 as base64</v></row>...</rows>
//   </dataset>
//
// A text holding characters that XML 1.0 cannot carry or would alter (controls, CR, U+FFFE/U+FFFF,
// unpaired surrogates) is written as base64 of its UTF-8, so it comes back exactly.
namespace exchange {

struct DatasetField {
    QString name;
    QString type;
};

struct Dataset {
    QList<DatasetField> fields;
    QList<QVariantList> rows; // each row holds one value per field; NULL is an invalid QVariant
};

// Writes the open result set of the query (all rows, from the first); throws DataError when the
// query is closed or the file cannot be written. The file is replaced only once written completely.
// Returns the number of rows written; the cursor is left behind the last row.
int saveDatasetXml(FDQuery &query, const QString &path);

// What a reader of such a file is handed as it goes: the fields once, then each row with its
// number (from 1). Either may throw DataError to stop the reading.
struct DatasetVisitor {
    std::function<void(const QList<DatasetField> &fields)> fields;
    std::function<void(QVariantList &&row, int number)> row;
    // After each row read from a file: the bytes of it read so far. May throw to stop.
    std::function<void(qint64 bytesRead)> bytesRead;
};

// Reads a file written by saveDatasetXml as a stream, holding one row at a time; throws
// DataError, with the line of the file, when it cannot be read, is not well-formed or is not such
// a file, also after rows were handed on (everything up to the end of the file is checked).
void readDatasetXml(const QString &path, const DatasetVisitor &visitor);
void readDatasetXml(const QByteArray &xml, const DatasetVisitor &visitor);

// The same, keeping every row.
Dataset loadDatasetXml(const QString &path);
Dataset parseDatasetXml(const QByteArray &xml);

} // namespace exchange
