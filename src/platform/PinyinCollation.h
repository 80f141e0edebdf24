#pragma once

struct sqlite3;

// The collation "zendok_pinyin": text in the order a Chinese reader expects, characters by their
// pinyin (ICU's "zh@collation=pinyin"), digit runs by their numeric value ("2020/9/1" before
// "2020/10/1", "B-2" before "B-10"). Numbers stored as numbers keep SQLite's numeric order; the
// collation only decides between two texts.
namespace PinyinCollation {
inline constexpr char Name[] = "zendok_pinyin";

// Registers the collation on `db` unless it already has it. Call with the connection locked.
// Throws DataError when ICU cannot provide the collator.
void ensure(sqlite3 *db);
} // namespace PinyinCollation
