#!/usr/bin/env python3
"""Writes the form description seed files (T_SECTION, T_SECTION_Appendix,
T_FORM_ROW, T_FORM_COL, T_FORM_COL_Appendix) from the compact section table
below. Run it from anywhere after editing the table; the .tsv files it writes
are what the database builder reads.
"""
import os

from speciality_titles import title as speciality_title

FORM = 2306
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

# id: (code, main rows, first value column, last value column,
#      appendix rows, appendix value columns)
# Speciality sections (3-8, 18, 19) have designed pages; their plain rows are
# the derived totals (rows 1-4, in 2.12 rows 3 and 6) and the rows typed on
# the "Итоговые строки" page.
SECTIONS = {
    1: ("1.1", range(1, 14), 3, 3, [], []),
    2: ("1.2", range(1, 4), 3, 18, [], []),
    3: ("2.1.1", range(1, 5), 4, 17, range(5, 8), [4]),
    4: ("2.1.2", range(1, 8), 5, 63, range(8, 9), [5]),
    5: ("2.1.3", range(1, 5), 5, 26, range(5, 16), [5]),
    6: ("2.1.4", range(1, 5), 4, 6, range(5, 8), [4]),
    7: ("2.1.5", range(1, 8), 5, 21, [], []),
    8: ("2.1.6", range(1, 5), 5, 12, range(5, 9), [5]),
    9: ("2.2", range(1, 17), 3, 17, [], []),
    10: ("2.3", range(1, 24), 3, 11, [], []),
    11: ("2.4", range(1, 8), 3, 11, [], []),
    12: ("2.5", range(1, 11), 3, 11, [], []),
    13: ("2.6", range(1, 20), 3, 6, [], []),
    14: ("2.7", range(1, 7), 3, 11, range(7, 9), [3]),
    15: ("2.8", range(1, 18), 3, 10, [], []),
    16: ("2.9", range(1, 13), 3, 14, [], []),
    17: ("2.10", range(1, 10), 3, 6, [], []),
    18: ("2.11", range(1, 8), 5, 33, [], []),
    19: ("2.12", range(1, 8), 4, 48, [], []),
    20: ("2.13", range(1, 21), 3, 20, [], []),
    21: ("3.1", range(1, 25), 3, 13, range(25, 29), [3]),
    22: ("3.2", range(1, 25), 3, 17, [], []),
    23: ("3.3.1", range(1, 21), 3, 13, range(21, 23), [3]),
    24: ("3.3.2", range(1, 3), 3, 3, [], []),
    25: ("3.4", range(1, 21), 3, 15, [], []),
    26: ("3.5", range(1, 6), 3, 10, range(6, 9), [3]),
    27: ("3.6", range(1, 25), 3, 12, [], []),
    28: ("3.7.1", range(1, 25), 3, 23, [], []),
    29: ("3.7.2", range(1, 6), 3, 23, [], []),
}
DESIGNED = {3, 4, 5, 6, 7, 8, 18, 19}

# Sections that must hold data before the package for the ministry.
IN_REP = {1, 4, 21}

# Titles of the designed pages (bold title line of each page).
DESIGNED_CAPTIONS = {
    3: "Распределение приема по направлениям подготовки и специальностям",
    4: "Распределение численности студентов по курсам, направлениям подготовки и специальностям",
    5: "Распределение выпуска бакалавров, специалистов, магистров по направлениям подготовки и специальностям",
    6: "Распределение приема иностранных граждан и лиц без гражданства, в том числе соотечественников, "
       "проживающих за рубежом, в соответствии с установленной Правительством Российской Федерации квотой "
       "на образование иностранных граждан и лиц без гражданства в Российской Федерации по направлениям "
       "подготовки и специальностям (за счет бюджетных ассигнований федерального бюджета)",
    7: "Распределение численности студентов из числа иностранных граждан и лиц без гражданства, в том числе "
       "соотечественников, проживающих за рубежом, обучающихся в соответствии с установленной Правительством "
       "Российской Федерации квотой на образование иностранных граждан и лиц без гражданства в Российской "
       "Федерации, по курсам, направлениям подготовки и специальностям (за счет бюджетных ассигнований "
       "федерального бюджета)",
    8: "Распределение выпуска бакалавров, специалистов, магистров из числа иностранных граждан и лиц без "
       "гражданства, в том числе соотечественников, проживающих за рубежом, обучавшихся в соответствии с "
       "установленной Правительством Российской Федерации квотой на образование иностранных граждан и лиц "
       "без гражданства в Российской Федерации, по направлениям подготовки и специальностям (за счет "
       "бюджетных ассигнований федерального бюджета)",
    18: "Направление на работу выпускников, обучавшихся по очной форме обучения за счет бюджетных ассигнований",
    19: "Распределение численности студентов, приема и выпуска по гражданству",
}

