#pragma once
// One organisation's rows of the form, held in memory for a check run.
//
// The plain rows (DIC_VAL = 0) are loaded with the control query in key order and
// indexed by (ID_VO, ID_SECTION, ID_ROW), so a check finds its row with one hash
// lookup instead of walking the rows. The speciality rows (DIC_VAL <> 0) are
// loaded the same way, ordered on by DIC_VAL; the speciality-row checks walk the
// rows of one section and form of study, which lie side by side.

#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qira {
class Database;
}

namespace qira::checks {

class ControlData {
public:
    static constexpr int kFirstColumn = 3;
    static constexpr int kLastColumn = 63;
    static constexpr int kColumns = kLastColumn - kFirstColumn + 1;

    struct Row {
        int vo = 0, section = 0, row = 0;
        qlonglong dic = 0; // DIC_VAL: 0 for a plain row, the classifier code of a speciality row
        std::array<double, kColumns> gr{};
        std::uint64_t nullMask = 0; // bit c-3 set: GRc holds no value

        double value(int c) const { return gr[static_cast<size_t>(c - kFirstColumn)]; }
        bool isNull(int c) const { return (nullMask >> (c - kFirstColumn)) & 1u; }
        void set(int c, double x)
        {
            gr[static_cast<size_t>(c - kFirstColumn)] = x;
            nullMask &= ~(std::uint64_t(1) << (c - kFirstColumn));
        }
        void setNull(int c) { nullMask |= std::uint64_t(1) << (c - kFirstColumn); }
    };

    // The SQL of the control query; two positional values: organisation, form.
    static const QString &selectSql();
    // The same over the speciality rows, ordered on by DIC_VAL.
    static const QString &selectSpecialitySql();

    ControlData() = default;
    // Rows as the control query returns them; they are put in key order here.
    ControlData(int orgId, int form, std::vector<Row> rows);

    // Runs the control query for one organisation and form. Throws DbError.
    static ControlData load(Database &db, int orgId, int form);
    // The organisation's speciality rows of the form. Throws DbError.
    static ControlData loadSpeciality(Database &db, int orgId, int form);

    // The rows of one section and form of study, in order: [first, last).
    std::pair<const Row *, const Row *> rowsOf(int section, int vo) const;

    int orgId() const { return m_org; }
    int form() const { return m_form; }
    const std::vector<Row> &rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.empty(); }

    // The row (vo, section, row), or nullptr when it is missing.
    const Row *find(int vo, int section, int row) const;
    // The first row in key order with this section and row, of any form of study.
    const Row *findAnyForm(int section, int row) const;

private:
    static ControlData loadWith(Database &db, const QString &sql, const QString &countSql, int orgId, int form);
    void buildIndex();

    int m_org = 0;
    int m_form = 0;
    std::vector<Row> m_rows;
    std::unordered_map<std::uint64_t, std::uint32_t> m_byKey;
    std::unordered_map<std::uint32_t, std::uint32_t> m_bySectionRow;
};

} // namespace qira::checks
