#pragma once
#include <QString>
#include <QStringList>

// How text is cut into the words of the full-text index. Chinese (and Japanese, Korean) is written
// without blanks, so a run of such characters is indexed as its overlapping pairs of characters:
// any word of two or more characters is then the phrase of its pairs. Other letters and digits
// form whole words, lower-cased. The index's own tokenizer only splits at blanks, so what is
// stored and what is asked are both cut here.
namespace ebooks {

bool isIdeographic(char32_t c); // Han, kana, Hangul

// The words of a text, separated by single blanks.
QString indexTokens(const QString &text);

// The match expression for what the user typed: every word of it (split at blanks) as a phrase of
// its tokens, all of them required. Empty when the text holds nothing to look for.
QString matchExpression(const QString &typed);

// The words to look for in the stored text when making a snippet: the typed words, trimmed.
QStringList searchWords(const QString &typed);

} // namespace ebooks
