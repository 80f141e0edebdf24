#pragma once
#include "platform/FDQuery.h"
#include "platform/RecordField.h"

#include <QDate>
#include <functional>

// A record's columns moved between a query's row and a Record by the record's field table, so
// each store names its columns in one place and converts them the same way.
namespace RecordRows {

// Reads a date column's stored text; throws when the text is no date (the store says how).
using ReadDate = std::function<QDate(const RecordField &field, const QString &stored)>;
// The text a date is stored as.
using DateText = std::function<QString(const QDate &date)>;

// The query's current row: numbers as double, dates through `readDate`, the rest as text (NULL as "").
inline Record read(FDQuery &query, const QList<RecordField> &fields, const ReadDate &readDate = {})
{
    Record record;
    for (const RecordField &field : fields) {
        const QString column = QLatin1String(field.column);
        FDField value = query.FieldByName(column);
        if (field.kind == RecordField::Kind::Date && readDate)
            record.insert(column, readDate(field, value.AsString()));
        else if (field.kind == RecordField::Kind::Number)
            record.insert(column, value.AsFloat());
        else
            record.insert(column, value.AsString());
    }
    return record;
}

// Sets the columns of the row being edited from `record`: dates through `dateText`, numbers as
// numbers, the rest as text.
inline void write(FDQuery &query, const QList<RecordField> &fields, const Record &record,
                  const DateText &dateText = {})
{
    for (const RecordField &field : fields) {
        const QString column = QLatin1String(field.column);
        const QVariant value = record.value(column);
        FDField target = query.FieldByName(column);
        if (field.kind == RecordField::Kind::Date && dateText)
            target.SetAsString(dateText(value.toDate()));
        else if (field.kind == RecordField::Kind::Number)
            target.SetAsFloat(value.toDouble());
        else
            target.SetAsString(value.toString());
    }
}

} // namespace RecordRows
