/*
 * Checks the columns of each speciality row against one another and writes a protocol row for
 * every broken rule. runRowGroup walks the catalogue's passes, picks the rows for each pass's form
 * of study, and gives each row its own RowEvaluator, which supplies both the compared values and
 * the texts. All cell reads go to that one row, so nothing here looks up other rows or queries the
 * database for values. An empty cell that a rule or text needs stops the run with CheckError.
 */
#include "checks/rowchecks.h"

#include "checks/checkerror.h"
#include "checks/numberformat.h"
#include "checks/protocolwriter.h"
#include "core/numtext.h"
#include "data/database.h"

#include <QSqlError>
#include <cstdint>

namespace qira::checks {

namespace {

// Borrows one row, which must outlive it, and holds no other state, so the order of calls does not
// matter.
class RowEvaluator {
public:
    RowEvaluator(const ControlData::Row &row, int section) : m_row(row), m_section(section) {}

    // The row number as the protocol keeps it: one byte.
    int rowNumber() const { return static_cast<std::uint8_t>(m_row.row); }

    // Adds the terms from left to right, a nested group counting as one term: 10 - (3 + 2) gives
    // 5.
    double val(const Val &v) const
    {
        double acc = 0;
        for (const Term &t : v.terms) {
            const double x = term(t);
            acc = t.negative ? acc - x : acc + x;
        }
        return acc;
    }

    QString text(const Text &t) const
    {
        if (t.isConstant())
            return t.constant();
        QString out;
        out.reserve(160);
        for (const TextItem &it : t.items) {
            switch (it.kind) {
            case TextItem::Literal:
                out += it.literal;
                break;
            case TextItem::RowNo:
                out += QString::number(rowNumber());
                break;
            case TextItem::Format:
                appendNumber(out, it.fmt, val(it.val));
                break;
            case TextItem::Bracket: // every cell is on the row itself: nothing is missing
                out += text(*it.sub);
                break;
            case TextItem::Join:
                // The plus is only a separator between finished values; any sign inside a value is
                // already settled by val().
                for (size_t i = 0; i < it.vals.size(); ++i) {
                    if (i)
                        out += QLatin1Char('+');
                    appendNumber(out, it.fmt, val(it.vals[i]));
                }
                break;
            case TextItem::SumTxt: {
                QString s;
                for (const Term &x : it.terms) {
                    s += x.negative ? QLatin1Char('-') : QLatin1Char('+');
                    appendNumber(s, it.fmt, term(x));
                }
                // Every term writes its sign first, so only a leading plus has to go: +5-3 becomes
                // 5-3, while -5+3 stays as it is.
                if (s.startsWith(QLatin1Char('+')))
                    s.remove(0, 1);
                out += s;
                break;
            }
            }
        }
        return out;
    }

private:
    double term(const Term &t) const
    {
        switch (t.kind) {
        case Term::Own:
            // An empty cell is not taken as 0, since that could make a rule hold or fail without
            // data. The section and speciality code in the message identify the row.
            if (m_row.isNull(t.c))
                throw CheckError(QStringLiteral("Нет значения в ячейке: раздел %1, строка %2, код %3, графа %4,"
                                                " форма обучения %5")
                                     .arg(m_section)
                                     .arg(m_row.row)
                                     .arg(m_row.dic)
                                     .arg(t.c)
                                     .arg(m_row.vo));
            return m_row.value(t.c);
        case Term::Const:
            return t.value;
        case Term::Group:
            return val(*t.sub);
        case Term::Cell: // the parser keeps these out of speciality-row groups
        case Term::Star:
        case Term::Sql:
            break;
        }
        return 0;
    }

    const ControlData::Row &m_row;
    int m_section;
};

bool violated(const Check &c, const RowEvaluator &ev)
{
    // the left side is read and rounded before the right side is read
    const std::int64_t l = numtext::RT(ev.val(c.lhs));
    const std::int64_t r = numtext::RT(ev.val(c.rhs));
    // Each case tests the opposite of its relation: with 7 on the left and 5 on the right, Le is
    // violated and Ge holds.
    switch (c.rel) {
    case Rel::Eq:
        return l != r;
    case Rel::Le:
        return l > r;
    case Rel::Ge:
        return l < r;
    case Rel::In: // not allowed in a rowgroup
    case Rel::Iff:
        break;
    }
    return false;
}

} // namespace

void runRowGroup(ProtocolWriter &out, const ControlData &rows, int group, const Catalogue &catalogue)
{
    const Items<Check> &checks = catalogue.rowGroup(group);
    for (const RowPass &pass : catalogue.rowPasses(group)) {
        // The group number is also the section number. A form of study without rows gives an empty
        // range, and the pass writes nothing.
        const auto [first, last] = rows.rowsOf(group, pass.v);
        for (const ControlData::Row *row = first; row != last; ++row) {
            const RowEvaluator ev(*row, group);
            // begin and end index into the group's checks, end excluded. Rules run inside the row
            // loop, so all violations of one row stand together in the protocol.
            for (size_t i = pass.begin; i < pass.end; ++i) {
                const Check &c = checks[i];
                if (!violated(c, ev))
                    continue;
                out.write(pass.v, group, ev.rowNumber(), row->dic, ev.text(c.name), ev.text(c.err));
            }
        }
    }
}

void runRowGroup(Database &db, const ControlData &rows, const QString &errId, int form, int group,
                 const Catalogue &catalogue)
{
    // The lambda borrows rows and catalogue, which is enough because it is used within this call.
    writeProtocol(db, errId, form, [&](ProtocolWriter &out) { runRowGroup(out, rows, group, catalogue); });
}

} // namespace qira::checks
