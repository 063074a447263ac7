// The compiled-in catalogue as a whole: its shape (counts, names) and, for every
// group it holds, the zero fixture and the perturbation of every cell it compares.
//
// Zero fixture: every row a group reads, present, with values chosen so every rule
// holds (0, or the first allowed code for a code rule). Perturbation: one cell moved
// by +7 and by -7 must make exactly the checks that compare that cell fail, each
// of them under at least one of the two.

#include "checks_fixture.h"

#include <QSet>
#include <QtTest>
#include <map>
#include <tuple>

using namespace qira;
using namespace qira::checks;
using qira::testing::ChecksFixture;
using qira::testing::ProtocolRow;

namespace {

using Key = std::tuple<int, int, int>;      // v, s, r
using Cell = std::tuple<int, int, int, int>; // v, s, r, c

// The compiled-in catalogue; a file that does not parse stops the test with its
// file and line.
const Catalogue &builtin()
{
    try {
        return Catalogue::builtin();
    } catch (const CheckError &e) {
        qFatal("%s", qPrintable(e.text()));
    }
}

void addGroups()
{
    QTest::addColumn<int>("group");
    for (int k : builtin().groups())
        QTest::newRow(qPrintable(QStringLiteral("group %1").arg(k))) << k;
}

QString checkKey(int v, int strk, const QString &name)
{
    return QStringLiteral("%1|%2|%3").arg(v).arg(strk).arg(name);
}
QString checkKey(const Check &c) { return checkKey(c.v, c.strk, c.name.constant()); }
QString checkKey(const ProtocolRow &r) { return checkKey(r.vo, r.strk, r.name); }

// The fixture of a group: its rows, with the baseline values.
struct ZeroFixture {
    std::map<Key, std::map<int, double>> rows;

    explicit ZeroFixture(const Items<Check> &checks)
    {
        for (const Check &c : checks) {
            for (const CellRef &cell : c.allCells()) {
                if (cell.kind == CellRef::Cell)
                    rows[{cell.v, cell.s, cell.r}];
                else if (cell.kind == CellRef::Star)
                    rows[{c.v, cell.s, cell.r}];
            }
            for (const RowRef &r : c.skipRows)
                rows[{r.star ? c.v : r.v, r.s, r.r}];
        }
        // a code rule holds with its first allowed value
        for (const Check &c : checks)
            if (c.rel == Rel::In && c.lhs.terms.size() == 1 && c.lhs.terms[0].kind == Term::Cell) {
                const Term &t = c.lhs.terms[0];
                rows[{t.v, t.s, t.r}][t.c] = c.inList.front();
            }
    }

    void fill(ChecksFixture &f) const
    {
        for (const auto &[key, cells] : rows) {
            QList<QPair<int, double>> list;
            for (const auto &[c, x] : cells)
                list.append({c, x});
            f.setRow(std::get<0>(key), std::get<1>(key), std::get<2>(key), list);
        }
    }

    // The row a Cstar term finds: the lowest form of study holding (s, r).
    int starForm(int s, int r) const
    {
        for (const auto &[key, cells] : rows)
            if (std::get<1>(key) == s && std::get<2>(key) == r)
                return std::get<0>(key);
        return -1;
    }

