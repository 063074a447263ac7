/*
 * Evaluates control ratios over plain rows and writes each violated one to the protocol. For every
 * check, runRatioGroup first asks whether a required row is absent, then compares the two sides as
 * integers, and builds texts only after a violation. Evaluator carries the data, the organisation
 * ID and a small store of database sums from the comparison into the texts, so violated() must run
 * before text() for the same check. The overloads taking a Database add the protocol writer and
 * the transaction around this loop.
 */
#include "checks/ratiochecks.h"
#include "core/formglobals.h"

#include "data/database.h"
#include "data/dberrors.h"
#include "data/transaction.h"
#include "core/numtext.h"
#include "checks/numberformat.h"
#include "checks/protocolwriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <map>

namespace qira::checks {

namespace {

class Evaluator {
public:
    Evaluator(Database &db, const ControlData &data, qlonglong orgId) : m_db(db), m_data(data), m_org(orgId)
    {
    }

    // True when some row the check needs to exist is missing.
    bool skipped(const Check &c) const
    {
        // Only the row's existence counts here: a row that is present with empty cells does not
        // skip the check. A star reference accepts the row under whatever form of study
        // findAnyForm returns.
        for (const RowRef &r : c.skipRows) {
            const ControlData::Row *row = r.star ? m_data.findAnyForm(r.s, r.r) : m_data.find(r.v, r.s, r.r);
            if (!row)
                return true;
        }
        return false;
    }

    bool violated(const Check &c)
    {
        // The sums live from one comparison to the next, so the texts that follow show the figures
        // the comparison used.
        m_sql.clear();
        // Filled by val() but not consulted here: a missing row simply counts as 0. A check that
        // must not run in that case lists the row in skipRows.
        bool missing = false;
        const double a = val(c.lhs, missing);
        // Both sides and the list values go through the same rounding, so the comparisons below
        // are between integers, not raw doubles.
        auto rnd = [&](double x) { return c.dec2 ? numtext::RT2(x) : numtext::RT(x); };
        const std::int64_t ra = rnd(a);
        switch (c.rel) {
        case Rel::In:
            // One match satisfies the check, and an empty list is always a violation. The right
            // side is not evaluated for this relation.
            for (double n : c.inList)
                if (ra == rnd(n))
                    return false;
            return true;
        default:
            break;
        }
        const std::int64_t rb = rnd(val(c.rhs, missing));
        switch (c.rel) {
        case Rel::Eq:
            return ra != rb;
        case Rel::Le:
            return !(ra <= rb);
        case Rel::Ge:
            return !(ra >= rb);
        case Rel::Iff:
            // Violated when exactly one side is zero: 5 and 0 violate it, while 5 and 7, or 0 and
            // 0, satisfy it.
            return (ra == 0) != (rb == 0);
        case Rel::In:
            break;
        }
        return false;
    }

    QString text(const Text &t)
    {
        if (t.isConstant())
            return t.constant();
        // A missing row outside brackets does not suppress the text, so the flag is dropped after
        // rendering.
        bool missing = false;
        return render(t, missing);
    }

private:
    const ControlData::Row *row(const Term &t) const
    {
        return t.kind == Term::Star ? m_data.findAnyForm(t.s, t.r) : m_data.find(t.v, t.s, t.r);
    }

    double cell(const ControlData::Row &row, const Term &t) const
    {
        // An empty cell in an existing row is an error, unlike a missing row, which counts as 0.
        // The message takes the form of study from the row, because a star term may have found it
        // under any form.
        if (row.isNull(t.c))
            throw CheckError(QStringLiteral("Нет значения в ячейке: раздел %1, строка %2, графа %3, форма обучения %4")
                                 .arg(t.s)
                                 .arg(t.r)
                                 .arg(t.c)
                                 .arg(row.vo));
        return row.value(t.c);
    }

    // The value of one term; `missing` is set when its row does not exist.
    double term(const Term &t, bool &missing)
    {
        // The flag is only ever set, never cleared, so one flag can gather the result of a whole
        // expression, nested groups included.
        switch (t.kind) {
        case Term::Cell:
        case Term::Star: {
            const ControlData::Row *r = row(t);
            if (!r) {
                missing = true;
                return 0;
            }
            return cell(*r, t);
        }
        case Term::Sql:
            return sqlSum(t.r);
        case Term::Const:
            return t.value;
        case Term::Group:
            return val(*t.sub, missing);
        case Term::Own: // only in speciality-row groups, which this engine does not run
            break;
        }
        return 0;
    }

    double val(const Val &v, bool &missing)
    {
        double acc = 0;
        for (const Term &t : v.terms) {
            const double x = term(t, missing);
            // The sign applies to the whole term, so a negative group subtracts its total: 10 - (3
            // + 2) goes from 10 to 5.
            acc = t.negative ? acc - x : acc + x;
        }
        return acc;
    }

