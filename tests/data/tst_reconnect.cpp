// A Database announces a coming disconnect and every (re)connection, so that the
// models reading through it reset themselves instead of holding dead queries.
#include "data/querymodel.h"
#include "support/testdb.h"

#include <QTest>
#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>

using qira::test::TestDb;

using namespace qira;

namespace {

// A plain table model as a grid would keep one: rows copied out of the database,
// emptied when the connection goes, read again when it is back.
class CopyModel : public QAbstractTableModel {
public:
    explicit CopyModel(Database &db) : m_db(db)
    {
        connect(&db.events(), &DatabaseEvents::aboutToDisconnect, this, [this] {
            beginResetModel();
            m_names.clear();
            endResetModel();
        });
        connect(&db.events(), &DatabaseEvents::connected, this, [this] { load(); });
        load();
    }
    void load()
    {
        beginResetModel();
        m_names.clear();
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT NAME FROM T_INSTITUTION ORDER BY ID"));
        while (q.next())
            m_names << q.value(0).toString();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_names.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_names.at(index.row())) : QVariant();
    }

private:
    Database &m_db;
    QStringList m_names;
};

QStringList column0(const QAbstractItemModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 0).data().toString();
    return out;
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void announcedInOrder()
    {
        TestDb t;
        QStringList seen;
        connect(&t.db.events(), &DatabaseEvents::aboutToDisconnect, this, [&] {
            // still open: a model can release what it holds
            seen << (t.db.isConnected() ? "closing" : "closing, already closed");
        });
        connect(&t.db.events(), &DatabaseEvents::connected, this, [&] {
            seen << (t.db.isConnected() ? "open" : "open, not connected");
        });
        t.db.connect(t.path()); // a reconnection
        t.db.disconnect();
        t.db.disconnect(); // nothing to announce
        QCOMPARE(seen, (QStringList{"closing", "open", "closing"}));
    }

    // Both kinds of model keep showing the same rows across reconnections, pass
    // the model checks, and leave no query on a removed connection.
    void modelsSurviveReconnect()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
        TestDb t;
        t.db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет'), "
                                 "(2, 1, 'Филиал')"));
        SqlQueryModel query(t.db, QStringLiteral("SELECT NAME FROM T_INSTITUTION WHERE ID >= ? ORDER BY ID"), {1});
        CopyModel copy(t.db);
        QAbstractItemModelTester checkQuery(&query, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester checkCopy(&copy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList want{QStringLiteral("Университет"), QStringLiteral("Филиал")};
        QCOMPARE(column0(query), want);

        QSignalSpy resets(&query, &QAbstractItemModel::modelReset);
        t.db.connect(t.path());
        QVERIFY(resets.count() >= 2); // let go, then read again
        QCOMPARE(column0(query), want);
        QCOMPARE(column0(copy), want);

        // Rows written meanwhile show after the reconnection.
        t.db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (3, 1, 'Новый')"));
        t.db.disconnect();
        QCOMPARE(query.rowCount(), 0);
        QCOMPARE(copy.rowCount(), 0);
        t.db.connect(t.path());
        QCOMPARE(column0(query).size(), 3);
        QCOMPARE(column0(copy).size(), 3);
        query.setParams({2});
        QCOMPARE(column0(query), (QStringList{QStringLiteral("Филиал"), QStringLiteral("Новый")}));
    }

    // A model showing its rows does not keep the file from being written by
    // another connection.
    void openModelHoldsNoLock()
    {
        TestDb t;
        t.db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'а'), (2, 1, 'б'),"
                                 " (3, 1, 'в')"));
        SqlQueryModel query(t.db, QStringLiteral("SELECT NAME FROM T_INSTITUTION ORDER BY ID"));
        QCOMPARE(query.rowCount(), 3);
        Database other(QStringLiteral("other-writer"));
        other.connect(t.path());
        other.setBusyTimeout(0);
        other.transaction([&] { other.exec(QStringLiteral("DELETE FROM T_INSTITUTION WHERE ID = 3")); });
        query.refresh();
        QCOMPARE(query.rowCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
