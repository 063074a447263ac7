// qira1-checks: runs, lists and validates the control ratios from the command line.
//
//   qira1-checks run --db FILE --org ID [--groups A-B] [--form N] [--catalogue DIR]
//   qira1-checks expand [--group K | --rowgroup K] [--catalogue DIR]
//   qira1-checks parse FILE...

#include "checks/catalogue.h"
#include "checks/checkrun.h"
#include "checks/controldata.h"
#include "data/database.h"
#include "checks/ratiochecks.h"
#include "data/sqlitehandle.h"
#include "core/formglobals.h"
#include "core/heap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <optional>

using namespace qira;
using namespace qira::checks;

namespace {


// One shared stream with its own buffer on top of stdio's. Flush it before writing to stdout by
// other means, or the output comes out of order.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int usage()
{
    err() << "usage:\n"
             "  qira1-checks run --db FILE --org ID [--groups A-B] [--form N] [--catalogue DIR]\n"
             "      the check run of the command \"Протокол контроля\": empties T_ERROR, runs\n"
             "      every check of the organisation and prints the protocol rows, tab-separated,\n"
             "      in the order they were written (the command's message goes to stderr);\n"
             "      --groups runs only those control-ratio groups over the plain rows\n"
             "  qira1-checks expand [--group K | --rowgroup K] [--catalogue DIR]\n"
             "      one line per check: group, form of study, STRK, relation, cells read, Name\n"
             "      (a rowgroup's Name depends on the row: shown as <depends on values>)\n"
             "  qira1-checks parse FILE...\n"
             "      parses catalogue files and prints the number of checks per group and form\n"
             "      of study, or the first fault with its file and line\n";
    err().flush();
    // Exit code 2 marks wrong usage; failures caught in main give 1.
    return 2;
}

// Options of the form --name value.
bool option(const QStringList &args, const QString &name, QString &value)
{
    // The name must match a whole argument, so --form=3 is not recognised. The first occurrence
    // wins, and value stays unchanged when the option is absent.
    const int i = args.indexOf(name);
    if (i < 0)
        return false;
    if (i + 1 >= args.size())
        throw CheckError(QStringLiteral("%1 needs a value").arg(name));
    value = args[i + 1];
    return true;
}

int toInt(const QString &s, const QString &what)
{
    // Empty text, trailing letters and values outside the range of int all fail here rather than
    // turning into 0.
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok)
        throw CheckError(QStringLiteral("%1: \"%2\" is not a whole number").arg(what, s));
    return v;
}

// The catalogue named by --catalogue, parsed into `parsed`, or the compiled-in
// one, used where it stands: a copy of it costs more than the check run.
const Catalogue &catalogueFor(const QStringList &args, std::optional<Catalogue> &parsed)
{
    QString dir;
    if (option(args, QStringLiteral("--catalogue"), dir))
        return parsed.emplace(Catalogue::fromDirectory(dir));
    return Catalogue::builtin();
}

QString textItemsDescription(const Text &t)
{
    // Only a constant text can be shown without data; the others need the values of an
    // organisation's rows.
    if (t.isConstant())
        return t.constant();
    return QStringLiteral("<depends on values>");
}

