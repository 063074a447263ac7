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
#include "checks/ratiochecks.h"
#include "checks/rowchecks.h"
#include "data/schema.h"
#include "support/datarows.h"
#include "support/testdb.h"

#include <QDebug>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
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

    ChecksFixture() : m_test(test::TestDb::Kind::Schema)
    {
        m_test.addInstitution(kOrg, kOrg, QStringLiteral("Тестовая организация"));
    }

    Database &db() { return m_test.db; }
    QString path() const { return m_test.path(); }

    // Creates the plain row (v, s, r) with zeros when it is missing, then sets the
    // given cells {column, value}.
    void setRow(int v, int s, int r, const QList<QPair<int, double>> &cells = {}, int org = kOrg,
                int form = kForm)
    {
        test::putRow(db(), {org, v, s, r, 0, cells, form});
    }
    void setCell(int v, int s, int r, int c, double value) { setRow(v, s, r, {{c, value}}); }
    // The same for the speciality row (v, s, r, dic).
    void setSpecRow(int v, int s, int r, qlonglong dic, const QList<QPair<int, double>> &cells = {}, int org = kOrg)
    {
        test::putRow(db(), {org, v, s, r, dic, cells, kForm});
    }
    // The organisation's speciality rows as a check run sees them.
    checks::ControlData loadSpeciality() { return checks::ControlData::loadSpeciality(db(), kOrg, kForm); }
    // Empties T_ERROR and runs speciality-row group k over the rows in the database.
    QList<ProtocolRow> runDic(int group, const checks::Catalogue &cat = checks::Catalogue::builtin())
    {
        db().exec(QStringLiteral("DELETE FROM T_ERROR"));
        const checks::ControlData rows = loadSpeciality();
        try {
            checks::runRowGroup(db(), rows, QString::number(kOrg), kForm, group, cat);
        } catch (const checks::CheckError &e) {
            qWarning("check run failed: %s", qPrintable(e.text()));
            throw;
        }
        return protocol();
    }
    void removeRow(int v, int s, int r)
    {
        db().exec(QStringLiteral("DELETE FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ?"
                                  " AND ID_ROW = ? AND DIC_VAL = 0"),
                   {kOrg, kForm, v, s, r});
    }
    void clearData() { db().exec(QStringLiteral("DELETE FROM T_DATA")); }

    // The organisation's plain rows as a check run sees them.
    checks::ControlData load() { return checks::ControlData::load(db(), kOrg, kForm); }

    // Empties T_ERROR, runs groups from..to in order over the data now in the
    // database, and returns the protocol.
    QList<ProtocolRow> run(int from, int to, const checks::Catalogue &cat = checks::Catalogue::builtin())
    {
        db().exec(QStringLiteral("DELETE FROM T_ERROR"));
        const checks::ControlData data = load();
        try {
            for (int k = from; k <= to; ++k)
                checks::runRatioGroup(db(), data, QString::number(kOrg), kForm, k, cat);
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
        db().exec(QStringLiteral("DELETE FROM T_ERROR"));
        try {
            checks::runRatioGroup(db(), data, QString::number(kOrg), kForm, group, cat);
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
        QSqlQuery q = db().exec(QStringLiteral(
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
    test::TestDb m_test;
};

} // namespace qira::testing
