// qira1-checks from the command line: parse, expand and run, and its messages for
// bad input.

#include "checks_fixture.h"
#include "data/queries.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using qira::testing::ChecksFixture;

namespace {

// The code starts at -1, which none of the tests expect, so a tool that didn't finish fails the
// first comparison.
struct Result {
    int code = -1;
    QString out, err;
};

// Runs the built tool as a separate process and collects its exit code and both streams as UTF-8
// text. A failed start or a run longer than a minute gives the default Result, and a crash also
// gives -1, so neither can be taken for a normal exit.
Result tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(QIRA_CHECKS_TOOL), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The QFile is closed when it goes out of scope on return, so the text is on disk before the tool
// is started. The path is valid only as long as the caller's temporary directory exists.
QString write(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

} // namespace

// The tests start the real program and judge it by its exit code and its two streams: results on
// standard output, messages on standard error. Where a database is needed, the fixture fills it
// first and the tool opens the same file by its path.
class TestTool : public QObject {
    Q_OBJECT
private slots:
    void parse()
    {
        QTemporaryDir dir;
        const QString good = write(dir, "good.cat",
                                   "group 21\npass 0\nfor r = 7..8\ncheck Cstar(21, r, 13) iff Cstar(21, r, 3) strk r skip\n"
                                   "name \"графа 13 строка \" + N(r)\nerr \"e\"\nend\nend\nend\n");
        // The loop runs over rows 7 and 8, so one written check counts as two, both in pass 0.
        Result r = tool({"parse", good});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("group 21: 2 checks (v=0: 2)\nok\n"));