    // Column 54 of section 4 row r plus column 19 of section 7 row r, summed in the
    // database over all the organisation's plain rows (every form of study, every
    // form). Read once per check, however often the check's texts show it.
    double sqlSum(int r)
    {
        // A stored 0 counts as found too, so an organisation without data is not queried again
        // within the check.
        const auto it = m_sql.find(r);
        if (it != m_sql.end())
            return it->second;
        // The values bind in order: the row number for each section, then the organisation. SUM
        // passes over NULL cells, whereas cell() throws on them.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT SUM(CASE WHEN ID_SECTION=4 AND ID_ROW=? AND DIC_VAL=0 THEN GR54 ELSE 0 END)"
                           " + SUM(CASE WHEN ID_SECTION=7 AND ID_ROW=? AND DIC_VAL=0 THEN GR19 ELSE 0 END) AS P"
                           " FROM T_DATA WHERE T_DATA.ID=?"),
            {r, r, m_org});
        // No row, or the sum over no rows (an organisation without data): 0.
        const double p = q.next() && !q.value(0).isNull() ? q.value(0).toDouble() : 0.0;
        m_sql.emplace(r, p);
        return p;
    }

    QString render(const Text &t, bool &missing)
    {
        QString out;
        out.reserve(160);
        for (const TextItem &it : t.items) {
            switch (it.kind) {
            case TextItem::Literal:
                out += it.literal;
                break;
            case TextItem::RowNo: // only in speciality-row groups
                break;
            case TextItem::Format:
                appendNumber(out, it.fmt, val(it.val, missing));
                break;
            case TextItem::Bracket: {
                // The bracket has its own flag: one missing row inside drops the whole bracket,
                // while the text around it stays and the outer flag is untouched.
                bool inner = false;
                const QString s = render(*it.sub, inner);
                if (!inner)
                    out += s;
                break;
            }
            case TextItem::Join:
                for (size_t i = 0; i < it.vals.size(); ++i) {
                    if (i)
                        out += QLatin1Char('+');
                    appendNumber(out, it.fmt, val(it.vals[i], missing));
                }
                break;
            case TextItem::SumTxt: {
                QString s;
                for (const Term &x : it.terms) {
                    s += x.negative ? QLatin1Char('-') : QLatin1Char('+');
                    // A fresh flag for each term shows which one is missing. That term prints a
                    // bare 0, and a group does so if even one of its rows is missing.
                    bool gone = false;
                    const double v = term(x, gone);
                    if (gone)
                        s += QLatin1Char('0');
                    else
                        appendNumber(s, it.fmt, v);
                    missing = missing || gone;
                }
                // Each term wrote its sign first, so a leading plus is removed while a leading
                // minus stays. Terms +5, -3 and a missing +row give 5-3+0 when the format prints
                // plain integers.
                if (s.startsWith(QLatin1Char('+')))
                    s.remove(0, 1);
                out += s;
                break;
            }
            }
        }
        return out;
    }

    // Both references are borrowed and must outlive the evaluator.
    Database &m_db;
    const ControlData &m_data;
    qlonglong m_org;
    // Sums already read for the current check, keyed by row number.
    std::map<int, double> m_sql;
};

} // namespace

void runRatioGroup(ProtocolWriter &out, const ControlData &data, int group, const Catalogue &catalogue)
{
    if (group < kFirstCheckGroup || group > kLastCheckGroup)
        return;
    const Items<Check> &checks = catalogue.group(group);
    if (checks.empty())
        return;
    Evaluator ev(out.db(), data, out.orgId());
    for (const Check &c : checks) {
        // Decided before any cell is read, so an empty cell cannot raise CheckError for a check
        // that is skipped.
        if (!c.skipRows.empty() && ev.skipped(c))
            continue;
        if (!ev.violated(c))
            continue;
        // texts only for a violated rule
        out.write(c.v, group, c.strk, 0, ev.text(c.name), ev.text(c.err));
    }
}

void runRatioGroup(Database &db, const ControlData &data, const QString &errId, int form, int group,
              const Catalogue &catalogue)
{
    // Tested here as well as in the inner overload, so that a group out of range does not even
    // start the protocol writing.
    if (group < kFirstCheckGroup || group > kLastCheckGroup)
        return;
    // One transaction makes the inserts cheap.
    writeProtocol(db, errId, form, [&](ProtocolWriter &out) { runRatioGroup(out, data, group, catalogue); });
}

void runRatioGroups(Database &db, const ControlData &data, const QString &errId, int form, const Catalogue &catalogue)
{
    // One transaction for the thirty groups: one write to disk instead of thirty.
    Transaction tx(db);
    try {
        for (int k = kFirstCheckGroup; k <= kLastCheckGroup; ++k)
            runRatioGroup(db, data, errId, form, k, catalogue);
    } catch (...) {
        // A failure in group 12 keeps the rows of groups 0 to 11 and those group 12 had already
        // written, then the exception goes on to the caller.
        tx.keepWritten();
        throw;
    }
    tx.commit();
}

} // namespace qira::checks
