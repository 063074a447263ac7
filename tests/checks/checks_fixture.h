#pragma once
// A throw-away database for control-ratio tests.
//
//   ChecksFixture f;                            // temp DB, schema, one organisation
//   f.setRow(1, 3, 1, {{8, 12}, {10, 5}});      // plain row v=1, section 3, row 1:
//                                               //   GR8 = 12, GR10 = 5, others 0
//   f.setCell(0, 21, 7, 13, 0.04);              // one cell (row created when missing)
//   f.setSpecRow(1, 5, 2, 123, {{5, 10}});      // speciality row v=1, section 5,
//                                               //   row 2, DIC_VAL 123: GR5 = 10
//   f.runDic(5);                                // empties T_ERROR, runs rowgroup 5
//   QList<ProtocolRow> rows = f.run(21);        // empties T_ERROR, runs group 21
//   QCOMPARE(rows.size(), 1);
//   QCOMPARE(rows[0].name, QStringLiteral("..."));
//
// run(from, to) runs several groups in order; protocol() reads T_ERROR back in the
// order the rows were written. Everything is removed when the fixture goes.

#include "checks/catalogue.h"
#include "checks/controldata.h"
#include "data/database.h"
#include "checks/proverka.h"
#include "checks/proverkadic.h"
#include "data/schema.h"

#include <QDebug>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <memory>

namespace qira::testing {

// One row of T_ERROR.
struct ProtocolRow {
    int id = 0, form = 0, vo = 0, section = 0, strk = 0, dicVal = 0;
    QString name, err;

    bool operator==(const ProtocolRow &o) const
    {
        return id == o.id && form == o.form && vo == o.vo && section == o.section && strk == o.strk
               && dicVal == o.dicVal && name == o.name && err == o.err;
    }
    QString toString() const
    {
        return QStringLiteral("(%1, %2, vo %3, sec %4, strk %5, %6, \"%7\", \"%8\")")
            .arg(id)
            .arg(form)
            .arg(vo)
            .arg(section)
            .arg(strk)
            .arg(dicVal)
            .arg(name, err);
    }
};

inline QDebug operator<<(QDebug d, const ProtocolRow &r) { return d << r.toString(); }

class ChecksFixture {
public:
    static constexpr int kOrg = 1001;   // the organisation's ID
    static constexpr int kForm = 2306;  // FormId

    ChecksFixture() : m_db(std::make_unique<Database>(QStringLiteral("checks-fixture-")
                                                      + QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
        m_db->connectOrCreate(m_dir.filePath(QString::fromLatin1(Database::kFileName)));
        // a throw-away file: no need to wait for the disk
        m_db->exec(QStringLiteral("PRAGMA synchronous=OFF"));
        m_db->exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
        createSchema(*m_db);
        m_db->exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                   {kOrg, kOrg, QStringLiteral("Тестовая организация")});
    }

    Database &db() { return *m_db; }
    QString path() const { return m_dir.filePath(QString::fromLatin1(Database::kFileName)); }

    // Creates the plain row (v, s, r) with zeros when it is missing, then sets the
    // given cells {column, value}.
    void setRow(int v, int s, int r, const QList<QPair<int, double>> &cells = {}, int org = kOrg,
                int form = kForm)
    {
        m_db->exec(QStringLiteral("INSERT OR IGNORE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)"
                                  " VALUES (?, ?, ?, ?, ?, 0)"),
                   {org, form, v, s, r});
        for (const auto &c : cells)
            m_db->exec(QStringLiteral("UPDATE T_DATA SET GR%1 = ? WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                                      " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = 0")
                           .arg(c.first),
                       {c.second, org, form, v, s, r});
    }
    void setCell(int v, int s, int r, int c, double value) { setRow(v, s, r, {{c, value}}); }
    // The same for the speciality row (v, s, r, dic).
    void setSpecRow(int v, int s, int r, qlonglong dic, const QList<QPair<int, double>> &cells = {}, int org = kOrg)
    {
        m_db->exec(QStringLiteral("INSERT OR IGNORE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)"
                                  " VALUES (?, ?, ?, ?, ?, ?)"),
                   {org, kForm, v, s, r, dic});
        for (const auto &c : cells)
            m_db->exec(QStringLiteral("UPDATE T_DATA SET GR%1 = ? WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                                      " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?")
                           .arg(c.first),
                       {c.second, org, kForm, v, s, r, dic});
    }
    // The organisation's speciality rows as a check run sees them.
    checks::ControlData loadSpeciality() { return checks::ControlData::loadSpeciality(*m_db, kOrg, kForm); }
    // Empties T_ERROR and runs speciality-row group k over the rows in the database.
    QList<ProtocolRow> runDic(int group, const checks::Catalogue &cat = checks::Catalogue::builtin())
    {
        m_db->exec(QStringLiteral("DELETE FROM T_ERROR"));
        const checks::ControlData rows = loadSpeciality();
        try {
            checks::proverkaDic(*m_db, rows, QString::number(kOrg), kForm, group, cat);
        } catch (const checks::CheckError &e) {
            qWarning("check run failed: %s", qPrintable(e.text()));
            throw;
        }
        return protocol();
    }
    void removeRow(int v, int s, int r)
    {
        m_db->exec(QStringLiteral("DELETE FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ?"
                                  " AND ID_ROW = ? AND DIC_VAL = 0"),
                   {kOrg, kForm, v, s, r});
    }
    void clearData() { m_db->exec(QStringLiteral("DELETE FROM T_DATA")); }

    // The organisation's plain rows as a check run sees them.
    checks::ControlData load() { return checks::ControlData::load(*m_db, kOrg, kForm); }

    // Empties T_ERROR, runs groups from..to in order over the data now in the
    // database, and returns the protocol.
    QList<ProtocolRow> run(int from, int to, const checks::Catalogue &cat = checks::Catalogue::builtin())
    {
        m_db->exec(QStringLiteral("DELETE FROM T_ERROR"));
        const checks::ControlData data = load();
        try {
            for (int k = from; k <= to; ++k)
                checks::proverka(*m_db, data, QString::number(kOrg), kForm, k, cat);
        } catch (const checks::CheckError &e) {
            qWarning("check run failed: %s", qPrintable(e.text())); // QtTest shows no exception text
            throw;
        }
        return protocol();
    }
    QList<ProtocolRow> run(int group, const checks::Catalogue &cat = checks::Catalogue::builtin())
    {
        return run(group, group, cat);
    }
    // The same over rows given in memory (rows the database could not hold, such as
    // a cell without a value).
    QList<ProtocolRow> run(const checks::ControlData &data, int group,
                           const checks::Catalogue &cat = checks::Catalogue::builtin())
    {
        m_db->exec(QStringLiteral("DELETE FROM T_ERROR"));
        try {
            checks::proverka(*m_db, data, QString::number(kOrg), kForm, group, cat);
        } catch (const checks::CheckError &e) {
            qWarning("check run failed: %s", qPrintable(e.text()));
            throw;
        }
        return protocol();
    }

    // T_ERROR in the order the rows were written.
    QList<ProtocolRow> protocol()
    {
        QList<ProtocolRow> out;
        QSqlQuery q = m_db->exec(QStringLiteral(
            "SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid"));
        while (q.next()) {
            ProtocolRow r;
            r.id = q.value(0).toInt();
            r.form = q.value(1).toInt();
            r.vo = q.value(2).toInt();
            r.section = q.value(3).toInt();
            r.strk = q.value(4).toInt();
            r.dicVal = q.value(5).toInt();
            r.name = q.value(6).toString();
            r.err = q.value(7).toString();
            out << r;
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};

} // namespace qira::testing