        const QString bad = write(dir, "bad.cat", "group 3\npass 1\n\ncheck C(3, 1, 4) <> 0\nname \"n\"\nerr \"e\"\nend\nend\n");
        r = tool({"parse", bad});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("bad.cat:4:")), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }

    void expand()
    {
        // Without --catalogue the tool lists its built-in rules, one check per line. The count of
        // 659 must be updated whenever group 0 gains or loses a check.
        Result r = tool({"expand", "--group", "0"});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 659);
        QCOMPARE(lines.first(), QStringLiteral("0\t0\t0\t=\t(0,21,1,3) (0,28,1,3)\t"
                                               "Раздел 3.1 Графа 3 строка 01 = Раздел 3.7.1 Графа 3 строка 01"));
        QVERIFY(lines.contains(QStringLiteral("0\t0\t0\t=\t(0,2,2,5) P(2)\tРаздел 1.2 строка 02 графа 5 = сумме строки "
                                              "02 графы 54 раздела 2.1.2 и строки 02 графы 19 раздела 2.1.5 по сумме "
                                              "всех форм обучения")));

        QTemporaryDir dir;
        write(dir, "g.cat",
              "group 1\npass 0\ncheck C(1, 5, 3) in 1, 2 strk 5 skip\nname \"n\"\nerr \"e\"\nend\nend\n"
              "group 21\npass 0\ncheck Cstar(21, 7, 13) iff Cstar(21, 7, 3) strk 7 skip\nname \"m\"\nerr \"e\"\nend\nend\n");
        r = tool({"expand", "--catalogue", dir.path()});
        QCOMPARE(r.code, 0);
        // The fields are group, pass, protocol row, relation, cells and name, split by tabs. A
        // cell reads as pass, section, row, column, and Cstar puts "any" in place of the pass.
        QCOMPARE(r.out, QStringLiteral("1\t0\t5\tin 1,2\t(0,1,5,3)\tn\n"
                                       "21\t0\t7\tiff\t(any,21,7,13) (any,21,7,3)\tm\n"));
    }

    void run()
    {
        ChecksFixture f;
        f.setRow(0, 26, 1, {{3, 5}});
        f.db().exec("INSERT INTO T_ERROR (ID, Name) VALUES (1, 'left from before')");
        // Enough of an old protocol to fill pages of its own: the tool clears it
        // as the command does, without zeroing every page it leaves.
        const QString marker = QStringLiteral("строка-прошлого-протокола-");
        // One transaction around the 300 inserts avoids a separate commit for each of them.
        f.db().transaction([&] {
            for (int i = 0; i < 300; ++i)
                f.db().exec("INSERT INTO T_ERROR (ID, Name, ERR) VALUES (1, ?, 'x')", {marker + QString::number(i)});
        });
        // The range 0-0 limits the run to group 0. The stored 5 then stands against an empty cell,
        // which gives the single row "5 <= 0".
        const Result r = tool({"run", "--db", f.db().path(), "--org", "1001", "--groups", "0-0"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("1001\t2306\t0\t0\t0\t0\tРаздел 3.5 Графа 3 строка 01 <= Раздел 3.1 Графа 3 "
                                       "строка 08\t5 <= 0\n"));
        // One row means that the 301 old entries are gone from the table.
        QCOMPARE(f.protocol().size(), 1);
        // The file is read as raw bytes, because the cleared text can no longer be queried but
        // still sits in the pages that were given up.
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains(marker.toUtf8()), "the tool zeroed the old protocol's pages");
    }

    // Without --groups: the command's whole check run, speciality rows included,
    // and its outcome on the error stream.
    void runWholeCheckRun()
    {
        ChecksFixture f;
        // The whole run needs the saved queries in the database, which the run limited to --groups
        // above does without.
        qira::installSavedQueries(f.db());
        f.setRow(1, 6, 5, {{4, 3}});
        f.setRow(1, 6, 1, {{4, 2}});
        f.setSpecRow(7, 19, 3, 40, {{4, 2}, {5, 1}});
        Result r = tool({"run", "--db", f.db().path(), "--org", "1001"});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Only the last two lines are spelled out: the control row with 3 over 2, and after it the
        // speciality row with 2 against 1+0+0+0. Speciality rows carry their row number and code
        // in the fields where the control row has 0.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[2], QStringLiteral("1001\t2306\t1\t6\t0\t0\tСтрока 05 <= cтрока 01 графа 4\t3 <= 2"));
        QCOMPARE(lines[3], QStringLiteral("1001\t2306\t7\t19\t3\t40\tГрафа 4 строка 03 =  Сумме граф (5+6+7+8) "
                                          "строки 03\t2 = 1+0+0+0"));
        QCOMPARE(r.err, QStringLiteral("protocol rows: 4\n"));

        // No data was stored for organisation 5. The refusal goes to the error stream, yet the
        // exit code stays 0, so a script has to read that stream to notice it.
        r = tool({"run", "--db", f.db().path(), "--org", "5"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.startsWith(QStringLiteral("Невозможно провести проверку")), qPrintable(r.err));

        r = tool({"expand", "--rowgroup", "6"});
        QCOMPARE(r.code, 0);
        // Two rules, for columns 5 and 6, in each of the forms 1, 3 and 5 make six lines.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 6);
        QVERIFY2(r.out.startsWith(QStringLiteral("6\t1\t0\t<=\tD(5) D(4)\t")), qPrintable(r.out));
    }

    void badInput_data()
    {
        // Code 2 stands for a command line the tool can't make sense of and comes with the usage
        // text. Code 1 stands for a bad value or a file that can't be used, with a message that
        // names it.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << 2 << "usage";
        QTest::newRow("unknown command") << QStringList{"check"} << 2 << "usage";
        QTest::newRow("run without db") << QStringList{"run", "--org", "1"} << 2 << "usage";
        // x.mdb is only a placeholder path. The message is about --org, and in the next case about
        // --groups, so these values have to be checked before the database is looked for.
        QTest::newRow("org not a number") << QStringList{"run", "--db", "x.mdb", "--org", "1a"} << 1 << "--org";
        QTest::newRow("bad group range") << QStringList{"run", "--db", "x.mdb", "--org", "1", "--groups", "1-2-3"} << 1
                                         << "--groups";
        QTest::newRow("missing database") << QStringList{"run", "--db", "/nonexistent/DBQIRA1.mdb", "--org", "1"} << 1
                                          << "Не найден файл";
        QTest::newRow("option without value") << QStringList{"expand", "--group"} << 1 << "needs a value";
        QTest::newRow("missing file") << QStringList{"parse", "/nonexistent/x.cat"} << 1 << "cannot read";
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Result r = tool(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
