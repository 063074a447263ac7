/*
 * Builds the temporary program folder of a test case and points the program directory at it until
 * the object dies. Every path comes from file(), so settings, database and plain files all land in
 * that one folder. The database helpers open a connection of their own under a fresh name for one
 * call only. A folder or file that cannot be made ends the process through qFatal, as these
 * helpers return no status.
 */
#include "support/programfolder.h"
#include "support/testdb.h"

#include "core/programdir.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qira::test {

ProgramFolder::ProgramFolder()
{
    if (!m_dir.isValid())
        qFatal("cannot make a temporary folder");
    setProgramDir(m_dir.path());
}

// The program directory is cleared, not put back to an earlier value, so lifetimes of two objects
// must not overlap. This body runs before m_dir removes the folder.
ProgramFolder::~ProgramFolder() { setProgramDir(QString()); }

QString ProgramFolder::file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

QString ProgramFolder::dbPath() const { return file(QString::fromLatin1(Database::kFileName)); }

void ProgramFolder::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file(name)));
}

QByteArray ProgramFolder::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::writeSettings(const QString &zipPassword, const QString &updateServer,
                                  const QString &dbPassword) const
{
    // The places are numbered in file order, not parameter order. One arg() call fills them all in
    // a single pass, so a password that contains "%2" is written as it stands.
    write(QString::fromLatin1(Settings::kFileName),
          QStringLiteral("[General]\nDbPassword=%1\nZipPassword=%2\nUpdateServer=%3\n")
              .arg(dbPassword, zipPassword, updateServer)
              .toUtf8());
}

void ProgramFolder::makeDatabase(const QList<OrgRow> &orgs, std::optional<int> typeDb) const
{
    Database db(uniqueConnectionName(QStringLiteral("folder")));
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

void ProgramFolder::makeDefaultDatabase() const { copyDefaultDatabase(dbPath()); }

QList<QVariantList> ProgramFolder::rows(const QString &sql, const QVariantList &params) const
{
    Database db(uniqueConnectionName(QStringLiteral("folder-read")));
    db.connect(dbPath());
    return allRows(db, sql, params);
}

void flushDeletes()
{
    // Queued events run first, since their handlers may call deleteLater(). Qt holds deferred
    // deletes back from a plain processEvents() call, so they are sent explicitly, for every
    // receiver.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace qira::test
