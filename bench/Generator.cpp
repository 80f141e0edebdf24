/*
 * Builds the benchmark's data folder from fixed seeds: ensureData compares a stamp file and checks
 * each file, then remakes what is stale in a fixed order. The photo comes from ImageMagick's
 * convert. The catalogue is created in a .part file through openDatabase, DataFile's schema and a
 * small prepared-statement wrapper, one table after another inside one transaction, then exported
 * and renamed into place. The big database is a copy of that catalogue grown with random
 * attachment rows. Each table draws from its own seeded Rng, so repeated builds give the same
 * rows.
 */
#include "Generator.h"
#include "Process.h"

#include "attachments/AttachmentStore.h"
#include "exchange/AuthorExchange.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"
#include "session/DataFile.h"
#include "session/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <sqlite3.h>
#include <stdexcept>

namespace bench {
namespace {

// Bump when the data changes; older folders are made again.
const QByteArray stampText = "zendok-bench-data 3\n";

void say(const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Rng {
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    // Each call advances the state by a fixed step and mixes it, so the output depends only on the
    // seed and the number of calls made: the same seed gives the same rows.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes a 64-bit draw modulo n, giving 0 to n - 1; n must be positive. between(1, 12) is 1 +
    // below(12), so 1 to 12 inclusive, and chance(25) is true for 25 of the 100 values of
    // below(100).
    int below(int n) { return int(next() % quint64(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template<typename List>
    const auto &pick(const List &list)
    {
        // Indexes with below(size), so the list must not be empty; the reference returned stays
        // valid because every list passed here is a function-level static.
        return list.at(below(int(list.size())));
    }

private:
    quint64 m_state;
};

// Splits on single spaces and drops empty pieces, so multi-character entries such as 欧阳 stay one
// item.
QStringList words(const char *text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }

const QStringList &titleWords()
{
    static const QStringList list = words(
        "星辰 大海 故乡 少年 时光 城市 历史 山河 远方 梦想 秘密 花园 长夜 风雪 江湖 旅人 雨季 灯火 天空 森林 "
        "岛屿 河流 春天 秋日 记忆 彼岸 归途 书信 战争 和平 科学 宇宙 数学 哲学 艺术 音乐 电影 建筑 烹饪 园艺 "
        "摄影 旅行 编程 网络 算法 数据 经济 管理 心理 教育 儿童 动物 植物 海洋 沙漠 草原 古城 王朝 帝国 "
        "英雄");
    return list;
}

const QStringList &fillerWords()
{
    static const QStringList list = words(
        "的 与 在 中 关于 讲述了 一个 故事 以及 人们 生活 发现 世界 这本书 作者 通过 描写 探讨 成长 命运 "
        "时代 家族 朋友 城市里 乡村 年轻人 老人 一段 经历 思考 回忆 变化 社会 文化 传统 现代 未来 过去 选择 "
        "勇气 爱情 友谊 孤独 希望 失去 寻找 相遇 离别 重逢 。 ， ； 、");
    return list;
}

const QStringList &surnames()
{
    static const QStringList list = words("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 郑 梁 "
                                          "谢 宋 唐 许 韩 冯 邓 曹 欧阳 司马");
    return list;
}

const QStringList &givenNames()
{
    static const QStringList list = words("伟 芳 娜 秀英 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀兰 霞 "
                                          "平 刚 桂英 文 华 建国 晓东 子涵 雨桐 浩然 "
                                          "思远 若曦 一鸣 嘉怡 志强 海燕 春梅 秋菊 冬生 立新");
    return list;
}

const QStringList &cities()
{
    static const QStringList list = words("北京 上海 广州 深圳 南京 杭州 成都 武汉 西安 重庆 天津 苏州 长沙 "
                                          "郑州 济南 青岛 大连 厦门 昆明 沈阳");
    return list;
}

const QStringList &publisherKinds()
{
    static const QStringList list =
        words("出版社 人民出版社 文艺出版社 教育出版社 科学技术出版社 少年儿童出版社 大学出版社 美术出版社");
    return list;
}

const QStringList &streets()
{
    static const QStringList list =
        words("人民路 中山路 解放路 建设路 和平街 长江路 黄河路 新华街 文化路 朝阳路 学院路 滨江大道");
    return list;
}

QString personName(Rng &rng) { return rng.pick(surnames()) + rng.pick(givenNames()); }

QString publisher(Rng &rng) { return rng.pick(cities()) + rng.pick(publisherKinds()); }

QString dateText(Rng &rng, int fromYear, int toYear)
{
    // Day is capped at 28 so every month gives a real date; month and day are not padded, e.g.
    // 2013/7/5.
    return QStringLiteral("%1/%2/%3")
        .arg(rng.between(fromYear, toYear))
        .arg(rng.between(1, 12))
        .arg(rng.between(1, 28));
}

QString summary(Rng &rng)
{
    QString text;
    // 12 to 40 pieces, each a title word 25% of the time, else a filler word or punctuation; the
    // title words here let searchText match summaries.
    const int count = rng.between(12, 40);
    for (int i = 0; i < count; ++i)
        text += rng.chance(25) ? rng.pick(titleWords()) : rng.pick(fillerWords());
    return text + u'。';
}

// ---- SQLite through the program's connection ----

class Statement {
public:
    // Prepares on the raw sqlite3 handle of the program's connection, so each run joins whatever
    // transaction that connection has open; a prepare error throws.
    Statement(FDConnection &connection, const char *sql) : m_db(connection.handle())
    {
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            failed(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, needed because utf8 is destroyed when bind
        // returns.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 n) { sqlite3_bind_int64(m_stmt, i, n); }
    void bind(int i, double d) { sqlite3_bind_double(m_stmt, i, d); }
    void bind(int i, const QByteArray &bytes)
    {
        // SQLITE_STATIC does not copy: the caller's bytes must stay alive and unchanged until
        // run(). makeBigDatabase rewrites its buffer only after run() has cleared the bindings.
        sqlite3_bind_blob(m_stmt, i, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
    void bindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    void run()
    {
        // Requires SQLITE_DONE, so it suits statements that return no rows; reset and
        // clear_bindings then ready it for the next row, with any parameter left unbound reading
        // as NULL.
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            failed(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

void openDatabase(FDConnection &connection, const QString &path)
{
    // Clears earlier parameters so a reused connection cannot keep another file's settings, then
    // opens with the key from Settings::databaseKey.
    connection.Params.Clear();
    connection.Params.Add(QStringLiteral("DriverID=SQLite"));
    connection.Params.Add(QStringLiteral("Database=") + path);
    connection.Params.Add(QStringLiteral("Password=") + Settings::databaseKey());
    connection.Open();
}

namespace {

// ---- the parts ----

void makePhoto(const DataFiles &files)
{
    say(QStringLiteral("making the 24-megapixel JPEG with %1").arg(convertProgram()));
    // The .part.jpg name keeps the .jpg extension so convert writes JPEG, and the rename below
    // puts the photo in place only after convert succeeded.
    const QString part = files.photo() + QStringLiteral(".part.jpg");
    // A small fractal blown up and grained: smooth areas and fine detail like a photograph, in
    // seconds rather than the minutes a full-size fractal takes.
    const RunResult run =
        runProcess({convertProgram(), QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                    QStringLiteral("1500x1000"), QStringLiteral("plasma:fractal"), QStringLiteral("-resize"),
                    QStringLiteral("6000x4000!"), QStringLiteral("-attenuate"), QStringLiteral("0.4"),
                    QStringLiteral("+noise"), QStringLiteral("Gaussian"), QStringLiteral("-sampling-factor"),
                    QStringLiteral("2x2"), QStringLiteral("-quality"), QStringLiteral("92"), part});
    if (!run.ok())
        failed(QStringLiteral("convert failed: ") + run.errors);
    QFile::remove(files.photo());
    if (!QFile::rename(part, files.photo()))
        failed(QStringLiteral("cannot write ") + files.photo());
}

void insertCategories(FDConnection &connection)
{
    // Four levels: 10 + 90 + 900 + 9,000 = 10,000, keys given level by level.
    Rng rng(11);
    static const QStringList topics = words("文学 历史 科学 艺术 哲学 经济 教育 生活 技术 少儿");
    Statement insert(connection, "INSERT INTO hetongfenname (Id, PID, CAPTION) VALUES (?, ?, ?)");
    // Keys follow creation order level by level: top 1–10, then 11–100, 101–1,000 and
    // 1,001–10,000; the roots have PID 0.
    int next = 1;
    QList<int> level;
    for (int i = 0; i < 10; ++i) {
        insert.bind(1, qint64(next));
        insert.bind(2, qint64(0));
        insert.bind(3, topics.at(i));
        insert.run();
        level.append(next++);
    }
    // Each of the 10 top categories gets 9 children, each of those 10, and each of those 10 again.
    const int fanOut[] = {9, 10, 10};
    for (int depth = 0; depth < 3; ++depth) {
        QList<int> below;
        for (const int parent : std::as_const(level)) {
            for (int i = 0; i < fanOut[depth]; ++i) {
                QString caption = rng.pick(titleWords());
                // Top captions are the topic names; second-level ones are bare title words,
                // third-level ones end in 类 and fourth-level ones in a number from 1 to 99.
                if (depth == 1)
                    caption += u'类';
                else if (depth == 2)
                    caption += QString::number(rng.between(1, 99));
                insert.bind(1, qint64(next));
                insert.bind(2, qint64(parent));
                insert.bind(3, caption);
                insert.run();
                below.append(next++);
            }
        }
        level = below;
    }
    // Confirms that the fan-out sums to CategoryCount, so every FID from 1 to CategoryCount that
    // insertBooks draws names a category.
    if (next - 1 != CategoryCount)
        failed(QStringLiteral("made %1 categories").arg(next - 1));
}

void insertBooks(FDConnection &connection)
{
    Rng rng(23);
    // Five of the fifteen entries are "-", meaning no suffix, so about a third of titles are two
    // title words alone.
    static const QStringList suffixes =
        words("之书 简史 传 笔记 物语 指南 入门 （上） （下） 新编 - - - - -");
    Statement insert(
        connection,
        "INSERT INTO htxx (FID, hetongID, biaoti, qddate, jsdate, date, userid, jine, leixin, jiafang, "
        "yifang, weizhi, beizhu) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= BookCount; ++i) {
        QString title = rng.pick(titleWords()) + rng.pick(titleWords());
        const QString &suffix = rng.pick(suffixes);
        if (suffix != u'-')
            title += suffix;
        // One date fills both qddate and date; jsdate is drawn separately from a wider range.
        const QString collected = dateText(rng, 2000, 2024);
        insert.bind(1, qint64(rng.between(1, CategoryCount)));
        // TS plus the book number in six digits, e.g. TS000042.
        insert.bind(2, QStringLiteral("TS%1").arg(i, 6, 10, QLatin1Char('0')));
        insert.bind(3, title);
        insert.bind(4, collected);
        insert.bind(5, dateText(rng, 1950, 2024));
        insert.bind(6, collected);
        insert.bind(7, qint64(1));
        // Drawn in hundredths from 500 to 50,000, so stored as 5.00 to 500.00.
        insert.bind(8, rng.between(500, 50000) / 100.0);
        // NULL for about 10% of books, else 0 or 1.
        if (rng.chance(10))
            insert.bindNull(9);
        else
            insert.bind(9, qint64(rng.below(2)));
        insert.bind(10, publisher(rng));
        insert.bind(11, personName(rng));
        // Letters A to H, e.g. C区12架3层.
        insert.bind(12, QStringLiteral("%1区%2架%3层")
                            .arg(QChar(u'A' + rng.below(8)))
                            .arg(rng.between(1, 20))
                            .arg(rng.between(1, 6)));
        insert.bind(13, summary(rng));
        insert.run();
    }
}

struct Author {
    // The six wldw columns in insert order; when nullNote is set, values[5] stays empty and beizhu
    // is written as NULL.
    QString values[6];
    bool nullNote = false;
};

Author makeAuthor(Rng &rng)
{
    Author a;
    a.values[0] = rng.chance(50)
                      ? publisher(rng)
                      : rng.pick(cities()) + rng.pick(titleWords()) + QStringLiteral("文化传媒有限公司");
    a.values[1] = personName(rng);
    // A 1 followed by the draw modulo 10^10, zero-padded to ten digits, so always 11 digits, e.g.
    // 10000000042.
    a.values[2] = QStringLiteral("1%1").arg(rng.next() % 10'000'000'000ull, 10, 10, QLatin1Char('0'));
    // A few addresses carry a comma and a few notes quotes: the text format must quote them.
    a.values[3] = rng.pick(cities()) + QStringLiteral("市") + rng.pick(streets()) +
                  QString::number(rng.between(1, 999)) + QStringLiteral("号") +
                  (rng.chance(3) ? QStringLiteral(", %1楼").arg(rng.between(2, 30)) : QString());
    a.values[4] = QString::number(rng.between(100000, 850000));
    // About 30% of notes are NULL.
    if (rng.chance(30)) {
        a.nullNote = true;
    } else {
        QString note;
        const int count = rng.between(2, 8);
        for (int i = 0; i < count; ++i)
            note += rng.pick(fillerWords());
        if (rng.chance(1))
            note += QStringLiteral(" \"重要\"");
        a.values[5] = note;
    }
    return a;
}

// Quotes a field only when it holds a comma, quote or line break, doubling quotes inside: a "b"
// becomes "a ""b""".
QByteArray cliCsvValue(const QString &value)
{
    QByteArray utf8 = value.toUtf8();
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        utf8.replace("\"", "\"\"");
        utf8 = '"' + utf8 + '"';
    }
    return utf8;
}

void insertAuthors(FDConnection &connection, const DataFiles &files)
{
    Rng rng(37);
    Statement insert(
        connection,
        "INSERT INTO wldw (mingchen, fuzheren, dianhua, dizhi, youbian, beizhu) VALUES (?,?,?,?,?,?)");
    // The sqlcipher import gets the same authors under new keys, in the CSV it reads natively.
    QByteArray cli;
    cli.reserve(AuthorCount * 160);
    for (int i = 1; i <= AuthorCount; ++i) {
        const Author a = makeAuthor(rng);
        for (int c = 0; c < 6; ++c) {
            // A NULL note goes into the database as NULL but into the CSV as an empty field, since
            // values[5] is empty.
            if (c == 5 && a.nullNote)
                insert.bindNull(6);
            else
                insert.bind(c + 1, a.values[c]);
        }
        insert.run();
        // CSV keys start after AuthorCount, running from 100,001 to 200,000.
        cli += QByteArray::number(AuthorCount + i);
        for (const QString &value : a.values)
            cli += ',' + cliCsvValue(value);
        cli += '\n';
    }
    QSaveFile file(files.authorsCliCsv());
    // QSaveFile replaces the file only on commit, so a failed write leaves no partial CSV.
    if (!file.open(QIODevice::WriteOnly) || file.write(cli) != cli.size() || !file.commit())
        failed(QStringLiteral("cannot write ") + files.authorsCliCsv());
}

void insertAttachments(FDConnection &connection, const DataFiles &files)
{
    QFile photo(files.photo());
    if (!photo.open(QIODevice::ReadOnly))
        failed(QStringLiteral("cannot read ") + files.photo());
    // One picture is made from the photo and bound to every attachment row; picture stays alive
    // across the loop, as the static blob binding needs.
    const Result<AttachmentStore::Picture> picture =
        AttachmentStore::makePicture(photo.readAll(), QSize(1000, 800));
    if (!picture)
        failed(QStringLiteral("cannot make the attachment picture: ") + picture.error());
    Statement insert(connection,
                     "INSERT INTO htfujian (htxxID, filename, leixing, pic, fujian) VALUES (?,?,?,?,?)");
    for (int i = 0; i < AttachmentCount; ++i) {
        // Parsed as 1 + ((i * 331) % BookCount); with i below 300, i * 331 stays under 100,000, so
        // rows go to books 1, 332, 663, … spread over the catalogue.
        insert.bind(1, qint64(1 + i * 331 % BookCount));
        insert.bind(2, QStringLiteral("扫描%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')));
        insert.bind(3, QStringLiteral("jpg"));
        insert.bind(4, picture->thumbnail);
        insert.bind(5, picture->picture);
        insert.run();
    }
}

void makeCatalogue(const DataFiles &files)
{
    say(QStringLiteral("making the catalogue: %1 categories, %2 books, %3 authors, %4 attachments")
            .arg(CategoryCount)
            .arg(BookCount)
            .arg(AuthorCount)
            .arg(AttachmentCount));
    // Schema, admin user and all tables go into the .part file in one transaction; the export then
    // reads the committed rows, and the file is renamed only after the connection closes.
    const QString part = files.catalogue() + QStringLiteral(".part");
    QFile::remove(part);
    {
        FDConnection connection;
        openDatabase(connection, part);
        auto guard = connection.lock();
        connection.StartTransaction();
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
        connection.ExecSQL(QStringLiteral("INSERT INTO user (yonghu, zhiwei, passw) VALUES (?, ?, ?)"),
                           {QStringLiteral("Admin"), QStringLiteral("管理员"),
                            PasswordHash::hash(Settings::adminPassword())});
        insertCategories(connection);
        insertBooks(connection);
        insertAuthors(connection, files);
        // Reads the photo, so makePhoto must have run first.
        insertAttachments(connection, files);
        connection.Commit();

        say(QStringLiteral("writing the authors as the program exports them"));
        FDQuery query(&connection);
        const Result<int> exported =
            exchange::exportAuthors(query, files.authorsCsv(), exchange::AuthorFormat::Csv);
        // The export must report exactly AuthorCount rows, else the build fails.
        if (!exported || *exported != AuthorCount)
            failed(QStringLiteral("author export failed: ") + exported.error());
        query.Close();
        connection.Close();
    }
    QFile::remove(files.catalogue());
    if (!QFile::rename(part, files.catalogue()))
        failed(QStringLiteral("cannot write ") + files.catalogue());
}

void makeBigDatabase(const DataFiles &files)
{
    say(QStringLiteral("making the %1 MB database for the backup").arg(BigDatabaseBytes / 1'000'000));
    const QString part = files.big() + QStringLiteral(".part");
    QFile::remove(part);
    // Starts from the finished catalogue, so it must run after makeCatalogue.
    if (!QFile::copy(files.catalogue(), part))
        failed(QStringLiteral("cannot write ") + part);
    {
        FDConnection connection;
        openDatabase(connection, part);
        auto guard = connection.lock();
        connection.StartTransaction();
        Rng rng(41);
        QByteArray content(1'000'000, Qt::Uninitialized);
        const QByteArray icon = AttachmentStore::iconPreview(QImage());
        Statement insert(connection,
                         "INSERT INTO htfujian (htxxID, filename, leixing, pic, fujian) VALUES (?,?,?,?,?)");
        for (int i = 0;; ++i) {
            // Size is page_count times page_size, read before each insert, so the loop stops at
            // the first check that reaches BigDatabaseBytes, about one 1 MB row past it at most.
            const qint64 bytes = connection.ExecSQLScalar(QStringLiteral("PRAGMA page_count")).toLongLong() *
                                 connection.ExecSQLScalar(QStringLiteral("PRAGMA page_size")).toLongLong();
            if (bytes >= BigDatabaseBytes)
                break;
            auto *words = reinterpret_cast<quint64 *>(content.data());
            // 1,000,000 / 8 = 125,000 words fill the buffer exactly; each row gets new bytes, so
            // no two stored files match.
            for (qsizetype w = 0; w < content.size() / 8; ++w)
                words[w] = rng.next();
            // Books follow a stride of 7919 modulo BookCount, e.g. i = 1 goes to book 7,920.
            insert.bind(1, qint64(1 + (i * 7919) % BookCount));
            insert.bind(2, QStringLiteral("资料%1.pdf").arg(i + 1, 4, 10, QLatin1Char('0')));
            insert.bind(3, QStringLiteral("pdf"));
            insert.bind(4, icon);
            insert.bind(5, content);
            insert.run();
        }
        connection.Commit();
        connection.Close();
    }
    QFile::remove(files.big());
    if (!QFile::rename(part, files.big()))
        failed(QStringLiteral("cannot write ") + files.big());
}

bool opensWithKey(const QString &path)
{
    // A catalogue is accepted only if it opens with the key and holds exactly BookCount books; a
    // DataError from opening or the query gives false, and ensureData then remakes it.
    if (!QFileInfo::exists(path))
        return false;
    try {
        FDConnection connection;
        openDatabase(connection, path);
        return connection.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM htxx")).toInt() == BookCount;
    } catch (const DataError &) {
        return false;
    }
}

} // namespace

// 江湖 is one of titleWords, so it occurs in generated titles and summaries.
QString searchText() { return QStringLiteral("江湖"); }

QString convertProgram()
{
    const QString chosen = qEnvironmentVariable("ZENDOK_BENCH_CONVERT");
    if (!chosen.isEmpty())
        return chosen;
    // Prefer the real ImageMagick over any wrapper earlier on PATH.
    if (QFileInfo(QStringLiteral("/usr/bin/convert")).isExecutable())
        return QStringLiteral("/usr/bin/convert");
    return QStringLiteral("convert");
}

void ensureData(const DataFiles &files)
{
    if (!QDir().mkpath(files.folder))
        failed(QStringLiteral("cannot make ") + files.folder);
    const QString stampPath = files.folder + QStringLiteral("/generator.stamp");
    QFile stamp(stampPath);
    // The stamp must equal stampText byte for byte; a missing or different stamp is not current.
    const bool current = stamp.open(QIODevice::ReadOnly) && stamp.readAll() == stampText;
    stamp.close();
    const bool haveAll = current && QFileInfo::exists(files.photo()) && QFileInfo::exists(files.big()) &&
                         QFileInfo::exists(files.authorsCsv()) && QFileInfo::exists(files.authorsCliCsv()) &&
                         opensWithKey(files.catalogue());
    if (haveAll)
        return;
    // Removed before rebuilding, so an interrupted build leaves no stamp and the next call
    // rebuilds.
    QFile::remove(stampPath);
    // The photo is kept when the stamp is current and it exists; the catalogue and big database
    // are always remade, in this order, since the big one copies the catalogue.
    if (!current || !QFileInfo::exists(files.photo()))
        makePhoto(files);
    makeCatalogue(files);
    makeBigDatabase(files);
    // Written last, so a stamp means every file before it was made.
    QSaveFile write(stampPath);
    if (!write.open(QIODevice::WriteOnly) || write.write(stampText) != stampText.size() || !write.commit())
        failed(QStringLiteral("cannot write ") + stampPath);
}

} // namespace bench