# Row names the pages of the speciality sections show.
ROW_NAMES = {
    (s, r): n
    for s in (3, 4, 5, 6, 7, 8, 18)
    for r, n in ((1, "Программы бакалавриата"), (2, "Программы специалитета"), (3, "Программы магистратуры"))
}
ROW_NAMES[(19, 3)] = "Граждане иностранных государств, обучающиеся на условиях общего приема"
ROW_NAMES[(19, 6)] = ("Граждане иностранных государств, в том числе соотечественники, проживающие за рубежом, "
                      "обучающиеся в соответствии с установленной Правительством Российской Федерации квотой")

# Row 04 of the speciality sections (but 2.12) is the derived total of rows 01
# to 03.
for s in (3, 4, 5, 6, 7, 8, 18):
    ROW_NAMES[(s, 4)] = "Всего (сумма строк 01–03)"

# Meanings of value columns of the other sections, as far as the control ratios
# state them ("(графа N)" at the end, as the check protocol names a column):
# section 1.1 takes a code, 1 for yes and 2 for no.
COLUMN_NAMES = {
    (1, 3): "Код: 1 – да, 2 – нет (графа 3)",
}

# Display/edit formats of value columns other than whole numbers.
FORMATS = {(21, 13): "0.0", (23, 13): "0.0", (27, 3): "0.00", (27, 4): "0.00", (27, 5): "0.00"}

OKEI = "Код по ОКЕИ: человек-792"


def write(name, header, rows):
    with open(os.path.join(OUT, name + ".tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Generated by tools/make_form_seed.py: edit the table there and run it again.\n")
        f.write("\t".join(header) + "\n")
        for r in rows:
            f.write("\t".join("" if v is None else str(v) for v in r) + "\n")


def columns(s, value_cols, appendix=False):
    out = [(1, 1, "Наименование", 300, "ID_ROW_NAME", "1", None, None),
           (2, 1, "№ строки", 50, "ID_ROW", "2", None, None)]
    for i, c in enumerate(value_cols):
        fmt = FORMATS.get((s, c), "0")
        # The speciality sections' grids name what their columns hold, as do the
        # columns whose meaning the control ratios give; the rest keep the neutral
        # titles.
        name = speciality_title(s, c) if s in DESIGNED and not appendix else None
        if not appendix:
            name = COLUMN_NAMES.get((s, c), name)
        out.append((3 + i, 2, name or "Графа %d" % c, 80, "GR%d" % c, "3", fmt, fmt))
    return out


def main():
    sec_rows, app_rows, form_rows, col_rows, app_col_rows = [], [], [], [], []
    for s, (code, main_rows, first, last, app, app_cols) in sorted(SECTIONS.items()):
        designed = s in DESIGNED
        caption = DESIGNED_CAPTIONS.get(s, "Показатели раздела %s" % code)
        sec_rows.append((FORM, 1 if designed else 2, s, "Раздел " + code, "Раздел " + code, caption,
                         1 if s in IN_REP else 0))
        # Only built pages read T_SECTION_Appendix; the designed pages carry
        # their appendix grids themselves.
        if app and not designed:
            app_rows.append((FORM, 2, s, "Справка к разделу " + code, OKEI))
        for kind, rows in ((1, main_rows), (2, app)):
            for r in rows:
                text = ROW_NAMES.get((s, r), "Строка %02d" % r)
                form_rows.append((FORM, s, r, "%02d" % r, text, text, 1, kind))
        for c in columns(s, range(first, last + 1)):
            col_rows.append((FORM, s) + c)
        if app:
            for c in columns(s, app_cols, appendix=True):
                app_col_rows.append((FORM, s) + c)

    write("T_SECTION", ["ID_FORM", "ID_TYPE", "ID_SECTION", "NAME", "NAME_SHORT", "CAPTION", "InRep"], sec_rows)
    write("T_SECTION_Appendix", ["ID_FORM", "ID_TYPE", "ID_SECTION", "CAPTION", "OKEI"], app_rows)
    write("T_FORM_ROW", ["ID_FORM", "ID_SECTION", "ID_ROW_NUM", "ID_ROW_NUM_Display", "NAME_ROW",
                         "NAME_TAB_ROW", "ID_TYPE_ROW", "SECTION_TYPE"], form_rows)
    col_header = ["ID_FORM", "ID_SECTION", "ID_COLUMN_NUM", "ID_Type_Col", "NAME", "Width", "Field",
                  "Alignment", "FieldDisplayFormat", "FieldEditFormat"]
    write("T_FORM_COL", col_header, col_rows)
    write("T_FORM_COL_Appendix", col_header, app_col_rows)


if __name__ == "__main__":
    main()
