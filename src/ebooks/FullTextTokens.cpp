/*
 * Turns text into the space-separated tokens kept in the FTS4 index, and typed words into a match
 * expression over those same tokens. indexTokens splits text into runs of word characters, each
 * lowercased as one token, and runs of ideographs, which become overlapping two-character pairs.
 * matchExpression sends each typed word through indexTokens, so a query is tokenized exactly as
 * the indexed text.
 */
#include "ebooks/FullTextTokens.h"

#include <QChar>

namespace ebooks {
namespace {

enum class Kind { Separator, Ideograph, WordCharacter };

Kind kindOf(char32_t c)
{
    if (isIdeographic(c))
        return Kind::Ideograph;
    // Non-spacing marks count as word characters so a combining accent stays inside its word
    // instead of splitting it.
    if (QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing)
        return Kind::WordCharacter;
    return Kind::Separator;
}

// Appends the tokens of a run of ideographs: each overlapping pair, or the one character alone.
void appendIdeographRun(const QList<char32_t> &run, QString &out)
{
    auto append = [&out](const char32_t *chars, qsizetype count) {
        if (!out.isEmpty())
            out += u' ';
        out += QString::fromUcs4(chars, count);
    };
    if (run.size() == 1) {
        append(run.constData(), 1);
        return;
    }
    // For a run ABC this appends "AB BC"; a run of n ideographs gives n-1 pairs.
    for (qsizetype i = 0; i + 1 < run.size(); ++i)
        append(run.constData() + i, 2);
}

void appendWord(const QList<char32_t> &word, QString &out)
{
    if (!out.isEmpty())
        out += u' ';
    out += QString::fromUcs4(word.constData(), word.size()).toLower();
}

} // namespace

bool isIdeographic(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return QChar::isLetterOrNumber(c);
    default:
        return false;
    }
}

QString indexTokens(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    QList<char32_t> run;
    Kind runKind = Kind::Separator;
    auto flush = [&] {
        if (runKind == Kind::Ideograph)
            appendIdeographRun(run, out);
        else if (runKind == Kind::WordCharacter)
            appendWord(run, out);
        run.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        const Kind kind = kindOf(c);
        if (runKind == Kind::Ideograph && QChar::isSpace(c))
            continue; // a line break inside Chinese text does not end the word there
        if (kind != runKind) {
            flush();
            runKind = kind;
        }
        if (kind != Kind::Separator)
            run.append(c);
    }
    // Emits the run still open when the text ends.
    flush();
    return out;
}

QStringList searchWords(const QString &typed) { return typed.split(u' ', Qt::SkipEmptyParts); }

QString matchExpression(const QString &typed)
{
    QStringList phrases;
    // NFKC folds compatibility forms such as full-width letters, and simplified collapses
    // whitespace, before splitting on spaces.
    for (const QString &word : searchWords(typed.normalized(QString::NormalizationForm_KC).simplified())) {
        const QString tokens = indexTokens(word);
        if (tokens.isEmpty())
            continue;
        // A single ideograph is indexed only as the first half of its pairs: a prefix finds those.
        const auto characters = tokens.toUcs4();
        const bool single = characters.size() == 1 && isIdeographic(characters.first());
        // Other words become quoted phrases, so "AB BC" matches only adjacent pairs in that order;
        // phrases joined by spaces must all occur.
        phrases << (single ? tokens + u'*' : u'"' + tokens + u'"');
    }
    return phrases.join(u' ');
}

} // namespace ebooks
