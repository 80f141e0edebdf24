/*
 * Collects an element's text, including nested text and entity references, with a depth counter
 * instead of recursion. On a token that is not a start element it returns empty and reads nothing.
 */
#include "platform/XmlText.h"

#include <QXmlStreamReader>

QString elementText(QXmlStreamReader &xml)
{
    QString text;
    if (!xml.isStartElement())
        return text;
    qint64 depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}
