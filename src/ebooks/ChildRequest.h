#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the child that looks inside files is asked: a kind of request, the kind of file to read it
// as (found by the parent from its content and name, readingKind) and, beside the request, the open
// file itself. A new kind of look is a new request kind here and a case in the child's loop
// (runInspectChild).
namespace ebooks {

enum class ChildRequest : quint8 { Inspect = 1, Text = 2 };
inline constexpr quint32 ChildRequestMagic = 0x5a445251; // "ZDRQ"

// The program run as the child and its arguments (EbookInspect.cpp).
QString childProgram();
QStringList childArguments();

} // namespace ebooks
