#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

namespace exchange {

// FreeXL 1.0 passes over formula cells (and gives booleans as 1 and 0), so a .xls cell holding a
// formula would read as empty. These are the texts of those cells of one worksheet, read from the
// BIFF records of the workbook stream: for a formula, the result the workbook stores with it (a
// number, as the reader writes numbers and dates; a text from the STRING record that follows it;
// TRUE or FALSE; an error such as #DIV/0!), for a boolean or error cell its value as Excel shows it.
//
// workbook is the BIFF8 ("Workbook") or BIFF5 ("Book") stream of the compound file; sheetName the
// worksheet to read (the first worksheet with that name, else the first worksheet). Keys are
// row << 32 | column, both counted from 1. A record that runs past the stream ends the reading;
// nothing outside the bytes is ever read.
QHash<quint64, QString> xlsFormulaCells(const QByteArray &workbook, const QString &sheetName);

} // namespace exchange
