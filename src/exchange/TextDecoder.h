#pragma once
#include "exchange/Gb18030.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <optional>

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
    bool hasError() const;

private:
    // Qt's decoder keeps the bytes of an incomplete character until the next block.
    class QtDecoder : public QStringDecoder {
    public:
        using QStringDecoder::QStringDecoder;
        bool pending() const { return state.remainingChars != 0; }
    };

    TextEncoding m_encoding;
    std::optional<QtDecoder> m_qt;
    Converter m_icu;
    bool m_incompleteEnd = false;
};

// GB18030 without a byte-order mark, in blocks of any size.
QByteArray encodeGb18030(const QString &text);
QString decodeGb18030(const QByteArray &bytes);

} // namespace exchange
