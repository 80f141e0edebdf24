#pragma once
#include <QString>

class QXmlStreamReader;

// The text of the element the reader stands on (its start), with the text of every element inside
// it, read up to and including its end. Qt's own reading of nested text calls itself once per
// level, so a file of many thousand nested elements would end the program; this keeps the depth
// in a counter.
QString elementText(QXmlStreamReader &xml);
