#pragma once
// One organisation's plain rows of the form, held in memory for a check run.
//
// Loaded with the control query (the organisation's rows of the form with
// DIC_VAL = 0 in key order) and indexed by (ID_VO, ID_SECTION, ID_ROW), so a
// check finds its row with one hash lookup instead of walking the rows.

#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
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

    ControlData() = default;
    // Rows as the control query returns them; they are put in key order here.
    ControlData(int orgId, int form, std::vector<Row> rows);

    // Runs the control query for one organisation and form. Throws DbError.
    static ControlData load(Database &db, int orgId, int form);

    int orgId() const { return m_org; }
    int form() const { return m_form; }
    const std::vector<Row> &rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.empty(); }

    // The row (vo, section, row), or nullptr when it is missing.
    const Row *find(int vo, int section, int row) const;
    // The first row in key order with this section and row, of any form of study.
    const Row *findAnyForm(int section, int row) const;

private:
    void buildIndex();

    int m_org = 0;
    int m_form = 0;
    std::vector<Row> m_rows;
    std::unordered_map<std::uint64_t, std::uint32_t> m_byKey;
    std::unordered_map<std::uint32_t, std::uint32_t> m_bySectionRow;
};

} // namespace qira::checks
