#pragma once
// A throw-away program folder holding a fresh form database ("DBQIRA1.mdb") and
// a settings file, made the program's folder for the lifetime of the object;
// with helpers to put organisations and rows in, and a dump of every table to
// prove that an operation left the database exactly as it was.

#include "core/formglobals.h"
#include "core/programdir.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace dbtest {

inline const QString kZipPassword = QStringLiteral("Пароль-7");

class DbFolder {
public:
    explicit DbFolder(const QString &connection = QStringLiteral("fixture"))
        : db(connection)
    {
        qira::setProgramDir(m_dir.path());
        qira::FormId = qira::formIdValue();
        qira::FormCode = qira::formCodeValue();
        QFile ini(file(QString::fromLatin1(qira::Settings::kFileName)));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[General]\nDbPassword=\nZipPassword=%1\n").arg(kZipPassword).toUtf8());
        ini.close();
        qira::buildDefaultDatabase(dbPath());
        db.connect(dbPath());
    }
    ~DbFolder()
    {
        db.disconnect();
        qira::setProgramDir(QString());
    }

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QString dbPath() const { return file(QString::fromLatin1(qira::Database::kFileName)); }

    void addInstitution(int id, int parent, const QString &name)
    {
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"), {id, parent, name});
    }
    // One T_DATA row of the form; values: column number -> value, the rest 0.
    void addRow(int id, int vo, int section, int row, int dic, const QMap<int, double> &values, int form = 0)
    {
        QStringList cols{"ID", "ID_FORM", "ID_VO", "ID_SECTION", "ID_ROW", "DIC_VAL"};
        QVariantList vals{id, form ? form : qira::FormId, vo, section, row, dic};
        for (auto it = values.begin(); it != values.end(); ++it) {
            cols << QStringLiteral("GR%1").arg(it.key());
            vals << it.value();
        }
        db.exec(QStringLiteral("INSERT INTO T_DATA (%1) VALUES (%2)")
                    .arg(cols.join(','), QStringList(cols.size(), QStringLiteral("?")).join(',')),
                vals);
    }

    // Every table, every row in a fixed order, as text.
    static QString dump(qira::Database &d)
    {
        QString out;
        QStringList tables;
        {
            QSqlQuery t = d.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
            while (t.next())
                tables << t.value(0).toString();
        }
        for (const QString &table : tables) {
            out += QStringLiteral("== %1\n").arg(table);
            QSqlQuery q = d.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1%2").arg(table, orderTail(d, table)));
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                out += cells.join('|') + '\n';
            }
        }
        return out;
    }
    QString dump() { return dump(db); }

    // A dump of the database file at path through a connection of its own.
    static QString dumpFile(const QString &path)
    {
        qira::Database d(QStringLiteral("dumpfile"));
        d.connect(path);
        const QString out = dump(d);
        d.disconnect();
        return out;
    }

    qira::Database db;

private:
    static QString orderTail(qira::Database &d, const QString &table)
    {
        QSqlQuery q = d.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info(?)"), {table});
        q.next();
        const int n = qMin(q.value(0).toInt(), 6);
        QString tail;
        for (int i = 2; i <= n; ++i)
            tail += QStringLiteral(", %1").arg(i);
        return tail;
    }
    QTemporaryDir m_dir;
};

inline QByteArray cp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

} // namespace dbtest
