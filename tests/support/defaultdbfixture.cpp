/*
 * Plants two organisations and a few blocked cells in a default database, and reads column titles
 * back from its form description. The fixture's base class sets up the database first and planting
 * follows in the constructor, so a test finds the rows in place from its start.
 */
#include "support/defaultdbfixture.h"

#include "core/formglobals.h"

namespace qira::test {

QList<BlockedAt> GridFixture::blockedCells() { return {{1, 3}, {2, 4}, {5, 3}}; }

void plantGridFixture(Database &db)
{
    // The head is its own parent (1, 1); the branch (2, 1) hangs under it.
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?), (?, ?, ?)"),
            {GridFixture::kHead, GridFixture::kHead, QStringLiteral("Университет"), GridFixture::kBranch,
             GridFixture::kHead, QStringLiteral("Филиал")});
    for (const BlockedAt &b : GridFixture::blockedCells())
        db.exec(QStringLiteral("INSERT INTO T_Cell_ReadOnly (ID_Form, ID_Section, ID_Row, ID_Col) VALUES (?, ?, ?, ?)"),
                {kFormId, GridFixture::kBlockedSection, b.row, b.col});
}

DefaultDbFixture::DefaultDbFixture() : TestDb(Kind::Default) { plantGridFixture(db); }

QList<int> DefaultDbFixture::levelTitleSections()
{
    QList<int> out;
    // A title such as "1 курс|всего (графа 5)" qualifies by its bar; DISTINCT lists a section once
    // however many such titles it has.
    for (const QVariantList &r : rows(QStringLiteral("SELECT DISTINCT ID_SECTION FROM T_FORM_COL WHERE ID_FORM = ?"
                                                     " AND ID_Type_Col = 2 AND instr(NAME, '|') > 0"
                                                     " ORDER BY ID_SECTION"),
                                      {kFormId}))
        out << r.value(0).toInt();
    return out;
}

QStringList DefaultDbFixture::valueTitles(int section)
{
    QStringList out;
    // A section without value columns gives an empty list, so check before calling first() on it.
    for (const QVariantList &r : rows(QStringLiteral("SELECT NAME FROM T_FORM_COL WHERE ID_FORM = ? AND ID_SECTION = ?"
                                                     " AND ID_Type_Col = 2 ORDER BY ID_COLUMN_NUM"),
                                      {kFormId, section}))
        out << r.value(0).toString();
    return out;
}

} // namespace qira::test
