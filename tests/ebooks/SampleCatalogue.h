#pragma once
#include "EbookSamples.h"
#include "attachments/AttachmentStore.h"
#include "coresupport/CoreTestSupport.h"
#include "ebooks/FullTextIndex.h"
#include "platform/FDConnection.h"
#include "session/DataFile.h"

#include <QList>
#include <QtGlobal>

namespace samples {

// A fresh encrypted catalogue in a working folder of its own, with the program's tables and two
// books (Id 1 and 2), and the sample files written beside it.
struct Catalogue {
    TempWorkFolder folder;
    FDConnection connection;
    Catalogue()
    {
        connection.Params.Add(QStringLiteral("Database=Zendok.db"));
        connection.Params.Add(QStringLiteral("Password=Wirmal.Qex"));
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
        connection.ExecSQL(QStringLiteral("insert into htxx(Id, biaoti) values(1, '第一本'), (2, '第二本')"));
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.file(name);
        if (!samples::write(path, bytes))
            qFatal("cannot write a sample file");
        return path;
    }
    // Attaches through the program's own path; the Id of the new attachment.
    qint64 attach(const QString &name, const QByteArray &bytes, qint64 book = 1)
    {
        const Result<AttachmentStore::StoredFile> result = AttachmentStore::LoadFileToDB(
            connection, file(name, bytes), QStringLiteral("1000"), QStringLiteral("800"), book);
        if (!result.ok())
            qFatal("attaching failed: %s", qPrintable(result.error()));
        return result->id;
    }
    // The attachments the full-text search finds for `typed`.
    QList<qint64> found(const QString &typed)
    {
        QList<qint64> ids;
        for (const ebooks::FullTextIndex::Hit &hit : ebooks::FullTextIndex(connection).search(typed))
            ids << hit.attachmentId;
        return ids;
    }
};

} // namespace samples
