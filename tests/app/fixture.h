#pragma once
// A throw-away program folder with a small database in it.

#include "data/database.h"
#include "data/institutions.h"
#include "core/programdir.h"
#include "data/queries.h"
#include "data/schema.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <optional>

#include <QCoreApplication>
#include <QEvent>

namespace qira::test {

struct OrgRow {
    int id;
    int parentId;
    QString name;
};

class ProgramFolder {
public:
    ProgramFolder() { setProgramDir(dir.path()); }
    ~ProgramFolder() { setProgramDir(QString()); }

    QString file(const QString &name) const { return dir.filePath(name); }
    QString dbPath() const { return file(QString::fromLatin1(Database::kFileName)); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file(name)));
        f.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The database with the form's tables and saved queries, the given
    // organisations, and T_TYPE_DB holding typeDb (no row when typeDb is empty).
    void makeDatabase(const QList<OrgRow> &orgs = {}, std::optional<int> typeDb = 0) const
    {
        Database db(QStringLiteral("fixture"));
        db.connectOrCreate(dbPath());
        createSchema(db);
        installSavedQueries(db);
        if (typeDb)
            db.exec(QStringLiteral("INSERT INTO T_TYPE_DB (TYPE_DB) VALUES (?)"), {*typeDb});
        for (const OrgRow &o : orgs)
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                    {o.id, o.parentId, o.name});
        db.disconnect();
    }

    // Runs sql on a connection of the test's own and returns every row.
    QList<QVariantList> rows(const QString &sql) const
    {
        Database db(QStringLiteral("fixture-read"));
        db.connect(dbPath());
        QSqlQuery q = db.exec(sql);
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }

    QTemporaryDir dir;
};

// Lets windows that closed themselves (deleteLater) actually go.
inline void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace qira::test