    double baseline(const Cell &x) const
    {
        const auto it = rows.find({std::get<0>(x), std::get<1>(x), std::get<2>(x)});
        const auto jt = it->second.find(std::get<3>(x));
        return jt == it->second.end() ? 0.0 : jt->second;
    }
};

bool sqlReads(const CellRef &p, const Cell &x)
{
    return p.kind == CellRef::Sql && std::get<2>(x) == p.r
           && ((std::get<1>(x) == 4 && std::get<3>(x) == 54) || (std::get<1>(x) == 7 && std::get<3>(x) == 19));
}

QSet<QString> fired(const QList<ProtocolRow> &rows)
{
    QSet<QString> out;
    for (const ProtocolRow &r : rows)
        out.insert(checkKey(r));
    return out;
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    // Group 0 holds 91 checks of form of study 0 and, per form of study, 57 in the
    // first blocks, 7 of 2.11 (full-time only), 63 of 2.12, 18 of 2.13 and 3 of 2.2
    // (not for external attestation).
    void groupZeroCounts()
    {
        std::map<int, int> perForm;
        for (const Check &c : builtin().group(0))
            ++perForm[c.v];
        const std::map<int, int> want = {{0, 91}, {1, 148}, {3, 141}, {5, 141}, {7, 138}};
        QCOMPARE(perForm, want);
        int longest = 0;
        for (const Check &c : builtin().group(0))
            longest = std::max(longest, int(c.name.constant().size()));
        QCOMPARE(longest, 193);
        QList<int> sumNames; // the three 2.2 rules of a pass
        for (const Check &c : builtin().group(0))
            if (c.v == 1 && c.name.constant().startsWith(QStringLiteral("Раздел 2.2 графа")))
                sumNames << int(c.name.constant().size());
        QCOMPARE(sumNames, (QList<int>{190, 190, 193}));
    }

    // The 2.2 rules of group 0 have the longest Names of the whole catalogue; a
    // longer one elsewhere is a slip in its file.
    void noNameLongerThanGroupZeros()
    {
        for (int k : builtin().groups())
            for (const Check &c : builtin().group(k))
                QVERIFY2(c.name.constant().size() <= 193,
                         qPrintable(QStringLiteral("%1:%2: %3").arg(c.file).arg(c.line).arg(c.name.constant())));
    }

    // Names depend on loop variables only, fit the 255-character column and tell
    // the checks of a group and form of study apart.
    void names_data() { addGroups(); }
    void names()
    {
        QFETCH(int, group);
        QHash<QString, QString> seen;
        for (const Check &c : builtin().group(group)) {
            const QString where = QStringLiteral("%1:%2").arg(c.file).arg(c.line);
            QVERIFY2(c.name.isConstant(), qPrintable(where + QStringLiteral(": Name depends on values")));
            const QString name = c.name.constant();
            QVERIFY2(!name.isEmpty(), qPrintable(where));
            QVERIFY2(name.size() <= 255, qPrintable(where + QStringLiteral(": Name too long")));
            const QString key = QStringLiteral("%1|%2").arg(c.v).arg(name);
            QVERIFY2(!seen.contains(key),
                     qPrintable(QStringLiteral("%1 and %2 share the Name %3").arg(seen.value(key), where, name)));
            seen.insert(key, where);
        }
    }

    // Every row present with values that satisfy every rule, and no rows at all:
    // no protocol row either way.
    void zeroFixture_data() { addGroups(); }
    void zeroFixture()
    {
        QFETCH(int, group);
        ChecksFixture f;
        QCOMPARE(f.run(group).size(), 0);
        ZeroFixture(builtin().group(group)).fill(f);
        const QList<ProtocolRow> rows = f.run(group);
        QVERIFY2(rows.isEmpty(), qPrintable(rows.value(0).toString()));
    }

    void perturbation_data() { addGroups(); }
    void perturbation()
    {
        QFETCH(int, group);
        const Items<Check> &checks = builtin().group(group);
        const ZeroFixture zero(checks);
        ChecksFixture f;
        zero.fill(f);
        const ControlData base = f.load();

        // the physical cells each check compares
        std::map<Cell, QSet<QString>> readers;
        QList<QPair<QString, CellRef>> sqlChecks;
        for (const Check &c : checks)
            for (const CellRef &cell : c.valueCells()) {
                if (cell.kind == CellRef::Cell)
                    readers[{cell.v, cell.s, cell.r, cell.c}].insert(checkKey(c));
                else if (cell.kind == CellRef::Star)
                    readers[{zero.starForm(cell.s, cell.r), cell.s, cell.r, cell.c}].insert(checkKey(c));
                else
                    sqlChecks.append({checkKey(c), cell});
            }
        for (auto &[x, keys] : readers)
            for (const auto &sc : sqlChecks)
                if (sqlReads(sc.second, x))
                    keys.insert(sc.first);

        for (const auto &[x, want] : readers) {
            const auto [v, s, r, c] = x;
            const QString where = QStringLiteral("cell (%1,%2,%3,%4)").arg(v).arg(s).arg(r).arg(c);
            bool sqlRead = false;
            for (const auto &sc : sqlChecks)
                sqlRead = sqlRead || sqlReads(sc.second, x);
            QSet<QString> any;
            for (double delta : {7.0, -7.0}) {
                const double value = zero.baseline(x) + delta;
                std::vector<ControlData::Row> rows = base.rows();
                for (ControlData::Row &row : rows)
                    if (row.vo == v && row.section == s && row.row == r)
                        row.set(c, value);
                if (sqlRead)
                    f.setCell(v, s, r, c, value);
                const QSet<QString> got = fired(f.run(ControlData(base.orgId(), base.form(), rows), group));
                if (sqlRead)
                    f.setCell(v, s, r, c, zero.baseline(x));
                QVERIFY2(want.contains(got), qPrintable(where + QStringLiteral(" also fails: ")
                                                        + QStringList((got - want).values()).join(QStringLiteral("; "))));
                any += got;
            }
            QVERIFY2(any == want, qPrintable(where + QStringLiteral(" never fails: ")
                                             + QStringList((want - any).values()).join(QStringLiteral("; "))));
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
