#pragma once
#include "exchange/Gb18030.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace exchange {

// The encodings a comma-separated file is read in.
enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Gb18030 };

// Turns a file's bytes into text block by block: a character split by the border of two blocks
// comes out whole, so the text equals that of the file decoded in one piece. Sizes are 64-bit:
// no block is ever passed to a converter with a 32-bit length it would overflow.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);

    // Appends the text of the next block to `text`; `last` for the final block, after which an
    // incomplete character at the end becomes a replacement character. Throws DataError when the
    // converter fails.
    void decode(QByteArrayView block, bool last, QString &text);

    // Whether a byte sequence that is not valid in the encoding was met (UTF-8 and UTF-16 only).
    bool hasError() const { return m_first.hasError() || m_rest.hasError(); }

private:
    // Where the bytes can be cut so that the text before and after the cut is that of the bytes
    // decoded whole: before the last character that may be incomplete.
    qsizetype safeEnd(QByteArrayView bytes) const;

    TextEncoding m_encoding;
    // Qt's decoders see each piece on its own (stateless): a piece starts where a character starts,
    // and a byte-order mark is dropped only at the very start, as for the whole text.
    QStringDecoder m_first;
    QStringDecoder m_rest;
    bool m_started = false;
    QByteArray m_carry; // the bytes of the character cut by the last block's end
    Converter m_icu;
};

// GB18030 without a byte-order mark, in blocks of any size.
QByteArray encodeGb18030(const QString &text);
QString decodeGb18030(const QByteArray &bytes);

} // namespace exchange
