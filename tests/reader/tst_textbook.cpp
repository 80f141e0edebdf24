// The text reader's core: pages, chapters, encodings and finding, straight from a device.
#include "exchange/TextDecoder.h"
#include "reader/TextBook.h"

#include <QBuffer>
#include <QTest>

using reader::TextBook;
using Encoding = exchange::TextEncoding;

namespace {

QByteArray encoded(const QString &text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Gb18030:
        return exchange::encodeGb18030(text);
    case Encoding::Utf16LE: {
        QByteArray bytes("\xFF\xFE");
        for (const QChar c : text)
            bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return bytes;
    }
    case Encoding::Utf16BE:
        break;
    }
    return {};
}

TextBook open(const QByteArray &bytes)
{
    Result<TextBook> book = TextBook::open([bytes] {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        return buffer;
    });
    if (!book)
        qFatal("the book did not open");
    return *book;
}

QString novel(int chapters, int lines)
{
    QString text;
    for (int c = 1; c <= chapters; ++c) {
        text += (c % 3 == 0 ? QStringLiteral("Chapter %1 章节").arg(c)
                            : QStringLiteral("　第%1%2 标题").arg(c).arg(QChar(c % 2 ? u'章' : u'回'))) +
                u'\n';
        for (int l = 0; l < lines; ++l)
            text += QStringLiteral("行文：第%1章第%2行，江南小镇；行中的第一章不是标题。\n").arg(c).arg(l);
    }
    return text;
}

} // namespace

class TestTextBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Page after page, the whole text comes out once, in any encoding; each chapter starts a line.
    void pagesAndChaptersCoverTheText_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("utf-8") << int(Encoding::Utf8);
        QTest::newRow("gb18030") << int(Encoding::Gb18030);
        QTest::newRow("utf-16le") << int(Encoding::Utf16LE);
    }
    void pagesAndChaptersCoverTheText()
    {
        QFETCH(int, encoding);
        const QString text = novel(7, 60);
        const TextBook book = open(encoded(text, Encoding(encoding)));
        QCOMPARE(int(book.encoding()), encoding);
        QString all;
        QList<qint64> starts;
        for (qint64 at = book.firstByte(); at < book.size();) {
            const Result<TextBook::Page> page = book.page(at);
            QVERIFY(page);
            QVERIFY(page->end > at);
            starts << at;
            all += page->text;
            at = page->end;
        }
        QCOMPARE(all, text);
        QVERIFY(starts.size() > 3);
        // Backwards from each page's start lands on a line start no later than the page before.
        for (qsizetype i = 1; i < starts.size(); ++i) {
            const Result<qint64> previous = book.previousStart(starts.at(i));
            QVERIFY(previous && *previous < starts.at(i) &&
                    *previous >= starts.at(i - 1) - TextBook::PageBytes);
        }

        const Result<TextBook::Scan> scan = book.scan();
        QVERIFY(scan);
        QCOMPARE(scan->chapters.size(), 7);
        QCOMPARE(scan->chapters.at(2).title, QStringLiteral("Chapter 3 章节"));
        QCOMPARE(scan->chapters.at(1).title, QStringLiteral("第2回 标题"));
        for (const TextBook::Chapter &chapter : scan->chapters) {
            const Result<TextBook::Page> page = book.page(chapter.start);
            QVERIFY(page && page->text.trimmed().startsWith(chapter.title));
        }

        const Result<std::optional<qint64>> hit = book.find(QStringLiteral("第6章第3行"), book.firstByte());
        QVERIFY(hit && *hit);
        QVERIFY(book.page(**hit)->text.startsWith(QStringLiteral("行文：第6章第3行，")));
        const Result<std::optional<qint64>> none = book.find(QStringLiteral("没有的词"), book.firstByte());
        QVERIFY(none && !*none);
    }

    // Without a byte-order mark, UTF-8 is a guess from the first block until the scan has read the
    // whole file: a GB18030 character after the first block makes it GB18030.
    void theScanSettlesTheEncoding()
    {
        QByteArray bytes(TextBook::BlockBytes + 100, 'a');
        for (qsizetype i = 80; i < bytes.size(); i += 81)
            bytes[i] = '\n';
        bytes += exchange::encodeGb18030(QStringLiteral("\n第九章 终\n"));
        TextBook book = open(bytes);
        QCOMPARE(book.encoding(), Encoding::Utf8);
        const Result<TextBook::Scan> scan = book.scan();
        QVERIFY(scan);
        QCOMPARE(scan->encoding, Encoding::Gb18030);
        QCOMPARE(scan->chapters.size(), 1);
        QCOMPARE(scan->chapters.at(0).title, QStringLiteral("第九章 终"));
        book.setEncoding(scan->encoding);
        QCOMPARE(book.page(scan->chapters.at(0).start)->text, QStringLiteral("第九章 终\n"));
    }

    // The last chapter is found from the end without a pass over the file: the same heading at the
    // same byte as the scan's last, whatever the encoding and however far before the end it starts.
    void lastChapterFromTheEnd_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("tailLines"); // lines of the last chapter after its heading
        for (const auto &[name, encoding] :
             {std::pair{"utf-8", Encoding::Utf8}, std::pair{"gb18030", Encoding::Gb18030},
              std::pair{"utf-16le", Encoding::Utf16LE}}) {
            QTest::addRow("%s, short last chapter", name) << int(encoding) << 3;
            QTest::addRow("%s, last chapter over blocks", name) << int(encoding) << 80'000;
        }
    }
    void lastChapterFromTheEnd()
    {
        QFETCH(int, encoding);
        QFETCH(int, tailLines);
        QString text = novel(9, 40);
        for (int l = 0; l < tailLines; ++l)
            text += QStringLiteral("尾声的行文：第%1行，不是标题。\n").arg(l);
        const TextBook book = open(encoded(text, Encoding(encoding)));
        QVERIFY(book.size() > (tailLines > 1000 ? 2 * TextBook::BlockBytes : 0));
        const Result<TextBook::Scan> scan = book.scan();
        QVERIFY(scan && scan->chapters.size() == 9);
        const Result<std::optional<TextBook::Chapter>> last = book.lastChapter();
        QVERIFY(last && *last);
        QCOMPARE((*last)->title, scan->chapters.last().title);
        QCOMPARE((*last)->start, scan->chapters.last().start);
    }

    // From the end, a GB18030 book guessed UTF-8 by its first block, a heading too far back, and
    // one long line with no line end at all.
    void lastChapterEdges()
    {
        QByteArray guessed(TextBook::BlockBytes + 100, 'a');
        for (qsizetype i = 80; i < guessed.size(); i += 81)
            guessed[i] = '\n';
        guessed += exchange::encodeGb18030(QStringLiteral("\n第九章 终\n尾\n"));
        Result<std::optional<TextBook::Chapter>> last = open(guessed).lastChapter();
        QVERIFY(last && *last);
        QCOMPARE((*last)->title, QStringLiteral("第九章 终"));
        QCOMPARE((*last)->start,
                 guessed.size() -
                     qsizetype(exchange::encodeGb18030(QStringLiteral("第九章 终\n尾\n")).size()));

        QByteArray farBack = QStringLiteral("第一章 开头\n").toUtf8();
        const QByteArray line = QByteArray(99, 'x') + '\n';
        while (farBack.size() < (TextBook::LastChapterBlocks + 1) * TextBook::BlockBytes)
            farBack += line;
        last = open(farBack).lastChapter();
        QVERIFY(last && !*last);

        QByteArray oneLine =
            QStringLiteral("第一章 开头").toUtf8() + QByteArray(3 * TextBook::BlockBytes, 'y');
        last = open(oneLine).lastChapter();
        QVERIFY(last && !*last);
    }

    // The scan tells the chapters found so far as it goes: each list a start of the next, the
    // last a start of the whole.
    void scanTellsChaptersAsItGoes()
    {
        QString text;
        for (int c = 1; c <= 40; ++c) {
            text += QStringLiteral("第%1章 江南\n").arg(c);
            for (int l = 0; l < 8000; ++l)
                text += QStringLiteral("老琴师每天清晨在河边拉琴，第%1行。\n").arg(l);
        }
        const TextBook book = open(exchange::encodeGb18030(text));
        QList<QList<TextBook::Chapter>> told;
        const Result<TextBook::Scan> scan =
            book.scan({}, [&told](const QList<TextBook::Chapter> &soFar) { told << soFar; });
        QVERIFY(scan && scan->chapters.size() == 40);
        QVERIFY(!told.isEmpty());
        QList<TextBook::Chapter> previous;
        for (const QList<TextBook::Chapter> &soFar : told + QList<QList<TextBook::Chapter>>{scan->chapters}) {
            QVERIFY(soFar.size() >= previous.size());
            for (qsizetype i = 0; i < previous.size(); ++i)
                QVERIFY(soFar.at(i).start == previous.at(i).start &&
                        soFar.at(i).title == previous.at(i).title);
            previous = soFar;
        }
        QVERIFY(told.last().size() < 40);
    }
};

QTEST_GUILESS_MAIN(TestTextBook)
#include "tst_textbook.moc"
