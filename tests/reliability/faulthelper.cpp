// A small program that runs one long write of the core in its working folder, so that a test can
// kill it with SIGKILL half-way, as a crash or a power cut would end the real program:
//
//   zendok_faulthelper import FILE [PAUSE_AT]   imports the author file; after line PAUSE_AT has
//                                               been written it says "paused" and waits forever
//   zendok_faulthelper backup                   copies the database to "Zendok.bak"
//   zendok_faulthelper start                    only the start: opens, or creates and seeds
//   zendok_faulthelper rekey KEY STAGE          re-encrypts the database under KEY and kills
//                                               itself (SIGKILL) when STAGE is reached: "export"
//                                               (half-way through writing the new file), "copy"
//                                               (before the start-up copy), "rename" (before the
//                                               new file replaces the database), "done" (after)
//
// It opens the database the way the program does at start and says "ready" before the write.
#include "session/DataFile.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "security/DatabaseRekey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    try {
        FDConnection connection;
        DataFile::open(connection);
        if (args.at(1) == u"import" && args.size() >= 3) {
            const int pauseAt = args.size() >= 4 ? args.at(3).toInt() : 0;
            // A small page cache makes SQLite write pages of the open transaction into the file
            // long before the commit, so a kill leaves a half-written file behind its journal.
            connection.ExecSQL(QStringLiteral("PRAGMA cache_size = 20"));
            FDQuery query(&connection);
            say("ready");
            const Result<exchange::ImportReport> result =
                exchange::SaveToDB(query, args.at(2), [pauseAt](int line) {
                    if (line == pauseAt) {
                        say("paused");
                        for (;;)
                            ::pause();
                    }
                });
            std::printf("imported %d\n", result ? result->count : 0);
            return result && result->complete() ? 0 : 1;
        }
        if (args.at(1) == u"start") {
            say("ready");
            return 0;
        }
        if (args.at(1) == u"rekey" && args.size() >= 4) {
            const QString stop = args.at(3);
            say("ready");
            DatabaseRekey::run(connection, args.at(2), QStringLiteral("Zendok.tmp"),
                               [&stop](DatabaseRekey::Stage stage, int percent) {
                                   using DatabaseRekey::Stage;
                                   if ((stop == u"export" && stage == Stage::Encrypting && percent >= 20) ||
                                       (stop == u"copy" && stage == Stage::CopyingStartupCopy) ||
                                       (stop == u"rename" && stage == Stage::Replacing))
                                       ::raise(SIGKILL);
                               });
            if (stop == u"done")
                ::raise(SIGKILL);
            return 0;
        }
        if (args.at(1) == u"backup") {
            say("ready");
            QElapsedTimer timer;
            timer.start();
            exchange::backupDatabase(connection, QStringLiteral("Zendok.bak"));
            std::printf("done in %lld ms\n", timer.elapsed());
            return 0;
        }
    } catch (const DataError &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 2;
}
