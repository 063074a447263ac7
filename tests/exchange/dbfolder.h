#pragma once
// A program folder holding a fresh form database ("DBQIRA1.mdb") and a settings
// file, connected, with helpers to put organisations and rows in, and a dump of
// every table to prove that an operation left the database exactly as it was.

#include "support/datarows.h"
#include "support/dbdump.h"
#include "support/programfolder.h"

#include "core/formglobals.h"
#include "core/programdir.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTest>

namespace dbtest {

inline const QString kZipPassword = QStringLiteral("Пароль-7");

class DbFolder : public qira::test::ProgramFolder {
public:
    explicit DbFolder(const QString &connection = QStringLiteral("fixture"))
        : db(connection)
    {
        qira::FormId = qira::formIdValue();
        qira::FormCode = qira::formCodeValue();
        writeSettings(kZipPassword);
        makeDefaultDatabase();
        db.connect(dbPath());
    }
    ~DbFolder() { db.disconnect(); }

    void addInstitution(int id, int parent, const QString &name)
    {
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"), {id, parent, name});
    }
    // One T_DATA row of the form; values: column number -> value, the rest 0.
    void addRow(int id, int vo, int section, int row, int dic, const QMap<int, double> &values, int form = 0)
    {
        qira::test::Cells cells;
        for (auto it = values.begin(); it != values.end(); ++it)
            cells << qMakePair(it.key(), it.value());
        qira::test::insertRow(db, {id, vo, section, row, dic, cells, form ? form : qira::FormId});
    }

    static QString dump(qira::Database &d) { return qira::test::dump(d); }
    QString dump() { return dump(db); }
    static QString dumpFile(const QString &path) { return qira::test::dumpFile(path); }

    qira::Database db;
};

inline QByteArray cp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

} // namespace dbtest