int cmdExpand(const QStringList &args)
{
    std::optional<Catalogue> parsed;
    const Catalogue &cat = catalogueFor(args, parsed);
    QString g;
    QList<int> groups;
    // --rowgroup is looked up first and wins when both options are given. With neither, only the
    // control-ratio groups are listed, and speciality-row groups have to be asked for by number.
    const bool rows = option(args, QStringLiteral("--rowgroup"), g);
    if (rows || option(args, QStringLiteral("--group"), g))
        groups << toInt(g, rows ? QStringLiteral("--rowgroup") : QStringLiteral("--group"));
    else
        groups = cat.groups();
    for (int k : groups)
        for (const Check &c : rows ? cat.rowGroup(k) : cat.group(k)) {
            QStringList cells;
            for (const CellRef &cell : c.valueCells())
                cells << cell.toString();
            QString rel = relName(c.rel);
            // The allowed values belong to this relation alone: a list of 0 and 1 is printed as
            // the relation's name followed by 0,1.
            if (c.rel == Rel::In) {
                QStringList ns;
                for (double n : c.inList)
                    ns << QString::number(n);
                rel += QLatin1Char(' ') + ns.join(QLatin1Char(','));
            }
            if (c.dec2)
                rel += QStringLiteral(" dec2");
            out() << c.group << '\t' << c.v << '\t' << c.strk << '\t' << rel << '\t' << cells.join(QLatin1Char(' '))
                  << '\t' << textItemsDescription(c.name) << '\n';
        }
    return 0;
}

int cmdParse(const QStringList &args)
{
    QStringList files;
    // Arguments 0 and 1 are the program and the command, so the files start at 2.
    for (int i = 2; i < args.size(); ++i)
        files << args[i];
    if (files.isEmpty())
        return usage();
    // All files form a single catalogue, parsed before anything is printed, so a fault leaves no
    // partial listing.
    const Catalogue cat = Catalogue::fromFiles(files);
    for (int k : cat.groups()) {
        // QMap keeps its keys sorted, so the forms of study are printed in ascending order
        // whatever their order in the files.
        QMap<int, int> perV;
        for (const Check &c : cat.group(k))
            ++perV[c.v];
        QStringList parts;
        for (auto it = perV.cbegin(); it != perV.cend(); ++it)
            parts << QStringLiteral("v=%1: %2").arg(it.key()).arg(it.value());
        out() << "group " << k << ": " << cat.group(k).size() << " checks (" << parts.join(QStringLiteral(", "))
              << ")\n";
    }
    for (int k : cat.rowGroups()) {
        QStringList parts;
        // The end index is excluded, so the difference is the number of checks: a pass from 4 to 9
        // has 5.
        for (const RowPass &p : cat.rowPasses(k))
            parts << QStringLiteral("v=%1: %2").arg(p.v).arg(p.end - p.begin);
        out() << "rowgroup " << k << ": " << cat.rowGroup(k).size() << " checks ("
              << parts.join(QStringLiteral(", ")) << ")\n";
    }
    out() << "ok\n";
    return 0;
}

// The protocol rows, tab-separated, in the order they were written; NULL as
// an empty field. Thousands of rows: read through SQLite's own API and written
// as the UTF-8 bytes the database holds.
void printProtocol(Database &db)
{
    const QString sql =
        QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid");
    // The rows below bypass the text stream, so what it still holds must go out first.
    out().flush();
    // Without a raw SQLite handle the same query runs through Qt further down and gives the same
    // columns in the same order.
    if (sqlite3 *raw = sqliteHandle(db)) {
        SqliteStatement q(raw, sql);
        QByteArray line;
        while (q.step()) {
            line.clear();
            for (int i = 0; i < 8; ++i) {
                if (i)
                    line += '\t';
                // The text is requested before its length, so that the byte count refers to the
                // UTF-8 form. The pointer is null for NULL and is valid only until the next step,
                // hence the copy into line.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), i));
                line.append(text, text ? sqlite3_column_bytes(q.get(), i) : 0);
            }
            line += '\n';
            // Written by length, so a zero byte inside a value does not cut the line short.
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        }
        // Empties stdio's buffer, so anything printed later follows the rows.
        std::fflush(stdout);
        return;
    }
    QSqlQuery q = db.exec(sql);
    while (q.next()) {
        QStringList f;
        for (int i = 0; i < 8; ++i)
            f << q.value(i).toString();
        out() << f.join(QLatin1Char('\t')) << '\n';
    }
}

int cmdRun(const QStringList &args)
{
    QString dbPath, org, groups, formText;
    // Both options are required; a missing one prints the usage and leaves the database unopened.
    if (!option(args, QStringLiteral("--db"), dbPath) || !option(args, QStringLiteral("--org"), org))
        return usage();
    const bool partial = option(args, QStringLiteral("--groups"), groups);
    const int form = option(args, QStringLiteral("--form"), formText) ? toInt(formText, QStringLiteral("--form"))
                                                                       : kFormId;
    int from = 0, to = 29;
    const QStringList range = groups.split(QLatin1Char('-'));
    // An absent --groups must be ruled out first: splitting an empty string still gives one empty
    // element, which toInt would reject. Otherwise 5 means 5 to 5, and 3-7 means 3 to 7.
    if (!partial) {
    } else if (range.size() == 1) {
        from = to = toInt(range[0], QStringLiteral("--groups"));
    } else if (range.size() == 2) {
        // A leading minus gives an empty first part, so -5 is refused as not a whole number
        // instead of being read as a negative group.
        from = toInt(range[0], QStringLiteral("--groups"));
        to = toInt(range[1], QStringLiteral("--groups"));
    } else {
        throw CheckError(QStringLiteral("--groups: expected A-B, got \"%1\"").arg(groups));
    }
    const int orgId = toInt(org, QStringLiteral("--org"));
    std::optional<Catalogue> parsed;
    // Options and catalogue are dealt with before the database is opened, so a bad argument or a
    // faulty catalogue leaves the old protocol in place.
    const Catalogue &cat = catalogueFor(args, parsed);

    Database db(QStringLiteral("qira1-checks"));
    db.connect(dbPath);
    if (partial) {
        // The protocol is emptied before loading, so the printout holds only this run's rows, even
        // when no group finds a violation.
        clearProtocol(db);
        const ControlData data = ControlData::load(db, orgId, form);
        // Both ends are included. A reversed range such as 7-3 runs nothing, and numbers outside 0
        // to 29 are ignored by runRatioGroup.
        for (int k = from; k <= to; ++k)
            runRatioGroup(db, data, QString::number(orgId), form, k, cat);
    } else {
        // the command's own path, from the clearing to its message
        const ControlResult r = runControl(db, orgId, form, cat);
        // These messages go to stderr, so stdout carries protocol rows alone and can be piped or
        // compared.
        switch (r.outcome) {
        case ControlOutcome::NoData:
            // The message contains line breaks; joining them with spaces keeps it on one line of
            // the terminal.
            err() << noDataMessage().replace(QStringLiteral("\r\n"), QStringLiteral(" ")) << '\n';
            break;
        case ControlOutcome::NoErrors:
            err() << noErrorsMessage() << '\n';
            break;
        case ControlOutcome::Protocol:
            err() << "protocol rows: " << r.rows << '\n';
            break;
        }
    }
    // Reached after every outcome; with an empty table it prints nothing.
    printProtocol(db);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Called before Qt and SQLite start allocating, so that it covers the whole run.
    keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Without a command there is no args[1] to read below.
    if (args.size() < 2)
        return usage();
    const QString cmd = args[1];
    try {
        int rc;
        if (cmd == QLatin1String("run"))
            rc = cmdRun(args);
        else if (cmd == QLatin1String("expand"))
            rc = cmdExpand(args);
        else if (cmd == QLatin1String("parse"))
            rc = cmdParse(args);
        else
            rc = usage();
        // Sends out what the command left in the stream before its exit code is returned.
        out().flush();
        return rc;
    } catch (const CheckError &e) {
        // Output produced before the failure is flushed first, so it is not lost behind the error
        // message.
        out().flush();
        err() << "qira1-checks: " << e.text() << '\n';
    } catch (const DbError &e) {
        out().flush();
        err() << "qira1-checks: " << e.text() << '\n';
    }
    // Both handlers end here, giving exit code 1 for a failed check or a database error.
    err().flush();
    return 1;
}
